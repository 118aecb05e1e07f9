/*
 * Keeps the recorded runtime version as text in a file or a registry value. InstalledVersion and
 * SetInstalledVersion look at the same environment variable to choose the place, so both must run
 * under the same setting to meet there. Failures come back as nullopt or false, and nothing is
 * cached between calls.
 */
#include "shell/host/windows/testing/standin_state_windows.h"

#include <windows.h>

#include "base/win32.h"

namespace frelo::winhost::testing {

std::optional<std::wstring> Variable(const wchar_t* name) {
  // This call only measures. The size counts the terminator, so a variable set to an empty value
  // gives 1 and ends as an empty string, not as nullopt.
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0)
    return std::nullopt;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return value;
}

std::optional<std::wstring> ReadTextFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::nullopt;
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  bool ok = true;
  // A successful read of 0 bytes is the end of the file; a failed read also stops the loop, and
  // the partial text is then dropped.
  while ((ok = ReadFile(file, buffer, sizeof(buffer), &n, nullptr)) && n > 0)
    bytes.append(buffer, n);
  CloseHandle(file);
  if (!ok)
    return std::nullopt;
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
    bytes.pop_back();
  return base::win32::Widen(bytes);
}

bool WriteTextFile(const std::wstring& path, const std::wstring& text, bool append) {
  HANDLE file = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  std::string bytes = base::win32::Narrow(text);
  DWORD n = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
  // CloseHandle stands first so that the handle is closed even when the write failed.
  return CloseHandle(file) && ok;
}

std::optional<std::wstring> InstalledVersion(const std::wstring& fixed_folder) {
  if (!fixed_folder.empty()) {
    std::wstring folder = fixed_folder;
    if (folder.back() != L'\\' && folder.back() != L'/')
      folder += L'\\';
    return ReadTextFile(folder + kFixedRuntimeVersionFile);
  }
  // Once the variable is set its file decides alone: if it cannot be read, the registry is not
  // tried.
  if (auto file = Variable(kVersionFileVariable))
    return ReadTextFile(*file);
  wchar_t value[256];
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, L"Version", RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

bool SetInstalledVersion(const std::wstring& version) {
  if (auto file = Variable(kVersionFileVariable))
    return WriteTextFile(*file, version, /*append=*/false);
  // The registry counts bytes, terminator included: "120.0.2210.91" has 13 characters, so 28
  // bytes.
  DWORD size = static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t));
  return RegSetKeyValueW(HKEY_CURRENT_USER, kRegistryKey, L"Version", REG_SZ, version.c_str(), size) == ERROR_SUCCESS;
}

}  // namespace frelo::winhost::testing
