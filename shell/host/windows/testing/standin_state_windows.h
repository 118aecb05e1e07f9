// Where the stand-in loader library and the stand-in bootstrapper (test programs of ours that play the web view
// runtime's loader and installer) keep the "installed" runtime, so that an installation is observable.
//
// The installed version is the text of the file named by VELMO_WEBVIEW2_STANDIN_VERSION_FILE, or, when that
// variable is not set, the value "Version" of HKEY_CURRENT_USER\Software\Velmo\WebView2Standin. A missing file or
// value means no runtime. A fixed runtime folder holds its version in the file WebView2Standin.version.
//
// The bootstrapper is steered by three more variables: VELMO_WEBVIEW2_STANDIN_CALLS names a file to which each
// run appends how it was called, VELMO_WEBVIEW2_STANDIN_EXIT_CODE an exit code other than 0 (nothing is installed
// then), VELMO_WEBVIEW2_STANDIN_INSTALLS the version it installs (kDefaultInstalledVersion otherwise).
//
// When VELMO_WEBVIEW2_STANDIN_DEVTOOLS holds the loopback address ("127.0.0.1:port") of a Chromium's remote
// debugging server, the stand-in loader creates environments of the stand-in runtime, whose web views are pages of
// that browser (standin_runtime_windows.h); without it, creating an environment fails with E_NOTIMPL.
#pragma once

#include <optional>
#include <string>

namespace frelo::winhost::testing {

inline constexpr wchar_t kVersionFileVariable[] = L"VELMO_WEBVIEW2_STANDIN_VERSION_FILE";
inline constexpr wchar_t kCallsFileVariable[] = L"VELMO_WEBVIEW2_STANDIN_CALLS";
inline constexpr wchar_t kExitCodeVariable[] = L"VELMO_WEBVIEW2_STANDIN_EXIT_CODE";
inline constexpr wchar_t kInstallsVariable[] = L"VELMO_WEBVIEW2_STANDIN_INSTALLS";
inline constexpr wchar_t kDevToolsVariable[] = L"VELMO_WEBVIEW2_STANDIN_DEVTOOLS";
inline constexpr wchar_t kRegistryKey[] = L"Software\\Velmo\\WebView2Standin";
inline constexpr wchar_t kFixedRuntimeVersionFile[] = L"WebView2Standin.version";
inline constexpr wchar_t kDefaultInstalledVersion[] = L"120.0.2210.91";

// The value of an environment variable; nothing when it is not set.
std::optional<std::wstring> Variable(const wchar_t* name);

// The text of a file, without trailing line ends; nothing when it cannot be read.
std::optional<std::wstring> ReadTextFile(const std::wstring& path);
// Writes (or, with `append`, adds to) a file as UTF-8. False when that fails.
bool WriteTextFile(const std::wstring& path, const std::wstring& text, bool append);

// The installed runtime's version (the one in `fixed_folder` when that is not empty).
std::optional<std::wstring> InstalledVersion(const std::wstring& fixed_folder);
// Records `version` as the installed runtime. False when that fails.
bool SetInstalledVersion(const std::wstring& version);

}  // namespace frelo::winhost::testing
