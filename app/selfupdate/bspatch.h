// Applying binary patches in the BSDIFF40 format.
//
// A patch is a 32-byte header ("BSDIFF40", then the compressed lengths of the control and difference blocks and
// the size of the new file, each a 64-bit sign-and-magnitude little-endian integer) followed by three bzip2
// streams: control triples, difference bytes added to the old file, and extra bytes copied as they are. Every
// length and offset is checked against the data it refers to, so a damaged or hostile patch gives an error, never
// a read or write out of bounds. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmo::selfupdate {

// The largest new file a patch may make: far beyond any release of the program, far below what a patch may claim.
inline constexpr uint64_t kMaxPatchedSize = uint64_t{1} << 30;

// The new file made from `old_data` and `patch`. The header's size is not trusted: a size over `max_size` is
// refused before anything is allocated, and the output grows only as the patch's data arrives. Errors start with
// "bsdiff: " ("bsdiff: bad magic", "bsdiff: corrupt patch", "bsdiff: new file of %d bytes exceeds the limit of
// %d bytes", bzip2 failures).
[[nodiscard]] base::Result<std::string> ApplyBsdiffPatch(std::string_view old_data,
                                                         std::string_view patch,
                                                         uint64_t max_size = kMaxPatchedSize);

}  // namespace velmo::selfupdate
