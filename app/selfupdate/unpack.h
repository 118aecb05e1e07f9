// Unpacking an update archive into a folder.
//
// Entries are read by our own zip reader (zip_reader.h) or, for tar.gz where the build has it, by libarchive, and
// written by us: every entry's path is joined to the folder and checked to stay inside it, regular files and
// folders are written, every other kind of tar entry (links, devices) is skipped and a zip entry that is not a
// folder is written as a file, so an archive can never place anything outside the folder or make later writes
// follow a link. Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmo::selfupdate {

// How much one archive may unpack to. A release is the program and its library in one folder, a few dozen
// megabytes; the defaults are far beyond that and far below what a small compressed archive can expand to.
struct UnpackLimits {
  uint64_t max_bytes = uint64_t{1} << 30;  // all files' content together
  size_t max_entries = 10'000;             // entries of every kind, skipped ones included
};

// Unpacks `data`, a "zip" or "tar.gz" archive (empty `format` means "zip"; Windows reads zip archives only and
// gives "unsupported archive format: tar.gz"), into the existing folder `dir`.
// Errors: "unsupported archive format: %s", "invalid file path: %s" (an entry that would land outside `dir`;
// nothing after it is written), "archive unpacks to more than %d bytes" and "archive has more than %d entries"
// (nothing more is written), and the archive's or the file system's read and write errors. A file whose content
// could not be read whole (past the byte limit, or damaged) is removed; entries written before an error stay, and
// the caller removes the folder.
[[nodiscard]] base::Status UnpackArchive(std::string_view data,
                                         std::string_view format,
                                         const std::string& dir,
                                         const UnpackLimits& limits = {});

}  // namespace velmo::selfupdate
