// The registry reading behind `GetWindowsVersionInfo`, open to tests that point it at a key of their own.
#pragma once

#include <windows.h>

#include <string>

#include "base/error.h"
#include "shell/host/windows/version_info.h"

namespace frelo::winhost {

// Reads the version values of `root`\`subkey` (opened for reading only).
[[nodiscard]] base::Result<WindowsVersionInfo> ReadWindowsVersionInfo(HKEY root, const std::wstring& subkey);

}  // namespace frelo::winhost
