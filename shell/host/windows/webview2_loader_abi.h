// Our own declarations of the web view loader library's exports, as its published interface gives them: the
// program loads WebView2Loader.dll at run time and looks these names up, so it needs the signatures and nothing
// else. The interfaces the environment call takes are only passed through here; their tables are declared where
// the web view uses them.
#pragma once

#include <windows.h>

namespace frelo::winhost::webview2 {

struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

inline constexpr wchar_t kLoaderLibrary[] = L"WebView2Loader.dll";

inline constexpr char kGetAvailableBrowserVersionName[] = "GetAvailableCoreWebView2BrowserVersionString";
inline constexpr char kCompareBrowserVersionsName[] = "CompareBrowserVersions";
inline constexpr char kCreateEnvironmentName[] = "CreateCoreWebView2EnvironmentWithOptions";

// The version of the runtime that would be used, allocated with CoTaskMemAlloc (the caller frees it with
// CoTaskMemFree). Without a runtime the result is HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
using GetAvailableBrowserVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder, LPWSTR* versionInfo);
// *result: -1, 0 or 1 as version1 is lower than, equal to or higher than version2; E_INVALIDARG for a text that is
// no version.
using CompareBrowserVersionsFn = HRESULT(STDAPICALLTYPE*)(PCWSTR version1, PCWSTR version2, int* result);
// Starts creating the environment; the result arrives through the handler.
using CreateEnvironmentFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder,
                             PCWSTR userDataFolder,
                             ICoreWebView2EnvironmentOptions* environmentOptions,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

}  // namespace frelo::winhost::webview2
