// The web view loader library, loaded at run time from beside the program.
//
// The program does not link the loader: WebView2Loader.dll is loaded with LoadLibraryW from the program's own
// folder, and its three exports are looked up by name. The library stays loaded for the rest of the process,
// since the web view creates its environment through it later. A missing library or export is an error of the
// first call that needs it, with a text that names what is missing. Safe to call from any thread.
#pragma once

#include <string>

#include "base/error.h"
#include "shell/host/windows/webview2_loader_abi.h"

namespace frelo::winhost {

class Loader {
 public:
  // The loader beside the running program, loaded on the first call; later calls answer the same library or the
  // same error.
  [[nodiscard]] static base::Result<const Loader*> Shared();
  // Loads the library at `path` and looks its exports up. The library is never unloaded.
  [[nodiscard]] static base::Result<Loader> Load(const std::wstring& path);

  // The installed runtime's version (the one in `browser_folder` when that is not empty); empty when there is
  // no runtime.
  [[nodiscard]] base::Result<std::string> AvailableBrowserVersion(const std::string& browser_folder) const;
  // -1, 0 or 1 as `a` is lower than, equal to or higher than `b`.
  [[nodiscard]] base::Result<int> CompareBrowserVersions(const std::string& a, const std::string& b) const;
  // Kept for the web view, which creates its environment with it.
  webview2::CreateEnvironmentFn CreateEnvironmentWithOptions() const { return create_environment_; }

 private:
  Loader() = default;

  webview2::GetAvailableBrowserVersionFn get_available_version_ = nullptr;
  webview2::CompareBrowserVersionsFn compare_versions_ = nullptr;
  webview2::CreateEnvironmentFn create_environment_ = nullptr;
};

// The path of WebView2Loader.dll in the running program's folder.
std::wstring LoaderPathBesideProgram();

}  // namespace frelo::winhost
