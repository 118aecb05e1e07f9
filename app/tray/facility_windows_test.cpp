// The tray with the real notification-area facility: the icon is in the notification area while the facility
// lives, and the messages the notification area sends its window (pointer events on the icon, menu commands, the
// end of the session) reach the tray's callbacks. The tests play those messages themselves, as a user's clicks
// cannot be made here.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/tray/facility_windows.h"
#include "app/tray/tray.h"
#include "base/log.h"
#include "base/task.h"
#include "base/testing/log_capture.h"
#include "base/testing/subprocess.h"
#include "base/win32.h"

namespace velmo::tray {
namespace {

using base::win32::Widen;
using namespace std::chrono_literals;
using windows::kCallbackMessage;
using windows::kFirstCommand;
using windows::kIconId;
using windows::kWindowClass;

constexpr auto kBound = 20s;

// Records runtime calls; a test waits for the ones it expects.
class RecordingRuntime {
 public:
  Runtime Callbacks() {
    auto record = [this](std::string name) {
      return [this, name](const base::Context&) {
        std::lock_guard lock(mu_);
        calls_.push_back(name);
        cv_.notify_all();
      };
    };
    return Runtime{record("unminimise"), record("show"), record("hide"), record("quit")};
  }
  // The calls made so far once there are at least `count` (or the bound passed), and forgets them.
  std::vector<std::string> Take(size_t count) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, kBound, [&] { return calls_.size() >= count; });
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
};

// The platform's facility, telling when the tray has finished setting the icon up: its ready callback makes every
// change before it returns.
class ReadyFacility : public Facility {
 public:
  explicit ReadyFacility(std::string_view id) : inner_(NewPlatformFacility(id)) {}
  std::shared_future<void> ready() const { return ready_; }

  void Run(std::function<void()> on_ready, std::function<void()> on_exit) override {
    inner_->Run(
        [this, on_ready = std::move(on_ready)] {
          on_ready();
          done_.set_value();
        },
        std::move(on_exit));
  }
  void SetIcon(const Icon& icon) override { inner_->SetIcon(icon); }
  void SetTooltip(std::string_view text) override { inner_->SetTooltip(text); }
  void SetDoubleClickAction(std::function<void()> action) override { inner_->SetDoubleClickAction(std::move(action)); }
  MenuItem AddMenuItem(std::string_view title, std::string_view tooltip, std::function<void()> on_click) override {
    return inner_->AddMenuItem(title, tooltip, std::move(on_click));
  }
  void AddSeparator() override { inner_->AddSeparator(); }

 private:
  std::unique_ptr<Facility> inner_;
  std::promise<void> done_;
  std::shared_future<void> ready_ = done_.get_future().share();
};

// Whether the notification area holds an icon of `hwnd` with this identifier: changing an icon that is not there
// fails.
bool IconShown(HWND hwnd, UINT id = kIconId) {
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = hwnd;
  data.uID = id;
  data.uFlags = NIF_TIP;
  wcsncpy_s(data.szTip, L"probe", _TRUNCATE);
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

class TrayWindowsTest : public ::testing::Test {
 protected:
  TrayWindowsTest() {
    base::log::SetOutput(log_);
    base::log::SetMinLevel(base::log::Level::kDebug);
  }

  // Starts a tray on the platform's facility and waits until its icon is set up; `hwnd_` is the icon's window.
  void Start() {
    static int counter = 0;
    id_ = "velmoapp tray test " + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
    auto facility = std::make_unique<ReadyFacility>(id_);
    auto ready = facility->ready();
    manager_ = std::make_unique<Manager>(id_, runtime_.Callbacks(), std::move(facility));
    manager_->Run(base::Context::Background());
    ASSERT_EQ(ready.wait_for(kBound), std::future_status::ready);
    hwnd_ = ::FindWindowW(kWindowClass, Widen(id_).c_str());
    ASSERT_NE(hwnd_, nullptr);
  }

  void Post(UINT message, WPARAM wparam, LPARAM lparam) { ASSERT_TRUE(::PostMessageW(hwnd_, message, wparam, lparam)); }

  std::shared_ptr<base::testing::LogCapture> log_ = std::make_shared<base::testing::LogCapture>();
  RecordingRuntime runtime_;
  std::string id_;
  std::unique_ptr<Manager> manager_;
  HWND hwnd_ = nullptr;
};

// The icon is added with the image, the tooltip and the callback message without a complaint, comes back when
// the taskbar is made again, and its window is gone with the facility, which does not ask the shell to quit then.
// (Under wine an icon cannot be asked about once its window is gone; the closed-window case below looks as soon as
// the shell is asked to quit, which the facility does after removing the icon.)
TEST_F(TrayWindowsTest, IconIsShownUntilTheFacilityEnds) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(log_->Lines().empty()) << log_->Lines()[0];
  EXPECT_TRUE(IconShown(hwnd_));
  EXPECT_FALSE(IconShown(hwnd_, kIconId + 1));  // what the check sees when there is no icon

  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = hwnd_;
  data.uID = kIconId;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &data));
  EXPECT_FALSE(IconShown(hwnd_));
  ::SendMessageW(hwnd_, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(IconShown(hwnd_));

  HWND hwnd = hwnd_;
  manager_.reset();
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_TRUE(runtime_.Take(0).empty());
  EXPECT_TRUE(log_->Lines().empty()) << log_->Lines()[0];
}

// The notification area's messages for the icon and the menu's commands reach the tray's actions: a double click
// and "Show" bring the window back, "Exit" quits; a single click and commands of no entry do nothing. Each case is
// followed by a double click, whose calls mark the end of what the case did.
TEST_F(TrayWindowsTest, MessagesReachTheTrayActions) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<std::string> show = {"unminimise", "show"};
  struct Case {
    const char* name;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    std::vector<std::string> want;
  } cases[] = {
      {"double click", kCallbackMessage, kIconId, WM_LBUTTONDBLCLK, show},
      {"single click", kCallbackMessage, kIconId, WM_LBUTTONUP, {}},
      {"menu Show", WM_COMMAND, kFirstCommand + 0, 0, show},
      {"menu Exit", WM_COMMAND, kFirstCommand + 1, 0, {"quit"}},
      {"no such entry", WM_COMMAND, kFirstCommand + 2, 0, {}},
      {"not a command", WM_COMMAND, kFirstCommand - 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Post(c.message, c.wparam, c.lparam);
    std::vector<std::string> want = c.want;
    if (!want.empty()) {
      EXPECT_EQ(runtime_.Take(want.size()), want);
    }
    Post(kCallbackMessage, kIconId, WM_LBUTTONDBLCLK);
    EXPECT_EQ(runtime_.Take(show.size()), show);
  }
}

// The end of the user's session and the end of the icon's window ask the shell to quit, once.
TEST_F(TrayWindowsTest, SessionEndAndClosedWindowQuit) {
  struct Case {
    const char* name;
    UINT message;
    WPARAM wparam;
  } cases[] = {
      {"session ends", WM_ENDSESSION, TRUE},
      {"window closed", WM_CLOSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Start());
    Post(WM_ENDSESSION, FALSE, 0);  // a session that goes on
    Post(c.message, c.wparam, 0);
    EXPECT_EQ(runtime_.Take(1), std::vector<std::string>{"quit"});
    if (c.message == WM_CLOSE) {
      EXPECT_FALSE(IconShown(hwnd_));
    }
    manager_.reset();
    EXPECT_TRUE(runtime_.Take(0).empty());
  }
}

// A right click opens the menu: "Show", a separator, "Exit", with the commands that the actions answer.
TEST_F(TrayWindowsTest, RightClickOpensTheMenu) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Post(kCallbackMessage, kIconId, WM_RBUTTONUP);
  HWND popup = nullptr;
  for (auto deadline = std::chrono::steady_clock::now() + kBound;
       popup == nullptr && std::chrono::steady_clock::now() < deadline;) {
    popup = ::FindWindowW(L"#32768", nullptr);
    if (popup == nullptr || !::IsWindowVisible(popup)) {
      popup = nullptr;
      std::this_thread::sleep_for(20ms);
    }
  }
  ASSERT_NE(popup, nullptr) << "no menu opened";
  auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(::GetMenuItemCount(menu), 3);
  std::vector<std::wstring> items;
  for (int i = 0; i < 3; ++i) {
    wchar_t text[64] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 64;
    ASSERT_TRUE(::GetMenuItemInfoW(menu, i, TRUE, &info));
    items.push_back((info.fType & MFT_SEPARATOR) ? L"--" : std::wstring(text) + L" " + std::to_wstring(info.wID));
  }
  EXPECT_EQ(items, (std::vector<std::wstring>{L"Show " + std::to_wstring(kFirstCommand), L"--",
                                              L"Exit " + std::to_wstring(kFirstCommand + 1)}));
  // Closing the menu without a choice runs nothing; the window answers the next message.
  ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
  Post(kCallbackMessage, kIconId, WM_LBUTTONDBLCLK);
  EXPECT_EQ(runtime_.Take(2), (std::vector<std::string>{"unminimise", "show"}));
}

// A program that ends through base::Exit, as the application does, takes its icon out of the notification area:
// nothing else would, and on Windows the icon of a program that has gone stays until the pointer passes over it.
// The child looks in an exit hook of its own, registered before the tray's and so run after it, while its window
// still exists.
TEST_F(TrayWindowsTest, IconIsRemovedWhenTheProcessExits) {
  if (std::getenv("VELMO_TRAY_EXIT_CHILD") != nullptr) {
    base::AtExit([this] { std::printf("at exit: shown %d\n", IconShown(hwnd_) ? 1 : 0); });
    ASSERT_NO_FATAL_FAILURE(Start());
    std::printf("running: shown %d\n", IconShown(hwnd_) ? 1 : 0);
    base::Exit(0);
  }
  // An icon of this process first: wine starts the program that keeps the notification area with the first icon
  // of the session, and that program would inherit the child's output pipe and keep it open.
  ASSERT_NO_FATAL_FAILURE(Start());
  wchar_t self[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  auto child = base::testing::RunProcess(
      {base::win32::Narrow(self), "--gtest_filter=TrayWindowsTest.IconIsRemovedWhenTheProcessExits"},
      {{"VELMO_TRAY_EXIT_CHILD", "1"}});
  EXPECT_EQ(child.exit_code, 0) << child.err;
  EXPECT_NE(child.out.find("running: shown 1"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("at exit: shown 0"), std::string::npos) << child.out;
}

}  // namespace
}  // namespace velmo::tray
