// Applying binary patches in the BSDIFF40 format.
//
// A patch is a 32-byte header ("BSDIFF40", then the compressed lengths of the control and difference blocks and
// the size of the new file, each a 64-bit sign-and-magnitude little-endian integer) followed by three bzip2
// streams: control triples, difference bytes added to the old file, and extra bytes copied as they are. Every
// length and offset is checked against the data it refers to, so a damaged or hostile patch gives an error, never
// a read or write out of bounds. Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmo::selfupdate {

// The new file made from `old_data` and `patch`. Errors start with "bsdiff: " ("bsdiff: bad magic",
// "bsdiff: corrupt patch", bzip2 failures).
[[nodiscard]] base::Result<std::string> ApplyBsdiffPatch(std::string_view old_data, std::string_view patch);

}  // namespace velmo::selfupdate
