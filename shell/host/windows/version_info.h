// The Windows version record: what the host reads of the system's version for its theme and backdrop decisions.
//
// The record is read from the local machine's registry ("SOFTWARE\Microsoft\Windows NT\CurrentVersion") by
// `GetWindowsVersionInfo` (Windows builds only); the rest is plain arithmetic and may be used anywhere, from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace frelo::winhost {

struct WindowsVersionInfo {
  // -1 when the registry has no such value.
  std::int64_t Major = -1;
  std::int64_t Minor = -1;
  std::int64_t Build = -1;
  // Empty when the registry has no such value.
  std::string DisplayVersion;

  // True when every field is at least the given number, each compared on its own: 11.0.100 is not at least
  // 10.0.17763, since its build number is lower.
  bool IsWindowsVersionAtLeast(std::int64_t major, std::int64_t minor, std::int64_t build) const;
};

// The version test over a record that may be missing (the registry key could not be opened): false without one.
bool IsWindowsVersionAtLeast(const std::optional<WindowsVersionInfo>& info,
                             std::int64_t major,
                             std::int64_t minor,
                             std::int64_t build);

// The build number as the registry stores it, a text: a decimal integer, or -1 when it is not one.
std::int64_t ParseBuildNumber(std::string_view text);

// Reads the record of the running system. An error when the registry key cannot be opened for reading.
[[nodiscard]] base::Result<WindowsVersionInfo> GetWindowsVersionInfo();

}  // namespace frelo::winhost
