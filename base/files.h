// File helpers: whole-file reads and atomic whole-file writes.
//
// `WriteFileAtomic` writes to a temporary file in the destination's folder, flushes it to disk and renames it
// over the destination, so a reader sees either the old content or the new content, never a part. All functions
// are safe to call from any thread; they hold no locks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The permission sets this program gives the files and folders it creates. On POSIX systems they are the modes
// named beside them (a folder gets the search bit wherever its files are readable); systems without such bits
// leave access to what the folder passes on.
enum class Permissions {
  kOwnerOnly,   // files 0600, folders 0700: secrets and the user's own settings
  kShared,      // files 0644, folders 0755: readable by everyone, written by the owner
  kExecutable,  // 0755: programs
};

[[nodiscard]] Result<std::string> ReadFile(const std::string& path);
// Reads a small file that must be a regular file of at most `max_size` bytes. A symbolic link at `path` is not
// followed and a special file (a FIFO, a device) is refused without waiting on it, so a planted file can neither
// hang the caller nor make it read without end.
[[nodiscard]] Result<std::string> ReadRegularFile(const std::string& path, size_t max_size);
// Replaces `path` with `data`, created with `permissions`.
[[nodiscard]] Status WriteFileAtomic(const std::string& path, std::string_view data, Permissions permissions);
// Removes the temporary files that interrupted `WriteFileAtomic` calls for `path` left in its folder (a crash or a
// power cut between writing and renaming). The first failure is returned; the sweep goes on past it.
[[nodiscard]] Status RemoveAtomicWriteLeftovers(const std::string& path);
// Creates `path` and its missing parents with `permissions`.
[[nodiscard]] Status MakeDirs(const std::string& path, Permissions permissions);
// Removes a file; a missing file is not an error.
[[nodiscard]] Status RemoveFileIfExists(const std::string& path);
// Removes a file and tells whether there was one: false when nothing is at `path` or a parent is not a folder.
[[nodiscard]] Result<bool> RemoveFileIfPresent(const std::string& path);
// Whether something exists at `path`, following symbolic links. Absence (nothing there, or a parent that is not
// a folder) is false; any other failure to look (no permission) is an error.
[[nodiscard]] Result<bool> PathExists(const std::string& path);
// Creates a new folder with a unique name that starts with `prefix` inside `parent`, accessible to its owner only
// (on Windows, with the access that `parent` passes on), and returns its path.
[[nodiscard]] Result<std::string> MakeTempDir(const std::string& parent, std::string_view prefix);
// Writes all of `data` to the process's standard output, unbuffered.
[[nodiscard]] Status WriteStandardOutput(std::string_view data);

// Lexical clean of a slash-separated path: no empty, "." or resolvable ".." elements, a leading "/" kept (and
// ".." above it dropped); "." when nothing is left. The file system is not consulted.
std::string CleanPath(std::string_view path);

// A std::filesystem::path from this program's UTF-8 text and back. A path made from a narrow string, and the
// narrow string of a path, are in the system's code page on Windows rather than UTF-8, so a name in another
// script would not survive the trip.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// The text of errno `err` for an operation on `path`, as "op path: reason".
Error PathError(std::string_view op, const std::string& path, int err);

}  // namespace base
