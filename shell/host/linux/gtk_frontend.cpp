/*
 * Drives a GTK window and its web view for the shell core. Run binds the window's thread, settles
 * the single-instance question, creates both objects and requests the start page; RunMainLoop then
 * serves them. Page messages pass through a queue to the dispatcher, and a reply returns to the
 * page as a script. Window work from other tasks moves to the window's thread, either waiting for
 * it (OnWindow, InvokeSync) or posted (Invoke). The first completed navigation applies the start
 * state; from then on maximise and minimise requests act on the window itself.
 */
#include "shell/host/linux/gtk_frontend.h"

#include <gio/gio.h>

#include <chrono>
#include <fstream>
#include <future>

#include "base/log.h"
#include "base/task.h"
#include "shell/dispatcher/dispatcher.h"
#include "shell/events/events.h"
#include "shell/host/linux/clipboard.h"
#include "shell/host/linux/dialogs.h"
#include "shell/host/linux/main_thread.h"
#include "shell/host/linux/scheme_request.h"
#include "shell/runtime/runtime.h"
#include "shell/runtimejs/runtimejs.h"

namespace frelo::gtkhost {
namespace {

// The word appended to the web view's user agent on every request.
constexpr char kUserAgentToken[] = "frelo";

// Crashes of the web process that come close together mean the page cannot be shown: the user is told and the
// process ends. A crash now and then in a long run only reloads the page.
constexpr int kMaxWebProcessCrashes = 3;
constexpr auto kWebProcessCrashWindow = std::chrono::minutes(1);

// The kernel ends each argument in this file with a zero byte, so reading up to each zero splits
// them and keeps empty arguments. An unreadable file gives an empty list.
std::vector<std::string> OwnArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0'))
    args.push_back(arg);
  if (!args.empty())
    args.erase(args.begin());  // the program path
  return args;
}

// A null lookup gives the fallback; Run passes false, so a context without the debug keys leaves
// those features off.
template <typename T>
T ContextValue(const base::Context& ctx, const char* key, T fallback) {
  const T* value = ctx.ValueAs<T>(key);
  return value ? *value : fallback;
}

}  // namespace

// Prepares the asset server and the single-instance listener but makes no window: that waits for
// Run. Options and logger are held as plain pointers, so they have to outlive this object.
GtkFrontend::GtkFrontend(const app::HostParts& parts, HostSettings settings)
    : options_(parts.options),
      logger_(parts.logger),
      bindings_(parts.bindings),
      dispatcher_(parts.dispatcher),
      ctx_(parts.ctx),
      settings_(settings),
      start_url_(assetserver::StartURL()) {
  auto description = bindings_->ToJSON();
  if (!description)
    logger_->Fatal("{}", description.error().message());
  // The deleter does nothing because the logger is owned elsewhere; the pointer only satisfies an
  // interface that takes a shared one.
  std::shared_ptr<const logger::ShellLogger> log(logger_, [](const logger::ShellLogger*) {});
  assetserver::MainPageOptions page;
  if (options_->AssetServer)
    page.AssetServer = options_->AssetServer.get();
  page.Assets = options_->Assets;
  page.AssetsHandler = options_->AssetsHandler;
  auto assets = assetserver::AssetServer::NewAssetServerMainPage(*description, page, log,
                                                                 {runtimejs::IPC(), runtimejs::Runtime()});
  if (!assets)
    logger_->Fatal("{}", assets.error().message());
  assets_ = *assets;
  if (options_->SingleInstanceLock) {
    single_instance_ = std::make_unique<singleinstance::SingleInstance>(options_->SingleInstanceLock->UniqueId);
    // The hand-over task: each record goes to the hook, on this task, when one is set.
    options::App* opts = options_;
    // The lambda captures the options and not `this`, so it does not depend on the frontend. The
    // hook is looked up for each record, so the one set at that moment is called.
    single_instance_->Start([opts](const singleinstance::SecondInstanceData& data) {
      if (opts->SingleInstanceLock && opts->SingleInstanceLock->OnSecondInstanceLaunch) {
        opts->SingleInstanceLock->OnSecondInstanceLaunch(options::SecondInstanceData{data.Args, data.WorkingDirectory});
      }
    });
  }
}

GtkFrontend::~GtkFrontend() = default;

// Waits for `fn` to finish, so `fn` may capture the caller's locals by reference. Without a window
// `fn` is skipped and the caller's default stands: WindowGetSize then gives 0 by 0, and
// WindowIsNormal gives false.
template <typename Fn>
void GtkFrontend::OnWindow(Fn fn) {
  InvokeSync([&] {
    if (window_)
      fn(*window_);
  });
}

base::Status GtkFrontend::Run(const base::Context& ctx) {
  // Replaces the constructor's context, so the startup, page and close hooks receive this one.
  ctx_ = ctx;
  // The thread that runs the host is the window's thread, also when the display cannot be opened: closing then
  // happens on this thread instead of waiting for a loop that never runs.
  BindMainThread();
  // Comes before the display is opened: a second start hands over its arguments and exits without
  // making a window.
  if (single_instance_) {
    auto result =
        single_instance_->Setup(OwnArguments(), [this](const std::string& text) { logger_->Print("{}", text); });
    if (result == singleinstance::SetupResult::kHandedOver)
      base::Exit(0);
  }
  base::log::StartupStep("single-instance lock taken");
  // Plain gtk_init would end the program when no display opens; this variant lets Run return an
  // error instead.
  if (!gtk_init_check(nullptr, nullptr))
    return base::Fail("cannot open the display");
  base::log::StartupStep("display open");

  WindowConfig window_config;
  window_config.title = options_->Title;
  window_config.width = options_->Width;
  window_config.height = options_->Height;
  window_config.min_width = options_->MinWidth;
  window_config.min_height = options_->MinHeight;
  window_config.max_width = options_->MaxWidth;
  window_config.max_height = options_->MaxHeight;
  window_config.disable_resize = options_->DisableResize;
  window_config.frameless = options_->Frameless;
  window_config.always_on_top = options_->AlwaysOnTop;
  // Without a colour the defaults of WindowConfig stay. The web view's configuration copies the
  // same four values below, so window and page area start out alike.
  if (options_->BackgroundColour) {
    const options::RGBA& c = *options_->BackgroundColour;
    window_config.r = c.R, window_config.g = c.G, window_config.b = c.B, window_config.a = c.A;
  }
  window_ = std::make_unique<MainWindow>(window_config);
  base::log::StartupStep("window created");

  bool debug = ContextValue<bool>(ctx_, runtime::kDebugKey, false);
  bool devtools = ContextValue<bool>(ctx_, runtime::kDevtoolsEnabledKey, false);
  WebViewConfig view_config;
  view_config.scheme = std::string(assetserver::StartScheme());
  view_config.start_url = start_url_;
  view_config.user_agent_token = kUserAgentToken;
  view_config.devtools = devtools;
  // Debug mode alone brings the context menu, but not the developer tools, which have a key of
  // their own.
  view_config.default_context_menu = debug || options_->EnableDefaultContextMenu;
  view_config.automation = settings_.automation;
  view_config.r = window_config.r, view_config.g = window_config.g, view_config.b = window_config.b;
  view_config.a = window_config.a;

  WebViewCallbacks callbacks;
  callbacks.on_request = [this](WebKitURISchemeRequest* request) { HandleSchemeRequest(request); };
  callbacks.on_message = [this](std::string text) {
    // The captured `self` keeps the frontend alive until the queued message has been dispatched.
    messages_.Run([self = shared_from_this(), text = std::move(text)] { self->DispatchMessage(text); });
  };
  // Both calls go out as one script, also when no drag-and-drop options are set.
  callbacks.on_runtime_ready = [this] {
    std::string dd_property = options_->DragAndDrop ? options_->DragAndDrop->CSSDropProperty : "";
    std::string dd_value = options_->DragAndDrop ? options_->DragAndDrop->CSSDropValue : "";
    ExecJS("window.frelo.setCSSDragProperties('" + options_->CSSDragProperty + "', '" + options_->CSSDragValue +
           "');\nwindow.frelo.setCSSDropProperties('" + dd_property + "', '" + dd_value + "');");
  };
  callbacks.on_navigation_completed = [this] { NavigationCompleted(); };
  callbacks.on_rejected_message = [this](const std::string& uri) {
    logger_->Warning("Message from '{}' dropped: only the application's page may reach the host", uri);
  };
  callbacks.on_process_failed = [this](int kind) { ProcessFailed(kind); };
  callbacks.is_fullscreen = [this] { return window_ && window_->IsFullscreen(); };
  callbacks.begin_move = [this] { window_->BeginMoveDrag(); };
  callbacks.begin_resize = [this](GdkWindowEdge edge) { window_->BeginResizeDrag(edge); };
  callbacks.on_unknown_message = [this](const std::string& text) {
    logger_->Info("Unknown message returned from dispatcher: {}", text);
  };
  webview_ = std::make_unique<WebView>(view_config, std::move(callbacks));
  base::log::StartupStep("web view created");
  window_->SetContent(webview_->widget());
  // A close request normally goes to Quit, where OnBeforeClose can still refuse it. With
  // HideWindowOnClose the window is hidden instead, also when no CanRestoreHiddenWindow hook is
  // set.
  window_->SetOnClose([this] {
    if (!options_->HideWindowOnClose) {
      Quit();
      return;
    }
    // A hidden window that nothing on this desktop can bring back would leave the program running unseen: such a
    // desktop gets a minimised window instead.
    if (options_->Linux && options_->Linux->CanRestoreHiddenWindow && !options_->Linux->CanRestoreHiddenWindow()) {
      window_->Minimise();
      return;
    }
    WindowHide();
  });
  window_->Center();
  // Only requests the page. The window is still unshown here; NavigationCompleted shows it, unless
  // a show request comes earlier.
  webview_->LoadStartUrl();
  base::log::StartupStep("start page requested");
  // The task gets copies of the hook and the context, so a slow hook neither delays the message
  // loop nor needs this object.
  if (options_->OnStartup) {
    auto hook = options_->OnStartup;
    base::Context hook_ctx = ctx_;
    base::Spawn([hook, hook_ctx] { hook(hook_ctx); });
  }
  return base::Ok();
}

// Returns after the gtk_main_quit that Quit posts.
void GtkFrontend::RunMainLoop() {
  gtk_main();
}

void GtkFrontend::HandleSchemeRequest(WebKitURISchemeRequest* request) {
  std::shared_ptr<const logger::ShellLogger> log(logger_, [](const logger::ShellLogger*) {});
  assets_->ServeWebViewRequest(WrapSchemeRequest(request, log));
}

// Passing `this` lets the dispatcher carry out window messages through the operations below. A
// reply for which ResultScript gives no script sends nothing to the page.
void GtkFrontend::DispatchMessage(const std::string& text) {
  dispatcher::Reply reply = dispatcher_->ProcessMessage(text, this);
  if (auto script = dispatcher::ResultScript(*logger_, reply))
    RunScript(std::move(*script));
}

// Runs after each completed load, not just the first. The hook and the page flags are repeated
// because a reloaded page starts with fresh script state; the start state further down is applied
// once.
void GtkFrontend::NavigationCompleted() {
  base::log::StartupStep("page loaded");
  if (options_->OnDomReady) {
    auto hook = options_->OnDomReady;
    base::Context hook_ctx = ctx_;
    base::Spawn([hook, hook_ctx] { hook(hook_ctx); });
  }
  if (options_->Frameless && !options_->DisableResize)
    ExecJS("window.frelo.flags.enableResize = true;");
  if (options_->DragAndDrop && options_->DragAndDrop->EnableFileDrop) {
    ExecJS("window.frelo.flags.enableFreloDragAndDrop = true;");
  }
  // The exchange returns the old value, so only the first load goes on. Setting the flag also
  // switches maximise and minimise requests from editing the start state to acting on the window.
  if (has_started_.exchange(true))
    return;
  // A window hidden before its page first loaded (a minimised start's hook can be that quick) stays hidden.
  if (options_->StartHidden || hidden_before_start_)
    return;
  // The return above leaves has_been_shown_ false, so a later WindowShow still applies the start
  // state, then with kRestore.
  ApplyStartState(MinimisedStart::kMinimise);
  has_been_shown_ = true;
}

// A minimised start depends on the caller: the first load shows the window minimised, while a
// request to show it has to end with a visible window. The Fullscreen option counts only in the
// default case, so kMaximised with Fullscreen set gives a maximised window.
void GtkFrontend::ApplyStartState(MinimisedStart minimised) {
  switch (options_->WindowStartState) {
    case options::WindowStartState::kMaximised:
      window_->Show();
      // A window of fixed size is shown as it is, since maximising would resize it.
      if (!options_->DisableResize)
        window_->Maximise();
      break;
    case options::WindowStartState::kMinimised:
      if (minimised == MinimisedStart::kMinimise) {
        window_->ShowMinimised();
      } else {
        window_->Show();
        window_->Unminimise();
      }
      break;
    case options::WindowStartState::kFullscreen:
      window_->Fullscreen();
      window_->Show();
      break;
    default:
      if (options_->Fullscreen)
        window_->Fullscreen();
      window_->Show();
  }
}

// Shows the window (any later time): restores a minimised one, or applies the start state on the first showing.
void GtkFrontend::ShowWindowWithState() {
  if (!window_)
    return;
  if (has_been_shown_) {
    if (window_->IsMinimised())
      window_->Unminimise();
    window_->Show();
    return;
  }
  has_been_shown_ = true;
  ApplyStartState(MinimisedStart::kRestore);
}

void GtkFrontend::ProcessFailed(int kind) {
  logger_->Error("WebVie2wProcess failed with kind {}", kind);
  auto now = std::chrono::steady_clock::now();
  // The minute runs from the first crash of a series. Crashes at 0, 30 and 50 seconds make three
  // and end the program; with crashes at 0, 40 and 70 seconds the third starts a new series with a
  // count of 1.
  if (crashes_ == 0 || now - first_crash_ > kWebProcessCrashWindow) {
    first_crash_ = now;
    crashes_ = 0;
  }
  if (++crashes_ >= kMaxWebProcessCrashes) {
    frontend::MessageDialogOptions notice;
    notice.Type = "error";
    notice.Title = "Error";
    notice.Message = "The page of this application stopped working repeatedly.";
    // Blocks until the user closes the notice, so the process ends only after it has been seen.
    RunMessageDialog(window_ ? window_->gtk_window() : nullptr, notice);
    base::Exit(255);
  }
  // Make sure the user sees the window, then load the page again.
  if (!has_been_shown_)
    ShowWindowWithState();
  if (webview_)
    webview_->LoadStartUrl();
  base::log::StartupStep("start page requested");
}

void GtkFrontend::ExecJS(const std::string& js) {
  RunScript(js);
}

// Posts the script and returns, so neither its result nor a failure reaches the caller. The lambda
// owns the text and a reference to the frontend, as both must last until it runs; the web view is
// checked only then because WindowClose may have removed it meanwhile.
void GtkFrontend::RunScript(std::string script) {
  Invoke([self = shared_from_this(), script = std::move(script)] {
    if (self->webview_)
      self->webview_->ExecJS(script);
  });
}

void GtkFrontend::Notify(const std::string& name, const std::vector<base::Json>& data) {
  auto script = events::NotifyScript(name, data);
  // Invalid UTF-8 in the data, for example, gives no script: the event is logged as an error and
  // does not reach this page.
  if (!script) {
    logger_->Error("{}", script.error().message());
    return;
  }
  RunScript(std::move(*script));
}

void GtkFrontend::Quit() {
  // The hook runs on the calling thread. For a click on the close button that is the window's
  // thread, which stands still until the hook answers.
  if (options_->OnBeforeClose && options_->OnBeforeClose(ctx_))
    return;
  Invoke([] {
    // GTK allows gtk_main_quit only inside a running loop; at level 0 there is none to end.
    if (gtk_main_level() > 0)
      gtk_main_quit();
  });
}

void GtkFrontend::WindowClose() {
  InvokeSync([this] {
    // The web view goes first because GTK destroys a window's children along with it. Scripts
    // posted earlier but run later find no web view and are dropped.
    webview_.reset();
    if (window_)
      window_->Destroy();
  });
}

void GtkFrontend::Show() {
  OnWindow([](MainWindow& w) { w.Show(); });
}
void GtkFrontend::Hide() {
  WindowHide();
}
void GtkFrontend::WindowHide() {
  OnWindow([this](MainWindow& w) {
    // Remembered because the first completed navigation would otherwise show the window again.
    if (!has_started_)
      hidden_before_start_ = true;
    w.Hide();
  });
}
// Unlike Show, which waits and shows the window as it is, this posts the request and also restores
// a minimised window or applies a start state still due.
void GtkFrontend::WindowShow() {
  auto self = shared_from_this();
  Invoke([self] { self->ShowWindowWithState(); });
}

// Maximise and minimise requests decide on the window's thread whether they change the start state or the window:
// the first completed navigation reads the start state there, so a request from another task can neither be lost
// between the check and the write nor race with that read.
void GtkFrontend::WindowMaximise() {
  Invoke([self = shared_from_this()] { self->MaximiseOnWindowThread(); });
}

void GtkFrontend::MaximiseOnWindowThread() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  // Before the first load the last request wins: maximise followed by minimise starts minimised.
  if (!has_started_) {
    options_->WindowStartState = options::WindowStartState::kMaximised;
    return;
  }
  if (window_ && !options_->DisableResize)
    window_->Maximise();
}

void GtkFrontend::WindowMinimise() {
  Invoke([self = shared_from_this()] {
    if (!self->has_started_) {
      self->options_->WindowStartState = options::WindowStartState::kMinimised;
      return;
    }
    if (self->window_)
      self->window_->Minimise();
  });
}

void GtkFrontend::WindowToggleMaximise() {
  Invoke([self = shared_from_this()] {
    // A toggle needs a current state to reverse, so before the first load it is dropped and the
    // start state stays.
    if (!self->has_started_ || !self->window_)
      return;
    // Going through MaximiseOnWindowThread keeps the DisableResize check. A window that is both
    // maximised and fullscreen is left alone.
    if (!self->window_->IsMaximised()) {
      self->MaximiseOnWindowThread();
    } else if (!self->window_->IsFullscreen()) {
      self->window_->Unmaximise();
    }
  });
}

void GtkFrontend::WindowUnmaximise() {
  OnWindow([](MainWindow& w) {
    // Leaving fullscreen is left to WindowUnfullscreen, so this request has no effect on a
    // fullscreen window.
    if (!w.IsFullscreen())
      w.Unmaximise();
  });
}

void GtkFrontend::WindowUnminimise() {
  OnWindow([](MainWindow& w) {
    if (!w.IsFullscreen())
      w.Unminimise();
  });
}

bool GtkFrontend::WindowIsMaximised() {
  bool v = false;
  OnWindow([&](MainWindow& w) { v = w.IsMaximised(); });
  return v;
}
bool GtkFrontend::WindowIsMinimised() {
  bool v = false;
  OnWindow([&](MainWindow& w) { v = w.IsMinimised(); });
  return v;
}
bool GtkFrontend::WindowIsFullscreen() {
  bool v = false;
  OnWindow([&](MainWindow& w) { v = w.IsFullscreen(); });
  return v;
}
bool GtkFrontend::WindowIsNormal() {
  bool v = false;
  OnWindow([&](MainWindow& w) { v = !w.IsMaximised() && !w.IsMinimised() && !w.IsFullscreen(); });
  return v;
}

void GtkFrontend::WindowFullscreen() {
  // The page's resize flag is off while the window fills the screen, and WindowUnfullscreen sets
  // it again. With DisableResize the flag is not turned on in the first place, so it is left
  // untouched.
  if (options_->Frameless && !options_->DisableResize)
    ExecJS("window.frelo.flags.enableResize = false;");
  OnWindow([](MainWindow& w) { w.Fullscreen(); });
}

void GtkFrontend::WindowUnfullscreen() {
  if (options_->Frameless && !options_->DisableResize)
    ExecJS("window.frelo.flags.enableResize = true;");
  OnWindow([](MainWindow& w) { w.Unfullscreen(); });
}

void GtkFrontend::WindowCenter() {
  OnWindow([](MainWindow& w) { w.Center(); });
}

std::pair<std::int64_t, std::int64_t> GtkFrontend::WindowGetPosition() {
  std::pair<std::int64_t, std::int64_t> v{0, 0};
  OnWindow([&](MainWindow& w) { v = w.GetPosition(); });
  return v;
}

std::pair<std::int64_t, std::int64_t> GtkFrontend::WindowGetSize() {
  std::pair<std::int64_t, std::int64_t> v{0, 0};
  OnWindow([&](MainWindow& w) { v = w.GetSize(); });
  return v;
}

void GtkFrontend::WindowSetPosition(std::int64_t x, std::int64_t y) {
  OnWindow([=](MainWindow& w) { w.SetPosition(x, y); });
}
void GtkFrontend::WindowSetSize(std::int64_t width, std::int64_t height) {
  OnWindow([=](MainWindow& w) { w.SetSize(width, height); });
}
void GtkFrontend::WindowSetMinSize(std::int64_t width, std::int64_t height) {
  OnWindow([=](MainWindow& w) { w.SetMinSize(width, height); });
}
void GtkFrontend::WindowSetMaxSize(std::int64_t width, std::int64_t height) {
  OnWindow([=](MainWindow& w) { w.SetMaxSize(width, height); });
}
void GtkFrontend::WindowSetAlwaysOnTop(bool on_top) {
  OnWindow([=](MainWindow& w) { w.SetAlwaysOnTop(on_top); });
}
void GtkFrontend::WindowSetTitle(const std::string& title) {
  OnWindow([&](MainWindow& w) { w.SetTitle(title); });
}

// Returns before the colour is applied, hence the copy in the lambda. Window and web view are each
// updated only if they exist at that time.
void GtkFrontend::WindowSetBackgroundColour(const options::RGBA& c) {
  auto self = shared_from_this();
  Invoke([self, c] {
    if (self->window_)
      self->window_->SetBackground(c.R, c.G, c.B, c.A);
    if (self->webview_)
      self->webview_->SetBackground(c.R, c.G, c.B, c.A);
  });
}

void GtkFrontend::WindowSetSystemDefaultTheme() {
  OnWindow([](MainWindow& w) { w.SetTheme(0); });
}
void GtkFrontend::WindowSetDarkTheme() {
  OnWindow([](MainWindow& w) { w.SetTheme(1); });
}
void GtkFrontend::WindowSetLightTheme() {
  OnWindow([](MainWindow& w) { w.SetTheme(2); });
}

// Relies on the runtime object inside the current page, whereas WindowReloadApp navigates to the
// start page whatever page is shown.
void GtkFrontend::WindowReload() {
  ExecJS("runtime.WindowReload();");
}
void GtkFrontend::WindowReloadApp() {
  ExecJS("window.location.href = '" + start_url_ + "';");
}
void GtkFrontend::WindowPrint() {
  ExecJS("window.print();");
}

// The menu is accepted and ignored, and the caller gets no sign of that.
void GtkFrontend::MenuSetApplicationMenu(const std::shared_ptr<options::Menu>&) {}

base::Result<std::vector<frontend::Screen>> GtkFrontend::ScreenGetAll() {
  std::vector<frontend::Screen> screens;
  // Width and Height repeat the physical size: a screen of 3840 by 2160 with a logical size of
  // 1920 by 1080 has Width 3840 and Size.Width 1920. Without a window the list is empty, which
  // still counts as success.
  OnWindow([&](MainWindow& w) {
    for (const ScreenInfo& s : w.Screens()) {
      frontend::Screen out;
      out.IsCurrent = s.is_current;
      out.IsPrimary = s.is_primary;
      out.Width = s.physical_width;
      out.Height = s.physical_height;
      out.Size = {s.width, s.height};
      out.PhysicalSize = {s.physical_width, s.physical_height};
      screens.push_back(out);
    }
  });
  return screens;
}

base::Result<std::string> GtkFrontend::ClipboardGetText() {
  return ClipboardText();
}

base::Status GtkFrontend::ClipboardSetText(const std::string& text) {
  return SetClipboardText(text);
}

void GtkFrontend::BrowserOpenURL(const std::string& url) {
  // Captures the logger and not `this`, so the posted call does not need the frontend to be alive.
  Invoke([url, logger = logger_] {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      logger->Error("Unable to open default system browser");
      // GLib passes ownership of the error to the caller, so it is freed here.
      if (error)
        g_error_free(error);
    }
  });
}

base::Result<std::string> GtkFrontend::MessageDialog(const frontend::MessageDialogOptions& options) {
  std::string answer;
  InvokeSync([&] {
    // A hidden window is no use as an owner, so the dialog then stands on its own. Visibility is
    // read inside the lambda because it belongs to the window's thread.
    GtkWindow* owner = window_ && window_->IsVisible() ? window_->gtk_window() : nullptr;
    answer = RunMessageDialog(owner, options);
  });
  return answer;
}

// This and the next three requests fail at once, so a caller can tell a missing feature from a
// dialog the user cancelled.
base::Result<std::string> GtkFrontend::OpenDirectoryDialog(const frontend::OpenDialogOptions&) {
  return base::Fail(kFileDialogsUnavailable);
}
base::Result<std::string> GtkFrontend::OpenFileDialog(const frontend::OpenDialogOptions&) {
  return base::Fail(kFileDialogsUnavailable);
}
base::Result<std::vector<std::string>> GtkFrontend::OpenMultipleFilesDialog(const frontend::OpenDialogOptions&) {
  return base::Fail(kFileDialogsUnavailable);
}
base::Result<std::string> GtkFrontend::SaveFileDialog(const frontend::SaveDialogOptions&) {
  return base::Fail(kFileDialogsUnavailable);
}

// The factory copies the settings, so it can run after this function has returned. It has to use
// make_shared, because shared_from_this works only on an object that a shared_ptr already owns.
app::Host NewHost(HostSettings settings) {
  app::Host host;
  host.NewFrontend = [settings](const app::HostParts& parts) -> std::shared_ptr<frontend::Frontend> {
    return std::make_shared<GtkFrontend>(parts, settings);
  };
  return host;
}

}  // namespace frelo::gtkhost
