/*
 * Answers the updater's platform questions for Linux: which names to download, how paths are
 * joined and cleaned, where the running program lives and how to start it again. The functions
 * share no changing state, so they can be called in any order.
 */
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "app/selfupdate/platform.h"
#include "base/files.h"

namespace velmo::selfupdate {

const char* PlatformName() {
  return "linux-amd64";
}

std::string ExecutableName(std::string_view platform) {
  return std::string(platform);
}

const char kPathSeparator = '/';
const bool kOldFilesOutliveTheUpdate = false;

std::string CleanPath(std::string_view path) {
  return base::CleanPath(path);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  // Without this case, an empty `dir` and "a" would join to "/a", an absolute path.
  if (dir.empty())
    return CleanPath(name);
  if (name.empty())
    return CleanPath(dir);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return CleanPath(joined);
}

base::Result<SharedLibConfig> GetSharedLibConfig() {
  return SharedLibConfig{"libvelmonet.so", "tar.gz"};
}

base::Result<std::string> ExecutablePath() {
  std::vector<char> buf(PATH_MAX);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0)
    return base::Fail(base::PathError("readlink", "/proc/self/exe", errno));
  // readlink cuts a long target silently, so a completely full buffer is treated as cut off. It
  // adds no null either, hence the explicit length below.
  if (static_cast<size_t>(n) == buf.size())
    return base::Fail("readlink /proc/self/exe: path too long");
  return std::string(buf.data(), static_cast<size_t>(n));
}

base::Result<std::string> ResolveSymlinks(const std::string& path) {
  // Given a null buffer, realpath allocates the result, which must be freed here once copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr)
    return base::Fail(base::PathError("realpath", path, errno));
  std::string out(resolved);
  ::free(resolved);
  return out;
}

base::Status Reexec(const std::string& exe, char** argv) {
  ::execv(exe.c_str(), argv);
  return base::Fail(base::PathError("exec", exe, errno));
}

base::Status HideFile(const std::string&) {
  return base::Ok();
}

}  // namespace velmo::selfupdate
