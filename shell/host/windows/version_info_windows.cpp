/*
 * Reads the version record from the registry: the key is opened once, two integers and two texts
 * are fetched through the helpers, and the key is closed before the record is returned. A value
 * that is missing or of the wrong type becomes -1 or an empty string; only a key that cannot be
 * opened turns the whole read into an error.
 */
#include "shell/host/windows/version_info_windows.h"

#include <optional>

#include "base/win32.h"

namespace frelo::winhost {

namespace {

// A DWORD (or QWORD) value; nothing when it is missing or of another type.
std::optional<std::int64_t> IntegerValue(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  // Zeroed and wide enough for a QWORD; a DWORD fills only the low four bytes on little-endian
  // Windows.
  unsigned long long value = 0;
  DWORD size = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return std::nullopt;
  if (type == REG_DWORD && size == sizeof(DWORD))
    return static_cast<std::int64_t>(static_cast<DWORD>(value));
  if (type == REG_QWORD && size == sizeof(value))
    return static_cast<std::int64_t>(value);
  return std::nullopt;
}

// A text value; nothing when it is missing or not a text.
std::optional<std::string> TextValue(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::nullopt;
  }
  // One character more than measured: "22631" stored with its terminator is 12 bytes, so 7
  // characters are allotted, 6 come back, and trimming leaves 5.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  // A registry text may be stored with or without a terminator, so both forms end up the same.
  while (!value.empty() && value.back() == L'\0')
    value.pop_back();
  return base::win32::Narrow(value);
}

}  // namespace

base::Result<WindowsVersionInfo> ReadWindowsVersionInfo(HKEY root, const std::wstring& subkey) {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS)
    return base::Fail("open registry key " + base::win32::Narrow(subkey) + ": " + base::win32::ErrorText(status));
  WindowsVersionInfo info;
  info.Major = IntegerValue(key, L"CurrentMajorVersionNumber").value_or(-1);
  info.Minor = IntegerValue(key, L"CurrentMinorVersionNumber").value_or(-1);
  std::optional<std::string> build = TextValue(key, L"CurrentBuildNumber");
  info.Build = build ? ParseBuildNumber(*build) : -1;
  info.DisplayVersion = TextValue(key, L"DisplayVersion").value_or("");
  RegCloseKey(key);
  return info;
}

base::Result<WindowsVersionInfo> GetWindowsVersionInfo() {
  return ReadWindowsVersionInfo(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
}

}  // namespace frelo::winhost
