#include <windows.h>

#include "base/platform.h"
#include "base/win32.h"

namespace base {

const char* OsName() {
  return "windows";
}
const char* ArchName() {
  return "amd64";
}

// The roaming application-data folder, as the AppData environment variable names it (the variable's name is not
// case-sensitive on Windows).
Result<std::string> UserConfigDir() {
  DWORD n = GetEnvironmentVariableW(L"AppData", nullptr, 0);
  if (n <= 1)
    return Fail("%AppData% is not defined");
  std::wstring dir(n, L'\0');
  n = GetEnvironmentVariableW(L"AppData", dir.data(), n);
  if (n == 0)
    return Fail("%AppData% is not defined");
  dir.resize(n);
  return win32::Narrow(dir);
}

// The MachineGuid value that Windows writes at installation, read from the 64-bit view of the registry even in a
// 32-bit process, so every build of the program on one machine sees the same identifier.
Result<std::string> MachineId() {
  static constexpr wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Cryptography";
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
  if (status != ERROR_SUCCESS)
    return Fail("open registry key: " + win32::ErrorText(status));
  DWORD type = 0;
  DWORD size = 0;
  status = RegQueryValueExW(key, L"MachineGuid", nullptr, &type, nullptr, &size);
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
  } else if (status == ERROR_SUCCESS) {
    status = ERROR_UNSUPPORTED_TYPE;
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS)
    return Fail("read registry value MachineGuid: " + win32::ErrorText(status));
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0')
    value.pop_back();
  if (value.empty())
    return Fail("registry value MachineGuid is empty");
  return win32::Narrow(value);
}

}  // namespace base
