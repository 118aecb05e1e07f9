// The Windows notification-area facility: an icon added with Shell_NotifyIconW for a hidden window of its own,
// which runs its own message loop on a thread of the facility.
//
// Every change of the icon and its menu runs on that thread. An operation from another thread queues the change
// and then sends the window a message that applies the queue, so it has taken effect when the operation returns;
// operations made before the window exists are applied as soon as it does. The icon belongs to a plain hidden
// top-level window rather than a message-only one, because only top-level windows hear that the taskbar was made
// again (the icon is then added again) and that the user's session ends. Click actions leave the window's thread at
// once: the runtime calls they make may wait for other threads. The icon is removed when the facility is destroyed
// and when the process ends through base::Exit, so that no stale icon stays in the notification area.
#include "app/tray/facility_windows.h"

#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/tray/tray.h"
#include "base/log.h"
#include "base/mutex.h"
#include "base/task.h"
#include "base/win32.h"

namespace velmo::tray {
namespace {

using base::win32::ErrorText;
using base::win32::Widen;
using windows::kCallbackMessage;
using windows::kFirstCommand;
using windows::kIconId;
using windows::kWindowClass;

// Applies the queued operations (sent, so the sender waits for it).
constexpr UINT kApplyMessage = WM_APP + 2;

// The window and whether its icon is in the notification area; shared with the exit hook, which may outlive the
// facility. Only the window's thread changes the window; no lock is held while the notification area is spoken
// to, since the window's thread answers messages sent to it while it waits for the notification area, and one
// of those may change the icon again.
struct IconOwner {
  std::atomic<HWND> hwnd = nullptr;  // set while the window exists
  std::atomic<bool> added = false;

  // Takes the icon out of the notification area if it is there. Any thread may call this.
  void Remove() {
    if (!added.exchange(false))
      return;
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof data;
    data.hWnd = hwnd.load();
    data.uID = kIconId;
    ::Shell_NotifyIconW(NIM_DELETE, &data);
  }
};

// An icon of the small icon size made from the image of an ICO file that fits that size best; nullptr when the
// file holds no usable image.
HICON IconFromIco(std::span<const unsigned char> ico) {
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(ico[at] | ico[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (ico.size() < 6 || u16(0) != 0 || u16(2) != 1)
    return nullptr;
  const size_t count = u16(4);
  if (ico.size() < 6 + count * 16)
    return nullptr;
  const int want = ::GetSystemMetrics(SM_CXSMICON);
  // The smallest image at least as large as the wanted size, or else the largest one; a width of 0 means 256.
  size_t best = count;
  int best_size = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = 6 + i * 16;
    const int size = ico[entry] == 0 ? 256 : ico[entry];
    const uint64_t bytes = u32(entry + 8), offset = u32(entry + 12);
    if (bytes == 0 || offset + bytes > ico.size())
      continue;
    bool better = best == count || (best_size < want ? size > best_size : size >= want && size < best_size);
    if (better) {
      best = i;
      best_size = size;
    }
  }
  if (best == count)
    return nullptr;
  const size_t entry = 6 + best * 16;
  // The image data of an ICO file (a PNG stream or a device-independent bitmap) is what an icon resource holds.
  return ::CreateIconFromResourceEx(const_cast<BYTE*>(ico.data() + u32(entry + 12)), u32(entry + 8), TRUE, 0x00030000,
                                    want, ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
}

class NotifyIconFacility final : public Facility {
 public:
  explicit NotifyIconFacility(std::string id) : id_(std::move(id)), owner_(std::make_shared<IconOwner>()) {}

  ~NotifyIconFacility() override {
    HWND hwnd;
    {
      base::MutexLock lock(stop_mu_);
      stopping_ = true;
      hwnd = owner_->hwnd.load();
    }
    if (hwnd != nullptr)
      ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    if (thread_.joinable())
      thread_.join();
    if (icon_ != nullptr)
      ::DestroyIcon(icon_);
  }

  void Run(std::function<void()> on_ready, std::function<void()> on_exit) override {
    if (thread_.joinable())
      return;
    // The process ends through base::Exit without unwinding; the icon must not outlive it.
    base::AtExit([owner = owner_] { owner->Remove(); });
    thread_ = std::thread([this, on_ready = std::move(on_ready), on_exit = std::move(on_exit)]() mutable {
      Loop(std::move(on_ready), std::move(on_exit));
    });
  }

  void SetIcon(const Icon& icon) override {
    std::vector<unsigned char> ico(icon.ico.begin(), icon.ico.end());
    Apply([this, ico = std::move(ico)] {
      HICON made = IconFromIco(ico);
      if (made == nullptr) {
        base::log::Warn().Err(base::Error::New("the icon file holds no usable image")).Msg("tray icon");
        return;
      }
      HICON old = std::exchange(icon_, made);
      Update(NIF_ICON);
      if (old != nullptr)
        ::DestroyIcon(old);
    });
  }

  void SetTooltip(std::string_view text) override {
    Apply([this, tip = Widen(text)] {
      tip_ = tip;
      Update(NIF_TIP);
    });
  }

  void SetDoubleClickAction(std::function<void()> action) override {
    Apply([this, action = std::move(action)]() mutable { double_click_ = std::move(action); });
  }

  MenuItem AddMenuItem(std::string_view title, std::string_view, std::function<void()> on_click) override {
    // A pop-up menu of the notification area shows no tooltips, so an entry's tooltip has no place here.
    MenuItem handle{next_id_.fetch_add(1)};
    Apply([this, handle, title = Widen(title), on_click = std::move(on_click)]() mutable {
      entries_.push_back(Entry{handle.id, std::move(title), std::move(on_click)});
    });
    return handle;
  }

  void AddSeparator() override {
    Apply([this] { entries_.push_back(Entry{-1, {}, {}}); });
  }

 private:
  struct Entry {
    int id;  // -1: a separator
    std::wstring title;
    std::function<void()> on_click;
  };

  // Runs `fn` on the window's thread after everything queued before it, and waits for it when the window exists.
  void Apply(std::function<void()> fn) {
    {
      base::MutexLock lock(queue_mu_);
      queue_.push_back(std::move(fn));
    }
    if (HWND hwnd = owner_->hwnd.load(); hwnd != nullptr)
      ::SendMessageW(hwnd, kApplyMessage, 0, 0);
  }

  // On the window's thread. A change that waits for the notification area lets messages sent meanwhile in; the
  // changes those ask for are left to the loop already running, so that they keep their order.
  void ApplyQueued() {
    if (applying_)
      return;
    applying_ = true;
    for (;;) {
      std::deque<std::function<void()>> work;
      {
        base::MutexLock lock(queue_mu_);
        work.swap(queue_);
      }
      if (work.empty()) {
        applying_ = false;
        return;
      }
      for (auto& fn : work)
        fn();
    }
  }

  void Loop(std::function<void()> on_ready, std::function<void()> on_exit) {
    on_exit_ = std::move(on_exit);
    taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &NotifyIconFacility::WindowProc;
    window_class.hInstance = instance;
    window_class.lpszClassName = kWindowClass;
    // A second facility of the process finds the class registered already.
    if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      base::log::Error().Err(base::Error::New("RegisterClassExW: " + ErrorText(::GetLastError()))).Msg("tray icon");
      return;
    }
    HWND hwnd = ::CreateWindowExW(0, kWindowClass, Widen(id_).c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, this);
    if (hwnd == nullptr) {
      base::log::Error().Err(base::Error::New("CreateWindowExW: " + ErrorText(::GetLastError()))).Msg("tray icon");
      return;
    }
    {
      base::MutexLock lock(stop_mu_);
      if (stopping_) {
        ::DestroyWindow(hwnd);
        return;
      }
      owner_->hwnd = hwnd;
    }
    Add();
    ApplyQueued();
    base::Spawn(std::move(on_ready));
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<NotifyIconFacility*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr)
      return ::DefWindowProcW(hwnd, message, wparam, lparam);
    return self->Handle(hwnd, message, wparam, lparam);
  }

  LRESULT Handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case kApplyMessage:
        ApplyQueued();
        return 0;
      case kCallbackMessage:
        switch (LOWORD(lparam)) {
          case WM_LBUTTONDBLCLK:
            if (double_click_)
              base::Spawn(double_click_);
            break;
          case WM_RBUTTONUP:
          case WM_CONTEXTMENU:
            ShowMenu(hwnd);
            break;
        }
        return 0;
      case WM_COMMAND:
        if (HIWORD(wparam) == 0) {
          const int id = static_cast<int>(LOWORD(wparam)) - static_cast<int>(kFirstCommand);
          for (const Entry& entry : entries_) {
            if (entry.id == id && id >= 0 && entry.on_click)
              base::Spawn(entry.on_click);
          }
        }
        return 0;
      case WM_ENDSESSION:
        if (wparam)
          Exited();
        return 0;
      case WM_DESTROY: {
        owner_->Remove();
        bool stopping;
        {
          base::MutexLock lock(stop_mu_);
          owner_->hwnd = nullptr;
          stopping = stopping_;
        }
        if (!stopping)
          Exited();
        ::PostQuitMessage(0);
        return 0;
      }
    }
    if (message == taskbar_created_ && taskbar_created_ != 0) {
      // A new taskbar (the shell restarted) knows no icons: add ours again, as it is now.
      owner_->added = false;
      Add();
      return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  // Calls the exit callback once, on a task of its own.
  void Exited() {
    if (!exited_.exchange(true) && on_exit_)
      base::Spawn(on_exit_);
  }

  // The icon's record as it is now, with the given fields filled in.
  NOTIFYICONDATAW Data(HWND hwnd, UINT flags) const {
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof data;
    data.hWnd = hwnd;
    data.uID = kIconId;
    data.uFlags = flags;
    data.uCallbackMessage = kCallbackMessage;
    // Until the image is set, the system's application icon stands in.
    data.hIcon = icon_ != nullptr ? icon_ : ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wcsncpy_s(data.szTip, tip_.c_str(), _TRUNCATE);
    return data;
  }

  // Puts the icon into the notification area. Without a taskbar (the session has not made it yet) it comes when the
  // taskbar announces itself.
  void Add() {
    NOTIFYICONDATAW data = Data(owner_->hwnd.load(), NIF_MESSAGE | NIF_ICON | NIF_TIP);
    if (::Shell_NotifyIconW(NIM_ADD, &data)) {
      owner_->added = true;
      return;
    }
    base::log::Warn().Err(base::Error::New("Shell_NotifyIconW: " + ErrorText(::GetLastError()))).Msg("tray icon");
  }

  void Update(UINT flags) {
    if (!owner_->added)
      return;
    NOTIFYICONDATAW data = Data(owner_->hwnd.load(), flags);
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data))
      base::log::Warn().Err(base::Error::New("Shell_NotifyIconW: " + ErrorText(::GetLastError()))).Msg("tray icon");
  }

  // The menu at the pointer. The window must be in the foreground while the menu is open, or the menu would not
  // close when the user clicks elsewhere; the empty message afterwards lets the next click reach the menu again.
  void ShowMenu(HWND hwnd) {
    HMENU menu = ::CreatePopupMenu();
    if (menu == nullptr)
      return;
    for (const Entry& entry : entries_) {
      if (entry.id < 0)
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      else
        ::AppendMenuW(menu, MF_STRING, kFirstCommand + entry.id, entry.title.c_str());
    }
    POINT at = {};
    ::GetCursorPos(&at);
    ::SetForegroundWindow(hwnd);
    ::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, hwnd, nullptr);
    ::PostMessageW(hwnd, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
  }

  const std::string id_;
  const std::shared_ptr<IconOwner> owner_;
  std::thread thread_;
  std::atomic<int> next_id_ = 0;
  std::atomic<bool> exited_ = false;
  base::Mutex stop_mu_;
  bool stopping_ GUARDED_BY(stop_mu_) = false;  // the facility is being destroyed

  base::Mutex queue_mu_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(queue_mu_);

  // Touched only on the window's thread (after Loop started).
  UINT taskbar_created_ = 0;
  bool applying_ = false;
  std::function<void()> on_exit_;
  std::function<void()> double_click_;
  std::vector<Entry> entries_;
  std::wstring tip_;
  HICON icon_ = nullptr;
};

}  // namespace

std::unique_ptr<Facility> NewPlatformFacility(std::string_view id) {
  return std::make_unique<NotifyIconFacility>(std::string(id));
}

}  // namespace velmo::tray
