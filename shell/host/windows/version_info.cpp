#include "shell/host/windows/version_info.h"

#include <charconv>

namespace frelo::winhost {

bool WindowsVersionInfo::IsWindowsVersionAtLeast(std::int64_t major, std::int64_t minor, std::int64_t build) const {
  return Major >= major && Minor >= minor && Build >= build;
}

bool IsWindowsVersionAtLeast(const std::optional<WindowsVersionInfo>& info,
                             std::int64_t major,
                             std::int64_t minor,
                             std::int64_t build) {
  return info && info->IsWindowsVersionAtLeast(major, minor, build);
}

std::int64_t ParseBuildNumber(std::string_view text) {
  // A sign is allowed, as in any decimal integer; anything else around the digits makes it no number.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-'))
      return -1;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return -1;
  return value;
}

}  // namespace frelo::winhost
