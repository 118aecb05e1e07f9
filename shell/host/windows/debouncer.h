// Runs only the last of a burst of functions, once the burst has been quiet for a whole period.
//
// The host resizes the web view through one when the options ask for a quiet period: a window being dragged larger
// sends size events many times a second, and the web view then lays its page out once, after the drag. Each
// submitted function replaces the pending one; the pending one runs on the debouncer's own thread when no new one
// has come for the whole period. Safe to use from any thread; destruction drops a pending function and waits for
// one that is running.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "base/mutex.h"

namespace frelo::winhost {

class Debouncer {
 public:
  explicit Debouncer(std::chrono::milliseconds quiet_period);
  ~Debouncer();
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;

  void Submit(std::function<void()> fn);

 private:
  void Loop();

  const std::chrono::milliseconds quiet_period_;
  base::Mutex mu_;
  base::CondVar cv_;
  std::function<void()> pending_ GUARDED_BY(mu_);
  std::chrono::steady_clock::time_point due_ GUARDED_BY(mu_);
  bool stopping_ GUARDED_BY(mu_) = false;
  std::thread thread_;
};

}  // namespace frelo::winhost
