// The GTK implementation of frontend::Frontend (see gtk_host.h).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "shell/app/app.h"
#include "shell/assetserver/assetserver.h"
#include "shell/dispatcher/task_pool.h"
#include "shell/frontend/frontend.h"
#include "shell/host/linux/gtk_host.h"
#include "shell/host/linux/main_window.h"
#include "shell/host/linux/webview.h"
#include "shell/singleinstance/single_instance.h"

namespace frelo::gtkhost {

class GtkFrontend : public frontend::Frontend, public std::enable_shared_from_this<GtkFrontend> {
 public:
  GtkFrontend(const app::HostParts& parts, HostSettings settings);
  ~GtkFrontend() override;

  void BrowserOpenURL(const std::string& url) override;
  base::Result<std::string> ClipboardGetText() override;
  base::Status ClipboardSetText(const std::string& text) override;
  void ExecJS(const std::string& js) override;
  void Hide() override;
  void MenuSetApplicationMenu(const std::shared_ptr<options::Menu>& menu) override;
  void MenuUpdateApplicationMenu() override {}
  base::Result<std::string> MessageDialog(const frontend::MessageDialogOptions& options) override;
  void Notify(const std::string& name, const std::vector<base::Json>& data) override;
  base::Result<std::string> OpenDirectoryDialog(const frontend::OpenDialogOptions& options) override;
  base::Result<std::string> OpenFileDialog(const frontend::OpenDialogOptions& options) override;
  base::Result<std::vector<std::string>> OpenMultipleFilesDialog(const frontend::OpenDialogOptions& options) override;
  void Quit() override;
  base::Status Run(const base::Context& ctx) override;
  void RunMainLoop() override;
  base::Result<std::string> SaveFileDialog(const frontend::SaveDialogOptions& options) override;
  base::Result<std::vector<frontend::Screen>> ScreenGetAll() override;
  void Show() override;
  void WindowCenter() override;
  void WindowClose() override;
  void WindowFullscreen() override;
  std::pair<std::int64_t, std::int64_t> WindowGetPosition() override;
  std::pair<std::int64_t, std::int64_t> WindowGetSize() override;
  void WindowHide() override;
  bool WindowIsFullscreen() override;
  bool WindowIsMaximised() override;
  bool WindowIsMinimised() override;
  bool WindowIsNormal() override;
  void WindowMaximise() override;
  void WindowMinimise() override;
  void WindowPrint() override;
  void WindowReload() override;
  void WindowReloadApp() override;
  void WindowSetAlwaysOnTop(bool on_top) override;
  void WindowSetBackgroundColour(const options::RGBA& colour) override;
  void WindowSetDarkTheme() override;
  void WindowSetLightTheme() override;
  void WindowSetMaxSize(std::int64_t width, std::int64_t height) override;
  void WindowSetMinSize(std::int64_t width, std::int64_t height) override;
  void WindowSetPosition(std::int64_t x, std::int64_t y) override;
  void WindowSetSize(std::int64_t width, std::int64_t height) override;
  void WindowSetSystemDefaultTheme() override;
  void WindowSetTitle(const std::string& title) override;
  void WindowShow() override;
  void WindowToggleMaximise() override;
  void WindowUnfullscreen() override;
  void WindowUnmaximise() override;
  void WindowUnminimise() override;

  const std::string& start_url() const { return start_url_; }

 private:
  // Runs `fn` with the window on the window's thread and waits; nothing happens before the window exists.
  template <typename Fn>
  void OnWindow(Fn fn);
  void ShowWindowWithState();
  void MaximiseOnWindowThread();
  // What a minimised start state does on the first showing: the first completed navigation minimises; a later
  // first showing (the window started hidden) restores, so that showing the window makes it visible.
  enum class MinimisedStart { kMinimise, kRestore };
  // Shows the window in the start state (the first showing only).
  void ApplyStartState(MinimisedStart minimised);
  void HandleSchemeRequest(WebKitURISchemeRequest* request);
  // Runs the script in the page on the window's thread (queued; the caller does not wait).
  void RunScript(std::string script);
  void DispatchMessage(const std::string& text);
  void NavigationCompleted();
  void ProcessFailed(int kind);

  options::App* options_;
  logger::ShellLogger* logger_;
  binding::Bindings* bindings_;
  dispatcher::Dispatcher* dispatcher_;
  base::Context ctx_;
  HostSettings settings_;
  std::shared_ptr<assetserver::AssetServer> assets_;
  std::string start_url_;
  std::unique_ptr<singleinstance::SingleInstance> single_instance_;
  dispatcher::TaskPool messages_;       // page messages are dispatched on its workers
  std::unique_ptr<MainWindow> window_;  // main thread only
  std::unique_ptr<WebView> webview_;    // main thread only
  // Written on the window's thread only, like the options' start state that they guard.
  std::atomic<bool> has_started_{false};
  std::atomic<bool> has_been_shown_{false};
  bool hidden_before_start_ = false;                   // main thread only: a hide came before the first navigation
  int crashes_ = 0;                                    // main thread only: web process crashes since
  std::chrono::steady_clock::time_point first_crash_;  // the first one of the latest burst
};

}  // namespace frelo::gtkhost
