// File helpers: whole-file reads and atomic whole-file writes.
//
// `WriteFileAtomic` writes to a temporary file in the destination's folder, flushes it to disk and renames it
// over the destination, so a reader sees either the old content or the new content, never a part. All functions
// are safe to call from any thread; they hold no locks.
#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

[[nodiscard]] Result<std::string> ReadFile(const std::string& path);
// Reads a small file that must be a regular file of at most `max_size` bytes. A symbolic link at `path` is not
// followed and a special file (a FIFO, a device) is refused without waiting on it, so a planted file can neither
// hang the caller nor make it read without end.
[[nodiscard]] Result<std::string> ReadRegularFile(const std::string& path, size_t max_size);
// Replaces `path` with `data`, created with permission `mode`.
[[nodiscard]] Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode);
// Removes the temporary files that interrupted `WriteFileAtomic` calls for `path` left in its folder (a crash or a
// power cut between writing and renaming). The first failure is returned; the sweep goes on past it.
[[nodiscard]] Status RemoveAtomicWriteLeftovers(const std::string& path);
// Creates `path` and its missing parents with `mode`.
[[nodiscard]] Status MakeDirs(const std::string& path, mode_t mode);
// Removes a file; a missing file is not an error.
[[nodiscard]] Status RemoveFileIfExists(const std::string& path);

// Lexical clean of a slash-separated path: no empty, "." or resolvable ".." elements, a leading "/" kept (and
// ".." above it dropped); "." when nothing is left. The file system is not consulted.
std::string CleanPath(std::string_view path);

// The text of errno `err` for an operation on `path`, as "op path: reason".
Error PathError(std::string_view op, const std::string& path, int err);

}  // namespace base
