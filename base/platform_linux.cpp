/*
 * Answers the platform questions for Linux from constants, environment variables and machine-id
 * files. Both lookups fail with a message when no source gives a usable value.
 */
#include <cstdlib>

#include "base/files.h"
#include "base/platform.h"

namespace base {

const char* OsName() {
  return "linux";
}
const char* ArchName() {
  return "amd64";
}

Result<std::string> UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty variable counts as unset and falls through to $HOME, but a relative path is an error.
  if (xdg != nullptr && *xdg != '\0') {
    std::string dir(xdg);
    if (dir.front() != '/')
      return Fail("path in $XDG_CONFIG_HOME is relative");
    return dir;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0')
    return Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return std::string(home) + "/.config";
}

Result<std::string> MachineId() {
  // Keeps the latest failure, so the caller hears about the second file when both fail.
  Error last = Error::New("machine id not found");
  for (const std::string path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    auto text = ReadFile(path);
    if (!text) {
      last = text.error();
      continue;
    }
    std::string id = *text;
    // Strips only trailing line ends: "abc\r\n" gives "abc".
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
      id.pop_back();
    if (id.empty()) {
      last = Error::New("machine id in " + path + " is empty");
      continue;
    }
    return id;
  }
  return Fail(last);
}

}  // namespace base
