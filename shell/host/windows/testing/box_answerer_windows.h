// Answers the real message boxes of the running process from a thread of its own, as a user would: it finds each
// box (a top-level dialog window of this process), records its caption, text and buttons, and clicks a button.
// Tests use it around a call that may show boxes on the calling thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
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

class BoxAnswerer {
 public:
  // `answers` are the buttons (IDOK, IDCANCEL) to click, one per box in order; boxes beyond them are cancelled
  // when they can be, and confirmed otherwise.
  explicit BoxAnswerer(std::deque<int> answers);
  ~BoxAnswerer();

  // Stops looking for boxes and answers what was seen, in order.
  std::vector<SeenBox> Finish();

 private:
  void Run();

  std::deque<int> answers_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<SeenBox> seen_;
  std::thread thread_;
};

}  // namespace frelo::winhost::testing
