// The Windows implementation of frontend::Frontend (see host.h): the host record over the main window and its web
// view.
//
// Construction (the runner's factory) reads the version record, makes the resize debouncer, the start URL, the
// asset server and the single-instance lock's hand-over task, and creates no window. `Run`, `RunMainLoop` and
// `WindowClose` run on the main thread, which becomes the window's thread; every other operation may be called
// from any task. Work queued through `Invoke` runs on the window's thread in queue order; the queries, sizes,
// positions, limits and show/hide calls are made on the caller's task, and the system forwards the messages they
// cause to the window's thread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "shell/app/app.h"
#include "shell/assetserver/assetserver.h"
#include "shell/frontend/frontend.h"
#include "shell/host/windows/debouncer.h"
#include "shell/host/windows/host.h"
#include "shell/host/windows/main_window_windows.h"
#include "shell/host/windows/version_info.h"
#include "shell/host/windows/webview.h"
#include "shell/singleinstance/single_instance.h"

namespace frelo::winhost {

class WinFrontend : public frontend::Frontend, public std::enable_shared_from_this<WinFrontend> {
 public:
  WinFrontend(const app::HostParts& parts, HostSettings settings);
  ~WinFrontend() override;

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

  // The host's `ShowWindow`: shows the window, in its start state the first time. Queued to the window's thread.
  void ShowWindow();

  const std::string& startURL() const { return startURL_; }
  // Null before `Run`.
  Window* mainWindow() const { return window_; }
  bool hasStarted() const { return hasStarted_; }

 private:
  // The web view in the window: created, sized, focused, coloured, navigating. Ends the process when it cannot be
  // created.
  void SetupChromium();
  // Every completed navigation; the first shows the window.
  void NavigationCompleted();
  // A page message on a task of its own: the dispatcher's answer goes back to the page.
  void DispatchMessage(const std::string& text);
  // A process of the web view failed (the runtime's kind): the browser's ends the program after telling the user,
  // a renderer's makes sure the window is visible.
  void ProcessFailed(int kind);
  // The window's steps of showing, in order.
  void RunShowSteps(const std::vector<ShowStep>& steps);
  // The window's part of entering full screen, without the page's script.
  void EnterFullscreen();
  void OnSize(const toolkit::Event& event);
  void OnClose();
  // Runs `fn` on the window's thread, queued; nothing before the window exists or after it is gone.
  void Invoke(std::function<void()> fn);
  void InvokeSync(const std::function<void()>& fn);
  void MaximiseNow();

  base::Context ctx_;
  options::App* frontendOptions_;
  logger::ShellLogger* logger_;
  std::unique_ptr<WebView> chromium_;
  bool debug_ = false;
  bool devtoolsEnabled_ = false;
  std::shared_ptr<assetserver::AssetServer> assets_;
  std::string startURL_;
  std::unique_ptr<Window> mainWindow_;
  binding::Bindings* bindings_;
  dispatcher::Dispatcher* dispatcher_;
  std::atomic<bool> hasStarted_{false};
  // The window was hidden before the first completed navigation, which then does not show it.
  std::atomic<bool> hiddenBeforeStart_{false};
  std::optional<WindowsVersionInfo> versionInfo_;
  std::unique_ptr<Debouncer> resizeDebouncer_;

  HostSettings settings_;
  std::unique_ptr<singleinstance::SingleInstance> singleInstance_;
  // The window for the calls made on other tasks: null until it exists. It lives as long as the host, so that a
  // late call after `WindowClose` meets a window without a handle rather than a freed one.
  std::atomic<Window*> window_{nullptr};
};

}  // namespace frelo::winhost
