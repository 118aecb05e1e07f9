// What the update engine needs to know about the platform it runs on. One implementation file per platform.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmo::selfupdate {

// The release line's platform folder and archive base name: "linux-amd64", "windows-amd64".
const char* PlatformName();

// The new executable's file name inside the platform folder of an archive: the platform name, with ".exe" on
// Windows.
std::string ExecutableName(std::string_view platform);

// The separator that must follow the unpack folder in every unpacked path.
extern const char kPathSeparator;

// `dir` joined with `name`, cleaned of "." and ".." steps and repeated separators.
std::string JoinPath(std::string_view dir, std::string_view name);
// `path` cleaned of "." and ".." steps and repeated separators.
std::string CleanPath(std::string_view path);

// The node library's file name and the archive format of this platform.
struct SharedLibConfig {
  std::string file_name;
  std::string archive_format;
};
[[nodiscard]] base::Result<SharedLibConfig> GetSharedLibConfig();

// The path of the running executable.
[[nodiscard]] base::Result<std::string> ExecutablePath();
// The path with symbolic links resolved.
[[nodiscard]] base::Result<std::string> ResolveSymlinks(const std::string& path);

// Replaces the running process with a fresh start of the program at `exe`, with the arguments `argv` (ending with
// a null pointer) and the same environment. Returns only when that is impossible.
[[nodiscard]] base::Status Reexec(const std::string& exe, char** argv);

// Whether the ".old" files of an update can outlive it: where a file in use is set aside by renaming it (Windows),
// the running program and its library stay behind as ".old" until the program ends, and the next start removes
// them. Where the set-aside copy is a second name of the file (Linux) it is removed at once.
extern const bool kOldFilesOutliveTheUpdate;

// Hides a set-aside file that could not be deleted. Nothing to do where a leading "." hides files.
[[nodiscard]] base::Status HideFile(const std::string& path);

}  // namespace velmo::selfupdate
