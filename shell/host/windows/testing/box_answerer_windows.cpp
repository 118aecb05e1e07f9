#include "shell/host/windows/testing/box_answerer_windows.h"

#include <chrono>

#include "base/win32.h"

namespace frelo::winhost::testing {

namespace {

// The class of dialog windows, message boxes among them, and the identifier of a message box's text.
constexpr wchar_t kDialogClass[] = L"#32770";
constexpr int kMessageBoxTextId = 0xFFFF;

std::string WindowText(HWND window) {
  if (!window)
    return {};
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  int n = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(n));
  return base::win32::Narrow(text);
}

// A visible dialog of the process `process_id`, or null.
HWND FindBox(DWORD process_id) {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, kDialogClass, nullptr)) != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == process_id && IsWindowVisible(window))
      return window;
  }
  return nullptr;
}

}  // namespace

BoxAnswerer::BoxAnswerer(std::deque<int> answers, BoxAnswererOptions options)
    : answers_(std::move(answers)), options_(std::move(options)), thread_([this] { Run(); }) {}

BoxAnswerer::~BoxAnswerer() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
}

std::vector<SeenBox> BoxAnswerer::Finish() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  std::lock_guard lock(mu_);
  return seen_;
}

void BoxAnswerer::Run() {
  const DWORD process_id = options_.process_id != 0 ? options_.process_id : GetCurrentProcessId();
  while (!stop_) {
    HWND box = FindBox(process_id);
    if (!box) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    SeenBox seen;
    seen.caption = WindowText(box);
    seen.text = WindowText(GetDlgItem(box, kMessageBoxTextId));
    seen.has_ok = GetDlgItem(box, IDOK) != nullptr;
    seen.has_cancel = GetDlgItem(box, IDCANCEL) != nullptr;
    int answer = seen.has_cancel ? IDCANCEL : IDOK;
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    {
      std::lock_guard lock(mu_);
      seen_.push_back(seen);
    }
    if (options_.before_answer)
      options_.before_answer(seen);
    // A click on the button, as the user's would be.
    PostMessageW(GetDlgItem(box, answer), BM_CLICK, 0, 0);
    // The next box may only be looked for once this one is gone; a box that never closes ends the wait after a
    // generous bound, and the test sees the call it made still blocked.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (IsWindow(box) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace frelo::winhost::testing
