// The main window and the host's Frontend on the system, with a web view double in place of the platform's: real
// windows (under wine, on the run's X display), real message boxes and the real clipboard. The tests run on the
// window's thread, so everything the host queues through `Invoke` has run when the call returns.
#include <windows.h>
#undef MessageBox

#include <gtest/gtest.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/win32.h"
#include "shell/app/app.h"
#include "shell/host/windows/frontend_windows.h"
#include "shell/host/windows/host.h"
#include "shell/host/windows/testing/box_answerer_windows.h"
#include "shell/host/windows/testing/fake_webview.h"
#include "shell/host/windows/testing/standin_state_windows.h"
#include "shell/testing/recording_logger.h"

namespace frelo::winhost {
namespace {

using State = options::WindowStartState;
using Record = testing::FakeWebView::Record;

class MainWindowWindowsTest : public ::testing::Test {
 protected:
  MainWindowWindowsTest() {
    app_.Title = "Velmo";
    app_.Width = 400, app_.Height = 650;
    app_.MinWidth = 400, app_.MinHeight = 650;
    app_.MaxWidth = 900, app_.MaxHeight = 900;
    app_.Logger = logger_;
    // The page is never asked for: the web view is a double.
    app_.AssetsHandler = [](assetserver::HttpResponseWriter&, const assetserver::HttpRequest&) {};
  }

  // Creates the application on this thread with the double for a web view, and runs the host up to its loop.
  void Start() {
    HostSettings settings;
    settings.new_web_view = [record = record_] { return std::make_unique<testing::FakeWebView>(record); };
    app::Host host = NewHost(std::move(settings));
    host.Preflight = nullptr;  // the runtime check has tests of its own
    auto application = app::CreateApp(&app_, host);
    ASSERT_TRUE(application) << application.error().message();
    application_ = std::move(*application);
    host_ = std::dynamic_pointer_cast<WinFrontend>(application_->frontend());
    ASSERT_TRUE(host_);
    ASSERT_TRUE(host_->Run(application_->ctx()));
    hwnd_ = host_->mainWindow()->Handle();
  }

  void TearDown() override {
    if (host_)
      host_->WindowClose();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  void CompleteNavigation() {
    ASSERT_TRUE(record_->events.navigation_completed);
    record_->events.navigation_completed();
  }

  // Whether a quit message waits in this thread's queue (taking it out).
  static bool QuitPosted() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT)
        return true;
      DispatchMessageW(&msg);
    }
    return false;
  }

  std::shared_ptr<frelo::testing::RecordingLogger> logger_ = std::make_shared<frelo::testing::RecordingLogger>();
  options::App app_;
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
  std::unique_ptr<app::Application> application_;
  std::shared_ptr<WinFrontend> host_;
  HWND hwnd_ = nullptr;
};

TEST_F(MainWindowWindowsTest, RunCreatesTheWindowHiddenAndEmbedsTheWebView) {
  Start();
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  wchar_t name[64] = {};
  GetClassNameW(hwnd_, name, 64);
  EXPECT_STREQ(name, L"freloWindow");
  wchar_t title[64] = {};
  GetWindowTextW(hwnd_, title, 64);
  EXPECT_STREQ(title, L"Velmo");
  LONG style = GetWindowLongW(hwnd_, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MAXIMIZEBOX);
  // Without Windows options the window has no extended style of its own.
  EXPECT_FALSE(GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  EXPECT_EQ(host_->WindowGetSize(), (std::pair<std::int64_t, std::int64_t>{400, 650}));

  EXPECT_EQ(record_->window, hwnd_);
  EXPECT_EQ(record_->start_url, "http://frelo.localhost/");
  // Created, fitted to the window, then given the options' background (opaque white by default). Centring the
  // window before the web view exists tells it of the move as well; that is left out here.
  std::vector<std::string> calls = record_->calls;
  std::erase(calls, "Moved");
  EXPECT_EQ(calls, (std::vector<std::string>{"Setup", "Resize", "Background"}));
  EXPECT_EQ(record_->background, (options::RGBA{255, 255, 255, 255}));
  EXPECT_FALSE(host_->hasStarted());
}

TEST_F(MainWindowWindowsTest, WindowsOptionsGiveClassStylesAndPowerHooks) {
  app_.DisableResize = true;
  app_.AlwaysOnTop = true;
  app_.Windows = std::make_shared<options::WindowsOptions>();
  app_.Windows->WindowClassName = "velmoTestWindow";
  int suspended = 0, resumed = 0;
  app_.Windows->OnSuspend = [&] { ++suspended; };
  app_.Windows->OnResume = [&] { ++resumed; };
  Start();
  LONG style = GetWindowLongW(hwnd_, GWL_STYLE);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  LONG ex_style = GetWindowLongW(hwnd_, GWL_EXSTYLE);
  EXPECT_TRUE(ex_style & WS_EX_APPWINDOW);
  EXPECT_TRUE(ex_style & WS_EX_TOPMOST);
  wchar_t name[64] = {};
  GetClassNameW(hwnd_, name, 64);
  EXPECT_STREQ(name, L"velmoTestWindow");

  SendMessageW(hwnd_, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  EXPECT_EQ(suspended, 1);
  EXPECT_EQ(resumed, 0);
  SendMessageW(hwnd_, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  EXPECT_EQ(resumed, 1);
  // Other power events call neither.
  SendMessageW(hwnd_, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
  EXPECT_EQ(suspended, 1);
  EXPECT_EQ(resumed, 1);
}

TEST_F(MainWindowWindowsTest, FirstNavigationShowsTheWindowInItsStartState) {
  struct Case {
    const char* name;
    State state;
    bool visible, zoomed, iconic;
  } cases[] = {
      {"normal", State::kNormal, true, false, false},
      {"maximised", State::kMaximised, true, true, false},
      {"minimised", State::kMinimised, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    record_ = std::make_shared<Record>();
    app_.WindowStartState = c.state;
    Start();
    EXPECT_FALSE(IsWindowVisible(hwnd_));
    CompleteNavigation();
    EXPECT_TRUE(host_->hasStarted());
    EXPECT_EQ(IsWindowVisible(hwnd_) != 0, c.visible);
    EXPECT_EQ(IsZoomed(hwnd_) != 0, c.zoomed);
    EXPECT_EQ(IsIconic(hwnd_) != 0, c.iconic);
    // The web view was hidden and shown once, after it had been set up.
    std::vector<std::string> calls = record_->calls;
    auto invisible = std::find(calls.begin(), calls.end(), "Invisible");
    ASSERT_NE(invisible, calls.end());
    ASSERT_NE(invisible + 1, calls.end());
    EXPECT_EQ(*(invisible + 1), "Visible");
  }
}

TEST_F(MainWindowWindowsTest, MaximiseBeforeTheFirstNavigationOnlyChangesTheStartState) {
  Start();
  host_->WindowMaximise();
  EXPECT_EQ(app_.WindowStartState, State::kMaximised);
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  EXPECT_FALSE(IsZoomed(hwnd_));
  CompleteNavigation();
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_TRUE(IsZoomed(hwnd_));
  EXPECT_TRUE(host_->WindowIsMaximised());
  EXPECT_FALSE(host_->WindowIsNormal());

  // A later navigation (a reload) neither shows the window again nor flips the web view.
  host_->WindowHide();
  size_t flips = std::count(record_->calls.begin(), record_->calls.end(), "Invisible");
  CompleteNavigation();
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  EXPECT_EQ(std::count(record_->calls.begin(), record_->calls.end(), "Invisible"), flips);
}

TEST_F(MainWindowWindowsTest, AfterTheFirstNavigationANotResizableWindowIsNotMaximised) {
  app_.DisableResize = true;
  Start();
  CompleteNavigation();
  host_->WindowMaximise();
  EXPECT_FALSE(IsZoomed(hwnd_));
  host_->WindowMinimise();
  EXPECT_TRUE(IsIconic(hwnd_));
  host_->WindowUnminimise();
  EXPECT_FALSE(IsIconic(hwnd_));
}

TEST_F(MainWindowWindowsTest, StartHiddenWindowIsShownByWindowShowInItsStartState) {
  app_.StartHidden = true;
  app_.WindowStartState = State::kMinimised;
  Start();
  CompleteNavigation();
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  // Showing a window that started minimised makes it visible rather than minimising it.
  host_->WindowShow();
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_FALSE(IsIconic(hwnd_));
  EXPECT_TRUE(host_->mainWindow()->hasBeenShown());

  // Once shown, showing restores a minimised window.
  ShowWindow(hwnd_, SW_MINIMIZE);
  host_->WindowShow();
  EXPECT_FALSE(IsIconic(hwnd_));
}

// A minimised start's hook hides the window, from a task of its own, and may do so before the page has first
// loaded: the first completed navigation then leaves it hidden, until something shows it.
TEST_F(MainWindowWindowsTest, WindowHiddenBeforeTheFirstNavigationStaysHidden) {
  Start();
  // Messages the hide sends to the window's thread are answered meanwhile.
  std::atomic<bool> hidden{false};
  std::thread hide([&] {
    host_->WindowHide();
    hidden = true;
  });
  while (!hidden) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&msg);
    Sleep(10);
  }
  hide.join();
  CompleteNavigation();
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  EXPECT_FALSE(host_->mainWindow()->hasBeenShown());
  host_->WindowShow();
  EXPECT_TRUE(IsWindowVisible(hwnd_));
}

TEST_F(MainWindowWindowsTest, CloseButtonHidesTheWindowWhenAskedTo) {
  app_.HideWindowOnClose = true;
  Start();
  CompleteNavigation();
  ASSERT_TRUE(IsWindowVisible(hwnd_));
  SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(hwnd_));
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  EXPECT_FALSE(QuitPosted());
}

TEST_F(MainWindowWindowsTest, CloseButtonQuitsUnlessOnBeforeCloseSaysNo) {
  bool keep_open = true;
  int asked = 0;
  app_.OnBeforeClose = [&](const base::Context&) {
    ++asked;
    return keep_open;
  };
  Start();
  CompleteNavigation();
  SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_FALSE(QuitPosted());

  keep_open = false;
  SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(IsWindow(hwnd_));  // the close button never destroys the window itself
  EXPECT_TRUE(QuitPosted());
}

TEST_F(MainWindowWindowsTest, FullScreenAndBackPutsTheOwnLimitsBack) {
  Start();
  CompleteNavigation();
  host_->WindowSetMinSize(500, 700);
  // The window grows to its new minimum.
  EXPECT_EQ(host_->WindowGetSize(), (std::pair<std::int64_t, std::int64_t>{500, 700}));

  host_->WindowFullscreen();
  EXPECT_TRUE(host_->WindowIsFullscreen());
  EXPECT_TRUE(host_->mainWindow()->IsFullscreen());
  EXPECT_EQ(host_->mainWindow()->Limits(), toolkit::SizeLimits{});
  // Restoring does nothing in full screen.
  host_->WindowUnmaximise();
  EXPECT_TRUE(host_->WindowIsFullscreen());
  EXPECT_FALSE(host_->WindowIsNormal());

  host_->WindowUnfullscreen();
  EXPECT_FALSE(host_->WindowIsFullscreen());
  EXPECT_EQ(host_->mainWindow()->Limits(), (toolkit::SizeLimits{500, 700, 900, 900}));
  EXPECT_EQ(host_->WindowGetSize(), (std::pair<std::int64_t, std::int64_t>{500, 700}));
  EXPECT_TRUE(host_->WindowIsNormal());
}

TEST_F(MainWindowWindowsTest, FramelessFullScreenTellsThePage) {
  app_.Frameless = true;
  Start();
  CompleteNavigation();
  ASSERT_FALSE(record_->scripts.empty());
  EXPECT_EQ(record_->scripts.back(), "window.frelo.flags.enableResize = true;");
  // The client area covers the whole window, one pixel more at the bottom, which the web view keeps clear of.
  host_->WindowSetSize(500, 700);
  EXPECT_EQ(record_->padding, (Padding{0, 0, 0, 1}));
  host_->WindowFullscreen();
  EXPECT_EQ(record_->scripts.back(), "window.frelo.flags.enableResize = false;");
  EXPECT_EQ(record_->padding, Padding{});
  host_->WindowUnfullscreen();
  EXPECT_EQ(record_->scripts.back(), "window.frelo.flags.enableResize = true;");
  EXPECT_EQ(record_->padding, (Padding{0, 0, 0, 1}));
  host_->WindowReloadApp();
  EXPECT_EQ(record_->scripts.back(), "window.location.href = 'http://frelo.localhost/';");
}

TEST_F(MainWindowWindowsTest, SizeEventsResizeTheWebViewAtOnce) {
  Start();
  CompleteNavigation();
  auto resizes = [this] { return std::count(record_->calls.begin(), record_->calls.end(), "Resize"); };
  auto before = resizes();
  host_->WindowSetSize(500, 700);
  EXPECT_GT(resizes(), before);
}

TEST_F(MainWindowWindowsTest, WithAQuietPeriodABurstOfSizeEventsResizesTheWebViewOnceAfterIt) {
  app_.Windows = std::make_shared<options::WindowsOptions>();
  // Far longer than the burst takes, however loaded the machine.
  app_.Windows->ResizeDebounceMS = 500;
  Start();
  CompleteNavigation();
  auto resizes = [this] { return std::count(record_->calls.begin(), record_->calls.end(), "Resize"); };
  auto before = resizes();
  for (int width : {500, 600, 700})
    host_->WindowSetSize(width, 700);
  EXPECT_EQ(resizes(), before);
  // The resize comes to this thread's message loop once the burst has been quiet.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (resizes() == before && std::chrono::steady_clock::now() < deadline) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&msg);
  }
  EXPECT_EQ(resizes(), before + 1);
}

TEST_F(MainWindowWindowsTest, ClipboardTextRoundTrips) {
  Start();
  const std::string text = "Velmo \xE2\x9C\x93 caf\xC3\xA9";
  ASSERT_TRUE(host_->ClipboardSetText(text));
  auto read = host_->ClipboardGetText();
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, text);
  EXPECT_FALSE(host_->ClipboardSetText(std::string("a\0b", 3)));
}

TEST_F(MainWindowWindowsTest, ScreensDescribeTheDisplay) {
  Start();
  auto screens = host_->ScreenGetAll();
  ASSERT_TRUE(screens) << screens.error().message();
  ASSERT_FALSE(screens->empty());
  const frontend::Screen& s = screens->front();
  EXPECT_TRUE(s.IsPrimary);
  EXPECT_TRUE(s.IsCurrent);
  EXPECT_GT(s.Width, 0);
  EXPECT_EQ(s.PhysicalSize.Width, s.Width);
  EXPECT_GT(s.Size.Width, 0);
}

TEST_F(MainWindowWindowsTest, QuestionWithNoAsDefaultAnswersThePressedButton) {
  Start();
  frontend::MessageDialogOptions question;
  question.Type = "question";
  question.Title = "Velmo";
  question.Message = "Sign out?";
  question.DefaultButton = " No ";
  testing::BoxAnswerer answerer({IDNO});
  auto answer = host_->MessageDialog(question);
  std::vector<testing::SeenBox> boxes = answerer.Finish();
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, "No");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Velmo");
  EXPECT_EQ(boxes[0].text, "Sign out?");
}

constexpr wchar_t kSecondStartIdVariable[] = L"VELMO_MAINWINDOW_SECOND_START_ID";

TEST_F(MainWindowWindowsTest, SecondStartHandsItsArgumentsToTheFirstAndEnds) {
  const std::string id = "mainwindow-test-" + std::to_string(GetCurrentProcessId());
  std::promise<options::SecondInstanceData> handed_over;
  app_.SingleInstanceLock = std::make_shared<options::SingleInstanceLock>();
  app_.SingleInstanceLock->UniqueId = id;
  app_.SingleInstanceLock->OnSecondInstanceLaunch = [&](const options::SecondInstanceData& data) {
    handed_over.set_value(data);
  };
  Start();

  // This test program, running only the second start below.
  wchar_t program[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
  std::wstring command = std::wstring(L"\"") + program +
                         L"\" --gtest_also_run_disabled_tests --gtest_filter=MainWindowSecondStart.DISABLED_Run "
                         L"--second-start-marker";
  ASSERT_TRUE(SetEnvironmentVariableW(kSecondStartIdVariable, base::win32::Widen(id).c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(
      CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  SetEnvironmentVariableW(kSecondStartIdVariable, nullptr);
  base::win32::Handle process_handle(process.hProcess);
  base::win32::Handle thread_handle(process.hThread);

  // The hand-over reaches this thread's message loop: run it until the second start has ended.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT && std::chrono::steady_clock::now() < deadline) {
    MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 100, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&msg);
  }
  DWORD exit_code = 1234;
  ASSERT_TRUE(GetExitCodeProcess(process.hProcess, &exit_code));
  EXPECT_EQ(exit_code, 0u);

  std::future<options::SecondInstanceData> data = handed_over.get_future();
  ASSERT_EQ(data.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  std::vector<std::string> args = data.get().Args;
  EXPECT_NE(std::find(args.begin(), args.end(), "--second-start-marker"), args.end());
}

// The second start of the test above, run in a process of its own: its Run ends the process with status 0 before
// any window exists.
TEST(MainWindowSecondStart, DISABLED_Run) {
  wchar_t id[128] = {};
  ASSERT_GT(GetEnvironmentVariableW(kSecondStartIdVariable, id, 128), 0u);
  options::App app;
  app.AssetsHandler = [](assetserver::HttpResponseWriter&, const assetserver::HttpRequest&) {};
  app.SingleInstanceLock = std::make_shared<options::SingleInstanceLock>();
  app.SingleInstanceLock->UniqueId = base::win32::Narrow(id);
  app::Host host = NewHost();
  host.Preflight = nullptr;
  auto application = app::CreateApp(&app, host);
  ASSERT_TRUE(application);
  (void)(*application)->frontend()->Run((*application)->ctx());
  std::exit(3);  // not handed over
}

TEST(MainWindowWebViewTest, AWebViewThatCannotBeCreatedEndsTheProcess) {
  EXPECT_EXIT(
      {
        // The host says why on standard output; the death test reads standard error.
        _dup2(_fileno(stderr), _fileno(stdout));
        // The program's own web view, which cannot create its environment: without a browser to drive, the
        // stand-in runtime fails as a missing runtime does.
        SetEnvironmentVariableW(testing::kDevToolsVariable, nullptr);
        options::App app;
        app.AssetsHandler = [](assetserver::HttpResponseWriter&, const assetserver::HttpRequest&) {};
        app::Host host = NewHost();
        host.Preflight = nullptr;
        auto application = app::CreateApp(&app, host);
        if (application)
          (void)(*application)->frontend()->Run((*application)->ctx());
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "\\[WebView2 Error\\] error calling Webview2Loader: .*\nStack trace:");
}

}  // namespace
}  // namespace frelo::winhost
