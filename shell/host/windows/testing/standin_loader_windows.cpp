// A stand-in for the web view runtime's loader library, built as WebView2Loader.dll for tests: it exports the
// loader's three functions with their published signatures. The "installed" runtime is the version that
// standin_state_windows.h describes; versions are compared as numbers, part by part. Environments are those of
// the stand-in runtime (standin_runtime_windows.h) when the variable naming a Chromium's debugging address is set.
#include <windows.h>

#include <objbase.h>

#include <type_traits>

#include "base/win32.h"
#include "shell/host/windows/com_object_windows.h"
#include "shell/host/windows/testing/standin_runtime_windows.h"
#include "shell/host/windows/testing/standin_state_windows.h"
#include "shell/host/windows/testing/version_compare.h"
#include "shell/host/windows/webview2_loader_abi.h"

namespace webview2 = frelo::winhost::webview2;
namespace standin = frelo::winhost::testing;

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) {
  if (!versionInfo)
    return E_POINTER;
  *versionInfo = nullptr;
  auto version = standin::InstalledVersion(browserExecutableFolder ? browserExecutableFolder : L"");
  if (!version || version->empty())
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return frelo::winhost::CopyToTaskMemory(*version, versionInfo);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR version1, PCWSTR version2, int* result) {
  if (!version1 || !version2 || !result)
    return E_INVALIDARG;
  auto order = standin::CompareVersions(base::win32::Narrow(version1), base::win32::Narrow(version2));
  if (!order)
    return E_INVALIDARG;
  *result = *order;
  return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR,
    PCWSTR,
    webview2::ICoreWebView2EnvironmentOptions*,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  auto devtools = standin::Variable(standin::kDevToolsVariable);
  if (!devtools || devtools->empty())
    return E_NOTIMPL;
  return standin::CreateStandinEnvironment(base::win32::Narrow(*devtools), environmentCreatedHandler);
}

}  // extern "C"

static_assert(
    std::is_same_v<decltype(&GetAvailableCoreWebView2BrowserVersionString), webview2::GetAvailableBrowserVersionFn>);
static_assert(std::is_same_v<decltype(&CompareBrowserVersions), webview2::CompareBrowserVersionsFn>);
static_assert(std::is_same_v<decltype(&CreateCoreWebView2EnvironmentWithOptions), webview2::CreateEnvironmentFn>);
