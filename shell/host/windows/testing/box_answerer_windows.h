// Answers the real message boxes of the running process (or of a child program) from a thread of its own, as a
// user would: it finds each box (a top-level dialog window of the process), records its caption, text and buttons,
// and clicks a button. Tests use it around a call that may show boxes on the calling thread, or while a program
// they started runs.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace frelo::winhost::testing {

struct SeenBox {
  std::string caption;
  std::string text;
  bool has_ok = false;
  bool has_cancel = false;
};

struct BoxAnswererOptions {
  // The process whose boxes are answered; 0: this one.
  DWORD process_id = 0;
  // Called with each box as it was seen, while it is still on the screen, before it is answered.
  std::function<void(const SeenBox&)> before_answer;
};

class BoxAnswerer {
 public:
  // `answers` are the buttons (IDOK, IDCANCEL) to click, one per box in order; boxes beyond them are cancelled
  // when they can be, and confirmed otherwise.
  explicit BoxAnswerer(std::deque<int> answers, BoxAnswererOptions options = {});
  ~BoxAnswerer();

  // Stops looking for boxes and answers what was seen, in order.
  std::vector<SeenBox> Finish();

 private:
  void Run();

  std::deque<int> answers_;
  const BoxAnswererOptions options_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<SeenBox> seen_;
  std::thread thread_;
};

}  // namespace frelo::winhost::testing
