#include "shell/host/windows/loader_windows.h"

#include <objbase.h>

#include <cstdio>
#include <memory>

#include "base/win32.h"

namespace frelo::winhost {

namespace {

std::string HresultText(const char* call, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(hr));
  return std::string(call) + ": " + base::win32::ErrorText(static_cast<unsigned long>(hr)) + " (" + code + ")";
}

// A text that is about to cross into the loader: it must not hold a NUL, which would cut it short there.
base::Result<std::wstring> WideArgument(const std::string& text) {
  if (text.find('\0') != std::string::npos)
    return base::Fail("text holds a NUL character: " + text.substr(0, text.find('\0')));
  return base::win32::Widen(text);
}

}  // namespace

std::wstring LoaderPathBesideProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0)
      return webview2::kLoaderLibrary;
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  path.resize(path.find_last_of(L"\\/") + 1);
  return path + webview2::kLoaderLibrary;
}

base::Result<Loader> Loader::Load(const std::wstring& path) {
  std::string name = base::win32::Narrow(path);
  // A full path: the library beside the program, never a copy that the system's search order finds elsewhere.
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module)
    return base::Fail("load the web view loader " + name + ": " + base::win32::ErrorText(GetLastError()));

  // The address in the form of a pointer to a function without parameters, from which any function pointer type
  // may be cast to without the compiler taking it for a mistake.
  using AnyFunction = void (*)();
  auto lookup = [&](const char* export_name) -> base::Result<AnyFunction> {
    FARPROC proc = GetProcAddress(module, export_name);
    if (!proc) {
      return base::Fail("the web view loader " + name + " has no function " + export_name + ": " +
                        base::win32::ErrorText(GetLastError()));
    }
    return reinterpret_cast<AnyFunction>(proc);
  };
  Loader loader;
  base::Status found = [&]() -> base::Status {
    loader.get_available_version_ = reinterpret_cast<webview2::GetAvailableBrowserVersionFn>(
        TRY(lookup(webview2::kGetAvailableBrowserVersionName)));
    loader.compare_versions_ =
        reinterpret_cast<webview2::CompareBrowserVersionsFn>(TRY(lookup(webview2::kCompareBrowserVersionsName)));
    loader.create_environment_ =
        reinterpret_cast<webview2::CreateEnvironmentFn>(TRY(lookup(webview2::kCreateEnvironmentName)));
    return base::Ok();
  }();
  if (!found) {
    FreeLibrary(module);
    return base::Fail(found.error());
  }
  return loader;
}

base::Result<const Loader*> Loader::Shared() {
  static const auto* const shared = new base::Result<Loader>(Load(LoaderPathBesideProgram()));
  if (!*shared)
    return base::Fail(shared->error());
  return &shared->value();
}

base::Result<std::string> Loader::AvailableBrowserVersion(const std::string& browser_folder) const {
  std::wstring folder = TRY(WideArgument(browser_folder));
  LPWSTR version = nullptr;
  HRESULT hr = get_available_version_(folder.empty() ? nullptr : folder.c_str(), &version);
  // The string belongs to us whatever the result says.
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(version, &CoTaskMemFree);
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
    return std::string();
  if (FAILED(hr))
    return base::Fail(HresultText(webview2::kGetAvailableBrowserVersionName, hr));
  return owned ? base::win32::Narrow(owned.get()) : std::string();
}

base::Result<int> Loader::CompareBrowserVersions(const std::string& a, const std::string& b) const {
  std::wstring first = TRY(WideArgument(a));
  std::wstring second = TRY(WideArgument(b));
  int order = 0;
  HRESULT hr = compare_versions_(first.c_str(), second.c_str(), &order);
  if (FAILED(hr))
    return base::Fail(HresultText(webview2::kCompareBrowserVersionsName, hr));
  return order;
}

}  // namespace frelo::winhost
