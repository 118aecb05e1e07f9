#include <windows.h>

#include <cwchar>
#include <optional>

#include "base/win32.h"
#include "shell/singleinstance/hand_over_queue.h"
#include "shell/singleinstance/single_instance.h"

namespace frelo::singleinstance {

namespace {

// The identifier in `dwData` that marks a hand-over among WM_COPYDATA messages.
constexpr ULONG_PTR kCopyDataId = 1542;

// The queue a receiving window feeds, kept in the window's user data from its creation until WM_NCDESTROY.
using QueueRef = std::shared_ptr<HandOverQueue>;

// The text of a hand-over: the UTF-16 units at `lpData` up to the zero unit, and never past the `cbData` bytes
// that the system copied into this process.
std::wstring_view CopiedText(const COPYDATASTRUCT& data) {
  if (data.lpData == nullptr)
    return {};
  const auto* units = static_cast<const wchar_t*>(data.lpData);
  return std::wstring_view(units, ::wcsnlen(units, data.cbData / sizeof(wchar_t)));
}

LRESULT CALLBACK ReceiveProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* queue = reinterpret_cast<QueueRef*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (queue != nullptr && data != nullptr && data->dwData == kCopyDataId) {
      auto json = base::JsonParse(base::win32::Narrow(CopiedText(*data)));
      SecondInstanceData record;
      // A text that is not a valid record is dropped silently; the sender is answered all the same.
      if (json && json->is_object() && FromJson(*json, record))
        (*queue)->Put(std::move(record));
    }
    return 0;
  }
  if (msg == WM_NCDESTROY && queue != nullptr) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    delete queue;
  }
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The current folder; the error text when it cannot be read.
std::optional<std::string> WorkingDirectory(std::string* error) {
  std::wstring buffer;
  for (;;) {
    DWORD needed = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (needed == 0) {
      *error = base::win32::ErrorText(::GetLastError());
      return std::nullopt;
    }
    if (needed < buffer.size()) {
      buffer.resize(needed);
      return base::win32::Narrow(buffer);
    }
    buffer.resize(needed);  // too small (or changed in between): the size asked for includes the terminator
  }
}

}  // namespace

struct SingleInstance::Shared : HandOverQueue {};

struct SingleInstance::Platform {
  Names names;
  HANDLE mutex = nullptr;
  HWND window = nullptr;
  bool class_registered = false;
};

SingleInstance::SingleInstance(std::string unique_id, std::string /*runtime_dir*/)
    : platform_(std::make_unique<Platform>()), shared_(std::make_shared<Shared>()) {
  platform_->names = NamesFor(unique_id);
}

SingleInstance::~SingleInstance() {
  shared_->Close();
  const std::wstring class_name = base::win32::Widen(platform_->names.class_name);
  if (platform_->window != nullptr) {
    // A window is destroyed only by its own thread; from any other, it is asked to close, which its procedure
    // answers by destroying it.
    if (::GetWindowThreadProcessId(platform_->window, nullptr) == ::GetCurrentThreadId())
      ::DestroyWindow(platform_->window);
    else
      ::PostMessageW(platform_->window, WM_CLOSE, 0, 0);
  }
  if (platform_->class_registered)
    ::UnregisterClassW(class_name.c_str(), ::GetModuleHandleW(nullptr));  // fails while a window still exists
  if (platform_->mutex != nullptr)
    ::CloseHandle(platform_->mutex);
}

SetupResult SingleInstance::Setup(const std::vector<std::string>& args,
                                  const std::function<void(const std::string&)>& log) {
  const Names& names = platform_->names;
  const std::wstring class_name = base::win32::Widen(names.class_name);
  const std::wstring window_name = base::win32::Widen(names.window_name);

  // Not initially owned: the mutex only marks that a first instance exists, and its handle stays open until this
  // object goes (or the process ends).
  platform_->mutex = ::CreateMutexW(nullptr, FALSE, base::win32::Widen(names.mutex_name).c_str());
  const DWORD error = ::GetLastError();
  if (platform_->mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
    // First instance: the message-only window that later starts look for. Failures are not reported; later starts
    // then find no window and run as ordinary processes.
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ReceiveProc;
    wc.hInstance = instance;
    wc.lpszClassName = class_name.c_str();
    platform_->class_registered = ::RegisterClassExW(&wc) != 0;
    platform_->window = ::CreateWindowExW(0, class_name.c_str(), window_name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, instance, nullptr);
    if (platform_->window != nullptr) {
      // Set after creation: until the thread runs its message loop, no hand-over can reach the procedure.
      ::SetWindowLongPtrW(platform_->window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(new QueueRef(std::static_pointer_cast<HandOverQueue>(shared_))));
    }
    return SetupResult::kFirstInstance;
  }
  if (error != ERROR_ALREADY_EXISTS)
    return SetupResult::kNormal;

  // Another process holds the lock: find its window. FindWindowW looks among the top-level windows, which do not
  // take in message-only ones on every system; those are found under HWND_MESSAGE.
  HWND target = ::FindWindowW(class_name.c_str(), window_name.c_str());
  if (target == nullptr)
    target = ::FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), window_name.c_str());
  if (target == nullptr)
    return SetupResult::kNormal;

  SecondInstanceData data;
  data.Args = args;
  std::string cwd_error;
  auto cwd = WorkingDirectory(&cwd_error);
  if (!cwd) {
    log("Failed to get working directory: " + cwd_error);
    return SetupResult::kNormal;
  }
  data.WorkingDirectory = std::move(*cwd);
  std::wstring text = base::win32::Widen(EncodePayload(data));
  COPYDATASTRUCT message = {};
  message.dwData = kCopyDataId;
  message.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));  // with the terminating zero unit
  message.lpData = text.data();
  // Returns once the first instance's procedure has handled the message, that is queued the record.
  ::SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message));
  return SetupResult::kHandedOver;
}

void SingleInstance::Start(std::function<void(const SecondInstanceData&)> on_launch) {
  StartHandOverTask(shared_, std::move(on_launch));
}

}  // namespace frelo::singleinstance
