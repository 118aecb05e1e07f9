// The file operations the update engine performs on the installed program, behind one interface.
//
// Every step that changes the program's folder goes through `FileOps`, so tests can make any single operation
// fail and check what the swap leaves behind. `RealFileOps()` is the process-wide implementation on the real file
// system; it is stateless and safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmo::selfupdate {

// Permission bits as POSIX file systems keep them (0755); where a file system has none they are ignored.
using FileMode = uint32_t;

class FileOps {
 public:
  virtual ~FileOps() = default;
  [[nodiscard]] virtual base::Result<std::string> ReadFile(const std::string& path) = 0;
  // Creates or truncates `path` with permission `mode`, writes `data` and closes it (flushed to disk).
  [[nodiscard]] virtual base::Status WriteFile(const std::string& path, std::string_view data, FileMode mode) = 0;
  // Renames `from` to `to`, replacing `to` if it exists.
  [[nodiscard]] virtual base::Status Rename(const std::string& from, const std::string& to) = 0;
  // Makes `aside` (which must not exist) hold the file at `path`, before a new file is renamed over `path`. Where
  // the file system allows it, `path` keeps its name (a hard link on Linux), so the name is never missing. Where
  // a file in use cannot be replaced under its name (Windows) the file is renamed; the update journal then covers
  // the moment until the new file is renamed in.
  [[nodiscard]] virtual base::Status SetAside(const std::string& path, const std::string& aside) = 0;
  // Makes the creation, renaming and removal of names in `dir` durable.
  [[nodiscard]] virtual base::Status SyncDir(const std::string& dir) = 0;
  // Removes a file; a missing file is an error.
  [[nodiscard]] virtual base::Status Remove(const std::string& path) = 0;
  // Whether something exists at `path`. Failures to look other than absence (permission) count as existing.
  virtual bool Exists(const std::string& path) = 0;
  // The permission bits of `path`.
  [[nodiscard]] virtual base::Result<FileMode> Mode(const std::string& path) = 0;
  [[nodiscard]] virtual base::Status Chmod(const std::string& path, FileMode mode) = 0;
  // Hides a file that could not be removed; a no-op where a leading "." already hides it.
  [[nodiscard]] virtual base::Status Hide(const std::string& path) = 0;
};

FileOps& RealFileOps();

}  // namespace velmo::selfupdate
