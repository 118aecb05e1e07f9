/*
 * Runs the main window and its web view on Windows, and carries out the window, clipboard, dialog
 * and script calls made on them. The constructor prepares the start URL, the asset server and the
 * single-instance task; Run then creates the web view and the window, and the first completed
 * navigation shows that window. A page message goes to a task of its own, through the dispatcher,
 * and its answer returns as a script through ExecJS. Work on the web view is posted to the
 * window's thread with Invoke, which does nothing until Run has set `window_`. `hasStarted_`
 * divides the time before the first navigation, when maximise and minimise requests only change
 * the start state, from the time after it.
 */
#include "shell/host/windows/frontend_windows.h"

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/task.h"
#include "base/win32.h"
#include "shell/dispatcher/dispatcher.h"
#include "shell/events/events.h"
#include "shell/host/windows/runtime_check.h"
#include "shell/host/windows/webview2_host_windows.h"
#include "shell/runtime/runtime.h"
#include "shell/runtimejs/runtimejs.h"
// The Windows headers name MessageBoxW this way; nothing here means the runtime check's function of that name.
#undef MessageBox

namespace frelo::winhost {
namespace {

// The answer of all four file dialog calls, which ignore their options.
constexpr char kFileDialogsUnavailable[] = "file dialogs are not available";

// The program's own arguments, without its path.
std::vector<std::string> OwnArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv)
    return args;
  for (int i = 1; i < count; ++i)
    args.push_back(base::win32::Narrow(argv[i]));
  // The array and its strings are one block, so a single LocalFree releases them all; the
  // arguments have been copied by then.
  LocalFree(argv);
  return args;
}

// A flag of the context: absent is false; a value of another type is a programming error.
bool ContextFlag(const base::Context& ctx, const char* key, const logger::ShellLogger& logger) {
  const std::any* value = ctx.Value(key);
  if (!value)
    return false;
  // The pointer form of any_cast gives null for another type instead of throwing: a stored int 1
  // ends in the fatal message, not in an exception.
  const bool* flag = std::any_cast<bool>(value);
  if (!flag)
    logger.FatalText(std::string("the shell context's \"") + key + "\" is not a bool");
  return *flag;
}

// Call it directly after the failing function, since a later Windows call may overwrite the
// thread's error code.
std::string LastError() {
  return base::win32::ErrorText(GetLastError());
}

// The clipboard is shared by every program of the session and one may hold it open for a moment: try for a second.
base::Status OpenClipboardWithRetry() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!OpenClipboard(nullptr)) {
    // The clock is read only after a failed try, so at least one attempt is made. The error
    // reported is that of the last attempt.
    if (std::chrono::steady_clock::now() >= deadline)
      return base::Fail(LastError());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return base::Ok();
}

// What AddMonitor needs and fills while EnumDisplayMonitors runs. Each entry holds either a screen
// or the text of what went wrong with that monitor.
struct EnumState {
  HWND mainWinHandle = nullptr;
  std::vector<MonitorEntry> entries;
};

// Called once for each monitor. A failure is recorded as an entry and TRUE is still returned:
// FALSE would end the enumeration and make EnumDisplayMonitors itself report failure.
BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT rect, LPARAM data) {
  auto* state = reinterpret_cast<EnumState*>(data);
  MONITORINFO current{};
  // GetMonitorInfoW reads the size to learn which structure it was given, so it must be set before
  // the call.
  current.cbSize = sizeof(current);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromWindow(state->mainWinHandle, MONITOR_DEFAULTTONEAREST), &current) ||
      !GetMonitorInfoW(monitor, &info)) {
    state->entries.push_back({{}, "Windows call to getMonitorInfo failed"});
    return TRUE;
  }
  frontend::Screen screen;
  // The monitor is recognised by comparing its rectangles and flags with those of the monitor
  // nearest to the window, not by its handle.
  screen.IsCurrent = current.cbSize == info.cbSize && EqualRect(&current.rcMonitor, &info.rcMonitor) &&
                     EqualRect(&current.rcWork, &info.rcWork) && current.dwFlags == info.dwFlags;
  screen.IsPrimary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  // The difference holds for monitors left of the primary one too: a rectangle from -1920 to 0 is
  // 1920 wide.
  std::int64_t width = rect->right - rect->left;
  std::int64_t height = rect->bottom - rect->top;
  // The effective DPI is the same horizontally and vertically.
  int dpi = MonitorDpi(monitor);
  if (dpi == 0) {
    state->entries.push_back({{}, "unable to get DPI for screen"});
    return TRUE;
  }
  screen.Width = width;
  screen.Height = height;
  screen.PhysicalSize = {width, height};
  screen.Size = {toolkit::ToLogical(width, dpi), toolkit::ToLogical(height, dpi)};
  state->entries.push_back({screen, ""});
  return TRUE;
}

// `file` may be an address, opened by whatever is registered for it, or a program that receives
// `parameters`.
bool OpenWith(const std::wstring& file, const wchar_t* parameters) {
  // A result above 32 is success.
  return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, file.c_str(), parameters, nullptr, SW_SHOWNORMAL)) >
         32;
}

}  // namespace

// The options, the logger and the other parts are kept as given and not owned here, so they must
// outlive this object.
WinFrontend::WinFrontend(const app::HostParts& parts, HostSettings settings)
    : ctx_(parts.ctx),
      frontendOptions_(parts.options),
      logger_(parts.logger),
      bindings_(parts.bindings),
      dispatcher_(parts.dispatcher),
      settings_(std::move(settings)) {
  if (auto version = GetWindowsVersionInfo())
    versionInfo_ = *version;
  const options::WindowsOptions* windows = frontendOptions_->Windows.get();
  // Without a positive period there is no debouncer, and OnSize resizes the web view at once.
  if (windows && windows->ResizeDebounceMS > 0)
    resizeDebouncer_ = std::make_unique<Debouncer>(std::chrono::milliseconds(windows->ResizeDebounceMS));

  StartAddress start = StartAddressFor(ctx_);
  // A start address that does not use the assets ends the construction below, which leaves
  // `assets_` and `singleInstance_` empty; Run then skips the single-instance step.
  startURL_ = start.url;
  if (!start.uses_assets)
    return;

  auto description = bindings_->ToJSON();
  if (!description)
    logger_->FatalText(description.error().message());
  // The asset server takes a shared pointer, but the logger belongs to someone else: the empty
  // deleter keeps the last owner from deleting it. Run wraps it the same way for the web view.
  std::shared_ptr<const logger::ShellLogger> log(logger_, [](const logger::ShellLogger*) {});
  assetserver::MainPageOptions page;
  if (frontendOptions_->AssetServer)
    page.AssetServer = frontendOptions_->AssetServer.get();
  page.Assets = frontendOptions_->Assets;
  page.AssetsHandler = frontendOptions_->AssetsHandler;
  auto assets = assetserver::AssetServer::NewAssetServerMainPage(*description, page, log,
                                                                 {runtimejs::IPC(), runtimejs::Runtime()});
  if (!assets)
    logger_->FatalText(assets.error().message());
  assets_ = *assets;

  // The hand-over task: each record goes to the hook, on that task, while the options carry one. Without a lock
  // there is nothing to hand over, and no task is started.
  if (frontendOptions_->SingleInstanceLock) {
    singleInstance_ = std::make_unique<singleinstance::SingleInstance>(frontendOptions_->SingleInstanceLock->UniqueId);
    // The task captures the options and not `this`, so a record that arrives never touches the
    // frontend. The options must live as long as the task.
    options::App* opts = frontendOptions_;
    singleInstance_->Start([opts](const singleinstance::SecondInstanceData& data) {
      if (opts->SingleInstanceLock && opts->SingleInstanceLock->OnSecondInstanceLaunch)
        opts->SingleInstanceLock->OnSecondInstanceLaunch(options::SecondInstanceData{data.Args, data.WorkingDirectory});
    });
  }
}

WinFrontend::~WinFrontend() = default;

// The order matters: the single-instance step precedes the window, and `window_` is set before
// anything that goes through Invoke. It returns once all is set up; messages are handled in
// RunMainLoop.
base::Status WinFrontend::Run(const base::Context& ctx) {
  ctx_ = ctx;
  debug_ = ContextFlag(ctx_, runtime::kDebugKey, *logger_);
  devtoolsEnabled_ = ContextFlag(ctx_, runtime::kDevtoolsEnabledKey, *logger_);
  if (settings_.new_web_view) {
    chromium_ = settings_.new_web_view();
  } else {
    WebView2Config config;
    config.app = frontendOptions_;
    config.debug = debug_;
    config.devtools = devtoolsEnabled_;
    config.logger = std::shared_ptr<const logger::ShellLogger>(logger_, [](const logger::ShellLogger*) {});
    config.assets = assets_;
    // Both functions do nothing while `window_` is null, so work the web view hands over before
    // the window exists is dropped.
    config.invoke = [this](std::function<void()> fn) { Invoke(std::move(fn)); };
    config.invoke_sync = [this](const std::function<void()>& fn) { InvokeSync(fn); };
    chromium_ = NewWebView2(std::move(config));
  }

  if (singleInstance_) {
    // A process that has handed its arguments to the running one ends here with code 0, before it
    // has created a window.
    auto result = singleInstance_->Setup(OwnArguments(), [this](const std::string& text) { logger_->PrintText(text); });
    if (result == singleinstance::SetupResult::kHandedOver)
      base::Exit(0);
  }

  mainWindow_ = Window::NewWindow(frontendOptions_, versionInfo_);
  mainWindow_->SetChromium(chromium_.get());
  // `window_` is the pointer the other methods read, from other threads too. It is set once the
  // window knows its web view.
  window_ = mainWindow_.get();

  WindowCenter();
  SetupChromium();

  // Bound after SetupChromium, so that no size event asks for a resize through this handler before
  // the web view is set up.
  mainWindow_->OnSize().Bind([this](const toolkit::Event& event) { OnSize(event); });
  mainWindow_->OnClose().Bind([this](const toolkit::Event&) { OnClose(); });

  if (frontendOptions_->OnStartup) {
    // The task gets copies of the hook and the context and so does not need this object. It is not
    // waited for: the hook may run before or after the first page has loaded.
    auto hook = frontendOptions_->OnStartup;
    base::Context hook_ctx = ctx_;
    base::Spawn([hook, hook_ctx] { hook(hook_ctx); });
  }
  mainWindow_->UpdateTheme();
  return base::Ok();
}

// Creates the web view inside the window and starts it on the start URL. Run calls it after
// `window_` is set, because the background colour at its end is posted through Invoke.
void WinFrontend::SetupChromium() {
  WebViewEvents events;
  events.navigation_completed = [this] { NavigationCompleted(); };
  // Page messages leave the window's thread at once: a slow bound method must not freeze the window.
  events.dispatch = [this](std::string text) {
    // The task holds a shared pointer, so the frontend lives until the message is handled. This
    // requires that a shared_ptr owns the object, as NewHost arranges.
    base::Spawn([self = shared_from_this(), text = std::move(text)] { self->DispatchMessage(text); });
  };
  events.process_failed = [this](int kind) { ProcessFailed(kind); };
  base::Status created = chromium_->Setup(mainWindow_->Handle(), startURL_, std::move(events));
  if (!created) {
    // A web view that cannot be created leaves nothing to show: the process ends, saying why where a developer
    // starting it from a console looks.
    std::fprintf(stdout, "[WebView2 Error] %s\nStack trace:\n", created.error().message().c_str());
    std::fflush(stdout);
    base::Exit(1);
  }
  // The size handler is not bound yet, so the web view is fitted to the window here.
  chromium_->Resize();
  mainWindow_->OnSetFocus().Bind([this](const toolkit::Event&) { chromium_->Focus(); });
  if (frontendOptions_->BackgroundColour)
    WindowSetBackgroundColour(*frontendOptions_->BackgroundColour);
}

// Runs after each completed navigation. The OnDomReady hook and the page flags are repeated every
// time, since a newly loaded page starts with fresh script variables; what follows the
// `hasStarted_` check happens once.
void WinFrontend::NavigationCompleted() {
  if (frontendOptions_->OnDomReady) {
    auto hook = frontendOptions_->OnDomReady;
    base::Context hook_ctx = ctx_;
    base::Spawn([hook, hook_ctx] { hook(hook_ctx); });
  }
  if (frontendOptions_->Frameless && !frontendOptions_->DisableResize)
    ExecJS("window.frelo.flags.enableResize = true;");
  if (frontendOptions_->DragAndDrop && frontendOptions_->DragAndDrop->EnableFileDrop)
    ExecJS("window.frelo.flags.enableFreloDragAndDrop = true;");
  // The exchange returns the former value: false the first time, which goes on to show the window,
  // and true on every later navigation, which returns.
  if (hasStarted_.exchange(true))
    return;
  // Hiding and showing the web view once makes it paint the page it has loaded.
  for (bool visible : {false, true}) {
    if (base::Status shown = chromium_->SetVisible(visible); !shown)
      logger_->FatalText(shown.error().message());
  }
  // A window hidden before its page first loaded (a minimised start's hook can be that quick) stays hidden.
  if (frontendOptions_->StartHidden || hiddenBeforeStart_)
    return;
  RunShowSteps(FirstShowingSteps(*frontendOptions_));
  mainWindow_->hasBeenShown() = true;
}

// Runs on a task of its own, so several messages may be in progress together. A reply that yields
// no script sends nothing back; the others return to the window's thread through ExecJS.
void WinFrontend::DispatchMessage(const std::string& text) {
  dispatcher::Reply reply = dispatcher_->ProcessMessage(text, this);
  if (auto script = dispatcher::ResultScript(*logger_, reply))
    ExecJS(*script);
}

// A lost browser process (0) ends the program after a message. A lost page or frame process (1 or
// 3) only makes sure that the window is visible. Other kinds, such as 2, are ignored.
void WinFrontend::ProcessFailed(int kind) {
  constexpr int kBrowserProcessExited = 0;
  constexpr int kRenderProcessExited = 1;
  constexpr int kFrameRenderProcessExited = 3;
  if (kind == kBrowserProcessExited) {
    // Messages from the options replace the defaults as a whole, not text by text.
    options::Messages messages = DefaultMessages();
    if (frontendOptions_->Windows && frontendOptions_->Windows->Messages)
      messages = *frontendOptions_->Windows->Messages;
    MessageBoxW(mainWindow_->Handle(), base::win32::Widen(messages.WebView2ProcessCrash).c_str(), L"Error",
                MB_ICONERROR);
    // MessageBoxW returns when the user has closed the box, so the text can be read before the
    // process ends.
    base::Exit(-1);
  }
  if (kind != kRenderProcessExited && kind != kFrameRenderProcessExited)
    return;
  // The page is gone: make sure the user sees the window, whatever state the start had reached.
  if (!hasStarted_) {
    if (base::Status shown = chromium_->SetVisible(true); !shown)
      logger_->FatalText(shown.error().message());
  }
  if (!mainWindow_->hasBeenShown())
    ShowWindow();
}

void WinFrontend::ShowWindow() {
  Invoke([self = shared_from_this()] {
    Window* w = self->window_;
    // Read and set in one step on the window's thread: of two calls in a row, the first gets false
    // and the second true, and the steps are chosen by that.
    bool shown = w->hasBeenShown().exchange(true);
    self->RunShowSteps(ShowWindowSteps(*self->frontendOptions_, shown, IsIconic(w->Handle())));
  });
}

void WinFrontend::RunShowSteps(const std::vector<ShowStep>& steps) {
  HWND hwnd = mainWindow_->Handle();
  for (const ShowStep& step : steps) {
    switch (step.kind) {
      // The leading colons choose the Windows function; without them the name would find the
      // member ShowWindow, which takes no arguments.
      case ShowStep::kShowWindow:
        ::ShowWindow(hwnd, step.command);
        break;
      case ShowStep::kFullscreen:
        EnterFullscreen();
        break;
      case ShowStep::kForeground:
        SetForegroundWindow(hwnd);
        ::SetFocus(hwnd);
        break;
    }
  }
}

// Does nothing without a window or when it is already fullscreen, so the frame and the limits are
// changed once per switch. WindowUnfullscreen undoes each step.
void WinFrontend::EnterFullscreen() {
  Window* w = window_;
  if (!w || w->IsFullscreen())
    return;
  if (w->framelessWithDecorations())
    w->ExtendFrame(0);
  // The size limits are cleared before the switch, as they could keep the window from covering the
  // monitor. RestoreOwnLimits brings them back afterwards.
  w->SetMaxSize(0, 0);
  w->SetMinSize(0, 0);
  w->Fullscreen();
}

// Event data of another type gives a null `size`, which counts as not minimised.
void WinFrontend::OnSize(const toolkit::Event& event) {
  const auto* size = std::get_if<toolkit::SizeEventData>(&event.Data);
  if (frontendOptions_->Frameless && size && size->Type == SIZE_MINIMIZED) {
    // A minimised frameless window leaves the web view at its old size, so the page is not laid
    // out for a window with no room.
    mainWindow_->setIsMinimizing(true);
    return;
  }
  mainWindow_->setIsMinimizing(false);
  if (!resizeDebouncer_) {
    chromium_->Resize();
    return;
  }
  // The pending function holds only a weak pointer, so a waiting resize does not keep the frontend
  // alive. With a period of 100 ms, size events at 0, 40 and 80 ms lead to one run at about 180
  // ms. It runs on the debouncer's thread, hence the Invoke back to the window's.
  std::weak_ptr<WinFrontend> weak = weak_from_this();
  resizeDebouncer_->Submit([weak] {
    if (auto self = weak.lock())
      self->Invoke([self] { self->chromium_->Resize(); });
  });
}

void WinFrontend::OnClose() {
  if (frontendOptions_->HideWindowOnClose)
    WindowHide();
  else
    Quit();
}

// Without a window `fn` is dropped and the caller is not told.
void WinFrontend::Invoke(std::function<void()> fn) {
  if (Window* w = window_)
    w->Invoke(std::move(fn));
}

// Without a window `fn` does not run, so variables it should fill keep their initial values;
// callers must give them usable ones.
void WinFrontend::InvokeSync(const std::function<void()>& fn) {
  if (Window* w = window_)
    w->InvokeSync(fn);
}

void WinFrontend::RunMainLoop() {
  (void)toolkit::RunMainLoop();  // the quit message's code: always 0 here
}

// A hook that returns true keeps the program running. It is called on the caller's thread, before
// anything is posted.
void WinFrontend::Quit() {
  if (frontendOptions_->OnBeforeClose && frontendOptions_->OnBeforeClose(ctx_))
    return;
  // PostQuitMessage reaches only the thread that calls it, so it must run on the window's thread
  // to end RunMainLoop.
  Invoke([] { PostQuitMessage(0); });
}

void WinFrontend::WindowClose() {
  // Its WM_DESTROY posts one more quit message, which nothing reads.
  if (Window* w = window_)
    w->Close();
}

// Returns without waiting for the script and gives no result. The posted function owns a copy of
// the text and keeps the frontend alive until it has run.
void WinFrontend::ExecJS(const std::string& js) {
  Invoke([self = shared_from_this(), js] {
    if (self->chromium_)
      self->chromium_->ExecuteScript(js);
  });
}

void WinFrontend::Notify(const std::string& name, const std::vector<base::Json>& data) {
  auto script = events::NotifyScript(name, data);
  // An event whose data cannot be turned into a script is logged and dropped; the caller sees no
  // error.
  if (!script) {
    logger_->ErrorText(script.error().message());
    return;
  }
  ExecJS(*script);
}

// Goes directly to the window, without the steps that WindowShow takes through ShowWindow.
void WinFrontend::Show() {
  if (Window* w = window_)
    w->Show();
}

void WinFrontend::Hide() {
  WindowHide();
}

void WinFrontend::WindowHide() {
  // Set before the hide: a first navigation completing after this point leaves the window hidden, and one that
  // completed before it has shown the window that the hide then hides.
  if (!hasStarted_)
    hiddenBeforeStart_ = true;
  if (Window* w = window_)
    w->Hide();
}

void WinFrontend::WindowShow() {
  ShowWindow();
}

// Maximise and minimise requests decide on the window's thread whether they change the start state or the window:
// the first completed navigation reads the start state there, so a request from another task can neither be lost
// between the check and the write nor race with that read.
void WinFrontend::WindowMaximise() {
  Invoke([self = shared_from_this()] { self->MaximiseNow(); });
}

// Must be called on the window's thread, as both callers do. Before the first navigation it only
// changes the start state, which FirstShowingSteps then reads from the options.
void WinFrontend::MaximiseNow() {
  if (!hasStarted_) {
    frontendOptions_->WindowStartState = options::WindowStartState::kMaximised;
    return;
  }
  if (!frontendOptions_->DisableResize)
    window_.load()->Maximise();
}

void WinFrontend::WindowMinimise() {
  Invoke([self = shared_from_this()] {
    if (!self->hasStarted_) {
      self->frontendOptions_->WindowStartState = options::WindowStartState::kMinimised;
      return;
    }
    self->window_.load()->Minimise();
  });
}

void WinFrontend::WindowToggleMaximise() {
  Invoke([self = shared_from_this()] {
    // Before the first navigation a toggle is ignored and leaves the start state as it is.
    if (!self->hasStarted_)
      return;
    if (self->WindowIsMaximised())
      self->WindowUnmaximise();
    else
      self->MaximiseNow();
  });
}

// A fullscreen window is left alone: leaving that state also means restoring the frame and the
// limits, which WindowUnfullscreen does.
void WinFrontend::WindowUnmaximise() {
  Window* w = window_;
  if (w && !w->IsFullscreen())
    w->Restore();
}

// Restore serves both cases, so a minimised window takes the same path, including the fullscreen
// check.
void WinFrontend::WindowUnminimise() {
  WindowUnmaximise();
}

bool WinFrontend::WindowIsMaximised() {
  Window* w = window_;
  return w && (GetWindowLongW(w->Handle(), GWL_STYLE) & WS_MAXIMIZE) != 0;
}

bool WinFrontend::WindowIsMinimised() {
  Window* w = window_;
  return w && (GetWindowLongW(w->Handle(), GWL_STYLE) & WS_MINIMIZE) != 0;
}

bool WinFrontend::WindowIsNormal() {
  return !WindowIsMaximised() && !WindowIsMinimised() && !WindowIsFullscreen();
}

bool WinFrontend::WindowIsFullscreen() {
  Window* w = window_;
  return w && IsFullscreenRect(w->Handle());
}

void WinFrontend::WindowFullscreen() {
  // A resizable frameless window has its edges handled by the page, so the page is told to stop
  // while the window is fullscreen.
  if (frontendOptions_->Frameless && !frontendOptions_->DisableResize)
    ExecJS("window.frelo.flags.enableResize = false;");
  EnterFullscreen();
}

void WinFrontend::WindowUnfullscreen() {
  if (frontendOptions_->Frameless && !frontendOptions_->DisableResize)
    ExecJS("window.frelo.flags.enableResize = true;");
  Window* w = window_;
  if (!w || !w->IsFullscreen())
    return;
  // The steps of EnterFullscreen undone: the frame, then the fullscreen state, and last the
  // limits, which must not apply while the window still covers the monitor.
  if (w->framelessWithDecorations())
    w->ExtendFrame(1);
  w->UnFullscreen();
  w->RestoreOwnLimits();
}

void WinFrontend::WindowCenter() {
  if (Window* w = window_)
    w->Center();
}

std::pair<std::int64_t, std::int64_t> WinFrontend::WindowGetPosition() {
  Window* w = window_;
  return w ? w->Pos() : std::pair<int, int>{0, 0};
}

std::pair<std::int64_t, std::int64_t> WinFrontend::WindowGetSize() {
  Window* w = window_;
  return w ? w->Size() : std::pair<int, int>{0, 0};
}

void WinFrontend::WindowSetPosition(std::int64_t x, std::int64_t y) {
  // The window takes int coordinates, so the values must fit into 32 bits; the same holds for
  // WindowSetSize.
  if (Window* w = window_)
    w->SetPos(static_cast<int>(x), static_cast<int>(y));
}

void WinFrontend::WindowSetSize(std::int64_t width, std::int64_t height) {
  if (Window* w = window_)
    w->SetSize(static_cast<int>(width), static_cast<int>(height));
}

void WinFrontend::WindowSetMinSize(std::int64_t width, std::int64_t height) {
  if (Window* w = window_)
    w->SetOwnMinSize(width, height);
}

void WinFrontend::WindowSetMaxSize(std::int64_t width, std::int64_t height) {
  if (Window* w = window_)
    w->SetOwnMaxSize(width, height);
}

void WinFrontend::WindowSetAlwaysOnTop(bool on_top) {
  if (Window* w = window_)
    w->SetAlwaysOnTop(on_top);
}

void WinFrontend::WindowSetTitle(const std::string& title) {
  if (Window* w = window_)
    SetWindowTextW(w->Handle(), base::win32::Widen(title).c_str());
}

void WinFrontend::WindowSetBackgroundColour(const options::RGBA& colour) {
  // The window's own background and the web view's are set together on the window's thread, with a
  // copy of the colour, as the caller's may be gone by then.
  Invoke([self = shared_from_this(), colour] {
    self->window_.load()->SetClassBackground(colour);
    bool transparent = self->frontendOptions_->Windows && self->frontendOptions_->Windows->WebviewIsTransparent;
    if (base::Status set = self->chromium_->SetBackgroundColour(colour, transparent); !set)
      self->logger_->FatalText(set.error().message());
  });
}

void WinFrontend::WindowSetSystemDefaultTheme() {
  if (Window* w = window_) {
    // The theme is stored before the update is posted, so the update finds the new value. The
    // posted function holds a plain pointer: the window must still exist when it runs. The dark
    // and light variants work alike.
    w->SetTheme(kThemeSystemDefault);
    Invoke([w] { w->UpdateTheme(); });
  }
}

void WinFrontend::WindowSetDarkTheme() {
  if (Window* w = window_) {
    w->SetTheme(kThemeDark);
    Invoke([w] { w->UpdateTheme(); });
  }
}

void WinFrontend::WindowSetLightTheme() {
  if (Window* w = window_) {
    w->SetTheme(kThemeLight);
    Invoke([w] { w->UpdateTheme(); });
  }
}

void WinFrontend::WindowReload() {
  ExecJS("runtime.WindowReload();");
}

void WinFrontend::WindowReloadApp() {
  // Loads the start URL even when the page has moved elsewhere, whereas WindowReload leaves the
  // reload to the page's runtime. The URL stands in a single-quoted string and must hold no quote.
  ExecJS("window.location.href = '" + startURL_ + "';");
}

void WinFrontend::WindowPrint() {
  ExecJS("window.print();");
}

void WinFrontend::MenuSetApplicationMenu(const std::shared_ptr<options::Menu>&) {
  // This application has no menu bar.
}

base::Result<std::vector<frontend::Screen>> WinFrontend::ScreenGetAll() {
  EnumState state;
  bool failed = false;
  // The call waits, and AddMonitor runs inside EnumDisplayMonitors, so both can use the local
  // variables by reference.
  InvokeSync([&] {
    state.mainWinHandle = window_.load()->Handle();
    HDC screen = GetDC(nullptr);
    failed = !EnumDisplayMonitors(screen, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&state));
    ReleaseDC(nullptr, screen);
  });
  ScreensResult result = CollectScreens(std::move(state.entries), failed);
  if (result.error)
    return base::Fail(*result.error);
  return result.screens;
}

base::Result<std::string> WinFrontend::ClipboardGetText() {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT))
    return base::Fail(LastError());
  TRY(OpenClipboardWithRetry());
  // The error text is taken before CloseClipboard, which may replace the error code. Every failure
  // between opening and closing must pass through here, or the clipboard would stay locked for
  // other programs.
  auto fail = [] {
    std::string error = LastError();
    CloseClipboard();
    return base::Fail(error);
  };
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data)
    return fail();
  const wchar_t* text = static_cast<const wchar_t*>(GlobalLock(data));
  if (!text)
    return fail();
  // Never beyond a mebi-unit, should the text have lost its terminator.
  std::wstring_view units(text, wcsnlen(text, 1 << 20));
  // Converted while the memory is locked, since it belongs to the clipboard and the pointer is not
  // valid afterwards. A text of 1,500,000 units comes back as its first 1,048,576.
  std::string result = base::win32::Narrow(units);
  GlobalUnlock(data);
  if (!CloseClipboard())
    return base::Fail(LastError());
  return result;
}

base::Status WinFrontend::ClipboardSetText(const std::string& text) {
  TRY(OpenClipboardWithRetry());
  // The error comes in as an argument, so it is read before the two calls below can change it.
  // `memory` is null until the block is allocated, and it is freed here only while the clipboard
  // has not accepted it.
  auto fail = [](std::string error, HGLOBAL memory) {
    if (memory)
      GlobalFree(memory);
    CloseClipboard();
    return base::Fail(error);
  };
  if (!EmptyClipboard())
    return fail(LastError(), nullptr);
  // lstrcpyW below stops at the first NUL, so the rest of such a text would be lost without
  // notice.
  if (text.find('\0') != std::string::npos)
    return fail("text holds a NUL character", nullptr);
  std::wstring units = base::win32::Widen(text);
  // Sized in bytes with the terminator: "abc" takes (3 + 1) * 2 = 8. SetClipboardData requires
  // movable memory.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (units.size() + 1) * sizeof(wchar_t));
  if (!memory)
    return fail(LastError(), nullptr);
  auto* copy = static_cast<wchar_t*>(GlobalLock(memory));
  if (!copy)
    return fail(LastError(), memory);
  lstrcpyW(copy, units.c_str());
  GlobalUnlock(memory);
  if (!SetClipboardData(CF_UNICODETEXT, memory))
    return fail(LastError(), memory);
  // The clipboard owns the memory now.
  if (!CloseClipboard())
    return base::Fail(LastError());
  return base::Ok();
}

// The system's default handler is tried first, then each fallback program with the address as its
// parameter, until one starts. The caller learns of a failure only through the log.
void WinFrontend::BrowserOpenURL(const std::string& url) {
  std::wstring address = base::win32::Widen(url);
  if (OpenWith(address, nullptr))
    return;
  for (const std::string& program : BrowserFallbacks()) {
    if (OpenWith(base::win32::Widen(program), address.c_str()))
      return;
  }
  logger_->ErrorText("Unable to open default system browser");
}

base::Result<std::string> WinFrontend::MessageDialog(const frontend::MessageDialogOptions& options) {
  // MessageBoxW reads up to the first NUL and would show a shortened text.
  if (options.Title.find('\0') != std::string::npos || options.Message.find('\0') != std::string::npos)
    return base::Fail("text holds a NUL character");
  std::wstring title = base::win32::Widen(options.Title);
  std::wstring message = base::win32::Widen(options.Message);
  UINT flags = MessageBoxFlags(options.Type, options.DefaultButton);
  int result = 0;
  InvokeSync([&] {
    HWND window = window_.load()->Handle();
    // Only a visible window becomes the owner; otherwise the box stands on its own. The caller's
    // thread waits until the user has answered.
    HWND owner = IsWindowVisible(window) ? window : nullptr;
    result = MessageBoxW(owner, message.c_str(), title.c_str(), flags);
  });
  return MessageBoxAnswer(result);
}

base::Result<std::string> WinFrontend::OpenDirectoryDialog(const frontend::OpenDialogOptions&) {
  return base::Fail(kFileDialogsUnavailable);
}
base::Result<std::string> WinFrontend::OpenFileDialog(const frontend::OpenDialogOptions&) {
  return base::Fail(kFileDialogsUnavailable);
}
base::Result<std::vector<std::string>> WinFrontend::OpenMultipleFilesDialog(const frontend::OpenDialogOptions&) {
  return base::Fail(kFileDialogsUnavailable);
}
base::Result<std::string> WinFrontend::SaveFileDialog(const frontend::SaveDialogOptions&) {
  return base::Fail(kFileDialogsUnavailable);
}

// The settings are copied into the function, so each frontend it makes gets its own. make_shared
// is needed because the class uses shared_from_this.
app::Host NewHost(HostSettings settings) {
  app::Host host;
  host.NewFrontend = [settings](const app::HostParts& parts) -> std::shared_ptr<frontend::Frontend> {
    return std::make_shared<WinFrontend>(parts, settings);
  };
  host.MakeDPIAware = []() -> base::Status {
    // Zero means failure, so the text always begins "exit status 0: 0 ", followed by the system's
    // error text. The call must come before the process creates its first window.
    BOOL result = SetProcessDPIAware();
    if (result == 0) {
      DWORD error = GetLastError();
      return base::Fail(fmt::format("exit status {}: {} {}", result, 0, base::win32::ErrorText(error)));
    }
    return base::Ok();
  };
  host.Preflight = [](const options::App& app) { return Preflight(app); };
  return host;
}

}  // namespace frelo::winhost
