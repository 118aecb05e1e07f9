#include "shell/host/windows/toolkit_windows.h"

#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace frelo::winhost::toolkit {
namespace {

constexpr wchar_t kClass[] = L"VelmoToolkitTestWindow";

// A form that stands for a monitor of another DPI, so that the scaling runs through the real window calls at
// every DPI although wine runs at the screen's (96).
class ScaledForm : public Form {
 public:
  explicit ScaledForm(int dpi) : dpi_(dpi) {}
  std::pair<int, int> GetWindowDPI() const override {
    return dpi_ == 0 ? Form::GetWindowDPI() : std::pair<int, int>{dpi_, dpi_};
  }

 private:
  int dpi_;
};

// Ends the calling thread's message loop with exit code 1 if it is still running after a generous bound, so that
// a function that never runs fails the test instead of hanging it.
class LoopWatchdog {
 public:
  LoopWatchdog() : thread_id_(GetCurrentThreadId()) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, std::chrono::seconds(60), [this] { return disarmed_; }))
        PostThreadMessageW(thread_id_, WM_QUIT, 1, 0);
    });
  }
  ~LoopWatchdog() {
    {
      std::lock_guard lock(mu_);
      disarmed_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  DWORD thread_id_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool disarmed_ = false;
  std::thread thread_;
};

RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

std::pair<int, int> PhysicalSize(HWND window) {
  RECT rect = WindowRect(window);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

RECT WorkArea(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

bool operator==(const RECT& a, const RECT& b) {
  return EqualRect(&a, &b) != FALSE;
}

TEST(ToolkitWindowsTest, ClassIsRegisteredOnceForManyWindows) {
  // A second registration of the same class would be refused by the system, which stops the process.
  Form first;
  Form second;
  first.Create(L"VelmoToolkitTestOnce", 0, WS_OVERLAPPEDWINDOW);
  second.Create(L"VelmoToolkitTestOnce", 0, WS_OVERLAPPEDWINDOW);
  RegClassOnlyOnce(L"VelmoToolkitTestOnce");
  Form third;
  third.SetHandle(CreateWindow(L"VelmoToolkitTestOnce", nullptr, 0, WS_OVERLAPPEDWINDOW));
  RegMsgHandler(&third);

  EXPECT_NE(first.Handle(), second.Handle());
  EXPECT_EQ(GetMsgHandler(first.Handle()), &first);
  EXPECT_EQ(GetMsgHandler(third.Handle()), &third);
  EXPECT_TRUE(first.IsForm());
  // Created hidden, at the system's default place, with no title.
  EXPECT_FALSE(first.Visible());
  EXPECT_EQ(GetWindowTextLengthW(first.Handle()), 0);
  for (Form* form : {&first, &second, &third}) {
    HWND window = form->Handle();
    form->Close();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetMsgHandler(window), nullptr);
  }
}

TEST(ToolkitWindowsTest, InvokeFromSeveralThreadsRunsOnTheWindowThreadInEachThreadsOrder) {
  Form form;
  form.Create(kClass, 0, WS_OVERLAPPEDWINDOW);
  const DWORD window_thread = GetCurrentThreadId();

  // On the window's thread a function runs before Invoke returns.
  EXPECT_FALSE(form.InvokeRequired());
  bool ran_at_once = false;
  form.Invoke([&] { ran_at_once = true; });
  EXPECT_TRUE(ran_at_once);

  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::vector<std::vector<int>> ran(kThreads);  // written on the window's thread only
  int count = 0;
  bool off_thread = false;
  bool nested_ran_at_once = false;
  std::atomic<bool> required_elsewhere = true;
  std::vector<std::thread> threads;
  LoopWatchdog watchdog;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (!form.InvokeRequired())
        required_elsewhere = false;
      for (int i = 0; i < kPerThread; ++i) {
        form.Invoke([&, t, i] {
          if (GetCurrentThreadId() != window_thread)
            off_thread = true;
          if (t == 0 && i == 0) {
            // A queued function that queues again is on the window's thread: the inner one runs at once.
            bool inner = false;
            form.Invoke([&] { inner = true; });
            nested_ran_at_once = inner;
          }
          ran[t].push_back(i);
          if (++count == kThreads * kPerThread)
            Exit();
        });
      }
    });
  }
  int code = RunMainLoop();
  for (auto& thread : threads)
    thread.join();

  ASSERT_EQ(code, 0) << "the queued functions did not all run; " << count << " did";
  EXPECT_TRUE(required_elsewhere);
  EXPECT_FALSE(off_thread);
  EXPECT_TRUE(nested_ran_at_once);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(ran[t].size(), std::size_t{kPerThread});
    for (int i = 0; i < kPerThread; ++i)
      ASSERT_EQ(ran[t][i], i);
  }
  form.Close();
}

TEST(ToolkitWindowsTest, FirstInvokeMessageRunsAWholeBurst) {
  Form form;
  form.Create(kClass, 0, WS_OVERLAPPEDWINDOW);
  std::vector<int> ran;
  std::thread([&] {
    for (int i = 0; i < 10; ++i)
      form.Invoke([&ran, i] { ran.push_back(i); });
  }).join();
  EXPECT_TRUE(ran.empty());

  // Ten invoke messages are waiting; the first runs all ten functions, the others find the queue empty.
  int messages = 0;
  MSG message;
  while (PeekMessageW(&message, form.Handle(), InvokeMessage(), InvokeMessage(), PM_REMOVE)) {
    DispatchMessageW(&message);
    if (++messages == 1) {
      EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
  }
  EXPECT_EQ(messages, 10);
  EXPECT_EQ(ran.size(), 10u);

  // InvokeSync from another thread returns after the function ran on the window's thread.
  DWORD ran_on = 0;  // written and read on the window's thread
  std::atomic<bool> returned_after_run = false;
  std::thread caller([&] {
    form.InvokeSync([&] { ran_on = GetCurrentThreadId(); });
    returned_after_run = ran_on != 0;
  });
  {
    LoopWatchdog watchdog;
    while (ran_on == 0 && GetMessageW(&message, nullptr, 0, 0) > 0)
      DispatchMessageW(&message);
  }
  caller.join();
  EXPECT_TRUE(returned_after_run);
  EXPECT_EQ(ran_on, GetCurrentThreadId());
  form.Close();
}

// A form that records the calls of its own procedure and of its pre-translation, in order with its slots.
class RecordingForm : public ScaledForm {
 public:
  RecordingForm() : ScaledForm(0) {}
  LRESULT WndProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == watched_)
      log.push_back("proc");
    return Form::WndProc(message, wparam, lparam);
  }
  bool PreTranslateMessage(MSG* message) override {
    pretranslated.push_back(*message);
    return message->message == WM_KEYDOWN;
  }
  void Watch(UINT message) {
    watched_ = message;
    log.clear();
  }

  std::vector<std::string> log;
  std::vector<MSG> pretranslated;

 private:
  UINT watched_ = 0;
};

// A child control that records every message its own procedure gets.
class RecordingControl : public ControlBase {
 public:
  LRESULT WndProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    messages.push_back({message, wparam});
    return ControlBase::WndProc(message, wparam, lparam);
  }
  std::vector<std::pair<UINT, WPARAM>> messages;

  bool Got(UINT message) const {
    for (const auto& m : messages) {
      if (m.first == message)
        return true;
    }
    return false;
  }
};

// A WM_DROPFILES record as the shell hands one over, for two files.
HDROP MakeDrop(const std::wstring& files) {
  SIZE_T size = sizeof(DROPFILES) + (files.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), files.c_str(), (files.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

TEST(ToolkitWindowsTest, MessageReachesTheControlWhoseHandleItIs) {
  RecordingForm a;
  RecordingForm b;
  a.Create(kClass, 0, WS_OVERLAPPEDWINDOW);
  b.Create(kClass, 0, WS_OVERLAPPEDWINDOW);
  RecordingControl child;
  child.SetParent(&a);
  child.Create(L"VelmoToolkitTestChild", 0, WS_CHILD | WS_VISIBLE);
  EXPECT_FALSE(child.IsForm());

  struct Fired {
    Controller* sender;
    EventSlot slot;
    EventData data;
  };
  std::vector<Fired> fired;
  for (ControlBase* control : std::initializer_list<ControlBase*>{&a, &b, &child}) {
    for (std::size_t s = 0; s < kEventSlotCount; ++s) {
      auto slot = static_cast<EventSlot>(s);
      control->Slot(slot).Bind([&fired, slot, &b](const Event& event) {
        fired.push_back({event.Sender, slot, event.Data});
        if (event.Sender == &b)
          b.log.push_back("slot");
      });
    }
  }

  struct Case {
    const char* name;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    EventSlot slot;
  };
  std::wstring dropped = L"C:\\a.txt";
  dropped.push_back(L'\0');
  dropped += L"C:\\\u00e9.png";
  dropped.push_back(L'\0');
  const Case cases[] = {
      {"size", WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200), EventSlot::kSize},
      {"set focus", WM_SETFOCUS, 0, 0, EventSlot::kSetFocus},
      {"kill focus", WM_KILLFOCUS, 0, 0, EventSlot::kKillFocus},
      {"paint", WM_PAINT, 0, 0, EventSlot::kPaint},
      {"close", WM_CLOSE, 0, 0, EventSlot::kClose},
      {"key up", WM_KEYUP, VK_F5, 0x003F0001, EventSlot::kKeyUp},
      {"mouse move", WM_MOUSEMOVE, 0, MAKELPARAM(-3, 12), EventSlot::kMouseMove},
      {"left down", WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6), EventSlot::kLBDown},
      {"left up", WM_LBUTTONUP, 0, MAKELPARAM(5, 6), EventSlot::kLBUp},
      {"left double", WM_LBUTTONDBLCLK, MK_LBUTTON, 0, EventSlot::kLBDbl},
      {"middle down", WM_MBUTTONDOWN, MK_MBUTTON, 0, EventSlot::kMBDown},
      {"middle up", WM_MBUTTONUP, 0, 0, EventSlot::kMBUp},
      {"right down", WM_RBUTTONDOWN, MK_RBUTTON, 0, EventSlot::kRBDown},
      {"right up", WM_RBUTTONUP, 0, 0, EventSlot::kRBUp},
      {"right double", WM_RBUTTONDBLCLK, MK_RBUTTON, 0, EventSlot::kRBDbl},
      {"drop", WM_DROPFILES, 0, 0, EventSlot::kDropFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fired.clear();
    b.Watch(c.message);
    WPARAM wparam = c.message == WM_DROPFILES ? reinterpret_cast<WPARAM>(MakeDrop(dropped)) : c.wparam;
    SendMessageW(b.Handle(), c.message, wparam, c.lparam);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].sender, &b);
    EXPECT_EQ(fired[0].slot, c.slot);
    // The form's own procedure answers first, then the slot fires.
    EXPECT_EQ(b.log, (std::vector<std::string>{"proc", "slot"}));
    const EventData& data = fired[0].data;
    switch (c.message) {
      case WM_SIZE: {
        const auto& size = std::get<SizeEventData>(data);
        EXPECT_EQ(size.Type, SIZE_RESTORED);
        EXPECT_EQ(size.X, 300);
        EXPECT_EQ(size.Y, 200);
        break;
      }
      case WM_KEYUP:
        EXPECT_EQ(std::get<KeyUpEventData>(data).VKey, static_cast<std::uint32_t>(VK_F5));
        EXPECT_EQ(std::get<KeyUpEventData>(data).Code, 0x003F0001u);
        break;
      case WM_MOUSEMOVE:
        EXPECT_EQ(std::get<MouseEventData>(data).X, -3);
        EXPECT_EQ(std::get<MouseEventData>(data).Y, 12);
        break;
      case WM_LBUTTONDOWN:
        EXPECT_EQ(std::get<MouseEventData>(data).Button, static_cast<std::uint32_t>(MK_LBUTTON));
        break;
      case WM_DROPFILES:
        EXPECT_EQ(std::get<DropFilesEventData>(data).Files,
                  (std::vector<std::string>{"C:\\a.txt", "C:\\\xc3\xa9.png"}));
        break;
      case WM_SETFOCUS:
      case WM_CLOSE:
        EXPECT_TRUE(std::holds_alternative<std::monostate>(data));
        break;
      default:
        break;
    }
  }
  // The close button's message did not destroy the form: its onClose handler decides.
  EXPECT_TRUE(IsWindow(b.Handle()));

  // A control's command and notification reach the child's own procedure through its parent, and fire no slot.
  fired.clear();
  SendMessageW(a.Handle(), WM_COMMAND, MAKEWPARAM(7, BN_CLICKED), reinterpret_cast<LPARAM>(child.Handle()));
  NMHDR header{child.Handle(), 7, NM_CLICK};
  SendMessageW(a.Handle(), WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&header));
  EXPECT_TRUE(fired.empty());
  EXPECT_TRUE(child.Got(WM_COMMAND));
  EXPECT_TRUE(child.Got(WM_NOTIFY));

  // The message loop offers key and mouse messages to the target, then to its parent, which may take them.
  child.messages.clear();
  PostMessageW(child.Handle(), WM_KEYDOWN, 'A', 0);
  PostMessageW(child.Handle(), WM_KEYUP, 'A', 0xC0000001);
  Exit();
  {
    LoopWatchdog watchdog;
    EXPECT_EQ(RunMainLoop(), 0);
  }
  std::vector<UINT> keys;
  for (const MSG& message : a.pretranslated) {
    if (message.message == WM_KEYDOWN || message.message == WM_KEYUP) {
      EXPECT_EQ(message.hwnd, child.Handle());
      keys.push_back(message.message);
    }
  }
  EXPECT_EQ(keys, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
  EXPECT_FALSE(child.Got(WM_KEYDOWN));  // taken by the parent
  EXPECT_TRUE(child.Got(WM_KEYUP));     // not taken: dispatched
  int key_ups = 0;
  for (const Fired& f : fired) {
    if (f.slot == EventSlot::kKeyUp) {
      EXPECT_EQ(f.sender, &child);
      ++key_ups;
    }
  }
  EXPECT_EQ(key_ups, 1);

  // Out of the handle map, a window's messages go to the default procedure: no slot fires, and the close message
  // destroys it.
  fired.clear();
  HWND window = b.Handle();
  UnRegMsgHandler(window);
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1, 1));
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(fired.empty());
  EXPECT_FALSE(IsWindow(window));

  child.Close();
  a.Close();
}

TEST(ToolkitWindowsTest, SizesScaleWithTheDpiAndKeepToTheLimits) {
  const auto [screen_dpi, screen_dpi_y] = [] {
    HDC screen = GetDC(nullptr);
    std::pair<int, int> dpi{GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY)};
    ReleaseDC(nullptr, screen);
    return dpi;
  }();
  {
    Form real;
    real.Create(kClass, 0, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(real.GetWindowDPI(), (std::pair<int, int>{screen_dpi, screen_dpi_y}));
    real.Close();
  }

  // The sizes of the no-limits case stay within the screen of the test run (1280 x 1024): without a maximum of
  // its own a window is kept within the screen's tracking size.
  struct Case {
    int dpi;  // 0: the window's own
    std::pair<int, int> logical;
    std::pair<int, int> physical;
    std::pair<int, int> read_back;
  };
  const Case cases[] = {
      {0,
       {400, 650},
       {static_cast<int>(ToPhysical(400, screen_dpi)), static_cast<int>(ToPhysical(650, screen_dpi_y))},
       {400, 650}},
      {96, {400, 650}, {400, 650}, {400, 650}},
      {120, {400, 650}, {500, 812}, {400, 649}},
      {144, {400, 650}, {600, 975}, {400, 650}},
      {192, {400, 500}, {800, 1000}, {400, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "DPI " << c.dpi);
    ScaledForm form(c.dpi);
    form.Create(kClass, 0, WS_OVERLAPPEDWINDOW);
    form.SetPos(20, 30);
    const auto corner = form.Pos();

    // No limits: exactly the size asked for, at the same place.
    form.SetSize(c.logical.first, c.logical.second);
    EXPECT_EQ(PhysicalSize(form.Handle()), c.physical);
    EXPECT_EQ(form.Size(), c.read_back);
    EXPECT_EQ(form.Pos(), corner);

    // A minimum grows a smaller window at once, keeping its place; the limits answer WM_GETMINMAXINFO.
    form.SetMaxSize(900, 900);
    form.SetMinSize(500, 700);
    EXPECT_EQ(form.Size(), (std::pair<int, int>{500, 700}));
    EXPECT_EQ(form.Pos(), corner);
    const auto [dpi_x, dpi_y] = form.GetWindowDPI();
    MINMAXINFO info{};
    SendMessageW(form.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, ToPhysical(500, dpi_x));
    EXPECT_EQ(info.ptMinTrackSize.y, ToPhysical(700, dpi_y));
    EXPECT_EQ(info.ptMaxTrackSize.x, ToPhysical(900, dpi_x));
    EXPECT_EQ(info.ptMaxTrackSize.y, ToPhysical(900, dpi_y));

    // A size below the minimum is clamped to it.
    form.SetSize(400, 650);
    EXPECT_EQ(form.Size(), (std::pair<int, int>{500, 700}));

    // A maximum below the minimum lowers it, and shrinks the window.
    form.SetMaxSize(300, 300);
    EXPECT_EQ(form.Limits(), (SizeLimits{300, 300, 300, 300}));
    EXPECT_EQ(form.Size(), (std::pair<int, int>{300, 300}));
    EXPECT_EQ(PhysicalSize(form.Handle()), (std::pair<int, int>{static_cast<int>(ToPhysical(300, dpi_x)),
                                                                static_cast<int>(ToPhysical(300, dpi_y))}));
    form.Close();
  }
}

TEST(ToolkitWindowsTest, PositionsAndCentring) {
  Form form;
  form.Create(kClass, 0, WS_OVERLAPPEDWINDOW);
  form.SetSize(400, 650);
  RECT work = WorkArea(form.Handle());

  // A position set is relative to the work area; one read back is in screen pixels.
  form.SetPos(0, 0);
  EXPECT_EQ(form.Pos(), (std::pair<int, int>{work.left, work.top}));
  form.SetPos(15, 25);
  EXPECT_EQ(form.Pos(), (std::pair<int, int>{work.left + 15, work.top + 25}));

  form.Center();
  auto [width, height] = PhysicalSize(form.Handle());
  EXPECT_EQ(form.Pos(), (std::pair<int, int>{work.left + (work.right - work.left) / 2 - width / 2,
                                             work.top + (work.bottom - work.top) / 2 - height / 2}));
  EXPECT_EQ(PhysicalSize(form.Handle()), (std::pair<int, int>{width, height}));

  // A child control's position is in its parent's client coordinates.
  ControlBase child;
  child.SetParent(&form);
  child.Create(L"VelmoToolkitTestChild", 0, WS_CHILD | WS_VISIBLE);
  MoveWindow(child.Handle(), 10, 20, 50, 50, TRUE);
  EXPECT_EQ(child.Pos(), (std::pair<int, int>{10, 20}));
  child.Close();
  form.Close();
}

TEST(ToolkitWindowsTest, FullscreenAndBackRestoresStyleAndPlacement) {
  enum class Start { kNormal, kMaximised };
  for (Start start : {Start::kNormal, Start::kMaximised}) {
    SCOPED_TRACE(start == Start::kNormal ? "normal" : "maximised");
    Form form;
    form.Create(kClass, WS_EX_CONTROLPARENT | WS_EX_APPWINDOW | WS_EX_DLGMODALFRAME, WS_OVERLAPPEDWINDOW);
    form.SetSize(400, 650);
    form.SetPos(30, 40);
    form.SetMinSize(300, 300);
    form.SetMaxSize(900, 900);
    form.Show();
    if (start == Start::kMaximised)
      form.Maximise();
    const auto style = GetWindowLongW(form.Handle(), GWL_STYLE);
    const auto ex_style = GetWindowLongW(form.Handle(), GWL_EXSTYLE);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    ASSERT_TRUE(GetWindowPlacement(form.Handle(), &placement));
    const RECT rect = WindowRect(form.Handle());
    const SizeLimits limits = form.Limits();

    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(form.Handle(), MONITOR_DEFAULTTOPRIMARY), &monitor));
    // Twice: the second switch must not take the full-screen style and placement for the ones to go back to.
    for (int i = 0; i < 2; ++i) {
      form.Fullscreen();
      EXPECT_TRUE(form.IsFullscreen());
      auto full_style = static_cast<DWORD>(GetWindowLongW(form.Handle(), GWL_STYLE));
      EXPECT_EQ(full_style & (WS_POPUP | WS_VISIBLE), static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
      EXPECT_EQ(full_style & WS_THICKFRAME, 0u);
      EXPECT_EQ(full_style & WS_SYSMENU, 0u);
      EXPECT_EQ(GetWindowLongW(form.Handle(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
      EXPECT_TRUE(WindowRect(form.Handle()) == monitor.rcMonitor);
    }
    form.UnFullscreen();
    EXPECT_FALSE(form.IsFullscreen());
    EXPECT_EQ(GetWindowLongW(form.Handle(), GWL_STYLE), style);
    EXPECT_EQ(GetWindowLongW(form.Handle(), GWL_EXSTYLE), ex_style);
    WINDOWPLACEMENT after{};
    after.length = sizeof(after);
    ASSERT_TRUE(GetWindowPlacement(form.Handle(), &after));
    EXPECT_EQ(after.showCmd, placement.showCmd);
    EXPECT_TRUE(after.rcNormalPosition == placement.rcNormalPosition);
    EXPECT_TRUE(WindowRect(form.Handle()) == rect);
    EXPECT_EQ(form.Limits(), limits);

    // Leaving again changes nothing.
    SetWindowPos(form.Handle(), nullptr, 1, 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    form.UnFullscreen();
    EXPECT_EQ(GetWindowLongW(form.Handle(), GWL_STYLE), style);
    EXPECT_EQ(WindowRect(form.Handle()).left, 1);
    form.Close();
  }
}

TEST(ToolkitWindowsTest, ShowHideAndRestore) {
  Form form;
  form.Create(kClass, 0, WS_OVERLAPPEDWINDOW);
  form.SetSize(400, 650);
  form.SetPos(50, 60);
  const RECT normal = WindowRect(form.Handle());
  HWND window = form.Handle();

  struct Step {
    const char* name;
    void (ControlBase::*operation)();
    bool visible, iconic, zoomed;
  };
  const Step steps[] = {
      {"show", &ControlBase::Show, true, false, false},
      {"hide", &ControlBase::Hide, false, false, false},
      {"restore a hidden window", &ControlBase::Restore, true, false, false},
      {"minimise", &ControlBase::Minimise, true, true, false},
      {"restore from minimised", &ControlBase::Restore, true, false, false},
      {"maximise", &ControlBase::Maximise, true, false, true},
      {"restore from maximised", &ControlBase::Restore, true, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    (form.*step.operation)();
    EXPECT_EQ(form.Visible(), step.visible);
    EXPECT_EQ(IsIconic(window) != FALSE, step.iconic);
    EXPECT_EQ(IsZoomed(window) != FALSE, step.zoomed);
    if (!step.iconic && !step.zoomed) {
      EXPECT_TRUE(WindowRect(window) == normal);
    }
  }
  // Shown, the window is in front and not left topmost.
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  form.SetAlwaysOnTop(true);
  EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  form.SetAlwaysOnTop(false);
  EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  form.Close();
}

TEST(ToolkitWindowsTest, StyleIconAndFont) {
  Form form;
  form.Create(kClass, 0, WS_OVERLAPPEDWINDOW);
  HWND window = form.Handle();
  SetStyle(window, false, WS_THICKFRAME | WS_MAXIMIZEBOX);
  EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
  EXPECT_NE(GetWindowLongW(window, GWL_STYLE) & WS_CAPTION, 0);
  SetStyle(window, true, WS_THICKFRAME);
  EXPECT_NE(GetWindowLongW(window, GWL_STYLE) & WS_THICKFRAME, 0);

  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(32516));  // IDI_INFORMATION
  form.SetIcon(ICON_SMALL, icon);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0)), icon);
  // The test program carries no icon resources.
  auto missing = NewIconFromResource(Instance(), 3);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "Cannot load icon from resource with id 3");

  form.DisableIcon();
  EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);

  form.SetFont(DefaultFont());
  EXPECT_NE(DefaultFont(), nullptr);
  EXPECT_EQ(form.Font(), DefaultFont());
  form.Close();

  // A popup window keeps its frame.
  Form popup;
  popup.Create(kClass, 0, WS_POPUP);
  popup.DisableIcon();
  EXPECT_EQ(GetWindowLongW(popup.Handle(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
  popup.Close();
}

// Sizing and placement from another thread while the window's thread runs its loop: the system forwards the
// window messages they cause, and no lock of the toolkit is held across them.
TEST(ToolkitWindowsTest, DirectOperationsFromAnotherThread) {
  Form form;
  form.Create(kClass, 0, WS_OVERLAPPEDWINDOW);
  std::pair<int, int> size_seen;
  std::thread worker([&] {
    form.SetSize(400, 650);
    form.SetMinSize(500, 700);
    form.Show();
    form.Fullscreen();
    form.UnFullscreen();
    size_seen = form.Size();
    form.Invoke(Exit);
  });
  int code;
  {
    LoopWatchdog watchdog;
    code = RunMainLoop();
  }
  worker.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(size_seen, (std::pair<int, int>{500, 700}));
  EXPECT_TRUE(form.Visible());
  EXPECT_FALSE(form.IsFullscreen());
  form.Close();
}

}  // namespace
}  // namespace frelo::winhost::toolkit
