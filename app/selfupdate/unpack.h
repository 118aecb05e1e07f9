// Unpacking an update archive into a folder.
//
// Entries are read with libarchive and written by us: every entry's path is joined to the folder and checked to
// stay inside it, regular files and folders are written, every other kind of entry (links, devices) is skipped,
// so an archive can never place anything outside the folder or make later writes follow a link. Stateless; safe
// from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmo::selfupdate {

// Unpacks `data`, a "zip" or "tar.gz" archive (empty `format` means "zip"), into the existing folder `dir`.
// Errors: "unsupported archive format: %s", "invalid file path: %s" (an entry that would land outside `dir`;
// nothing after it is written), and the archive's or the file system's read and write errors.
[[nodiscard]] base::Status UnpackArchive(std::string_view data, std::string_view format, const std::string& dir);

}  // namespace velmo::selfupdate
