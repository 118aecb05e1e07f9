// The file helpers in POSIX terms, for the POSIX implementations of other seams (an archive's entries carry
// their own permission bits). Portable code uses base/files.h.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"
#include "base/files.h"

namespace base {

// The mode bits that `permissions` stand for, on a file and on a folder.
mode_t FileMode(Permissions permissions);
mode_t FolderMode(Permissions permissions);

// MakeDirs with explicit mode bits (before the process's umask).
[[nodiscard]] Status MakeDirsWithMode(const std::string& path, mode_t mode);

}  // namespace base
