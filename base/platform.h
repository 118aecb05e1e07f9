// Facts about the platform the program runs on. One implementation file per platform.
#pragma once

#include <string>

#include "base/error.h"

namespace base {

// The operating system's lower-case name: "linux", "windows".
const char* OsName();
// The processor architecture name: "amd64".
const char* ArchName();
// The user's per-user configuration folder ($XDG_CONFIG_HOME, else $HOME/.config on Linux; %AppData% on Windows).
[[nodiscard]] Result<std::string> UserConfigDir();
// The machine's stable identifier (/etc/machine-id on Linux, the MachineGuid registry value on Windows).
[[nodiscard]] Result<std::string> MachineId();

}  // namespace base
