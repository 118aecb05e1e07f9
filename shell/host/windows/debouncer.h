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
#include <memory>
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
  // Shared with the thread, which may outlive the object: the last owner may let go inside a debounced function,
  // on the debouncer's own thread, which cannot wait for itself.
  struct State {
    std::chrono::milliseconds quiet_period;
    base::Mutex mu;
    base::CondVar cv;
    std::function<void()> pending GUARDED_BY(mu);
    std::chrono::steady_clock::time_point due GUARDED_BY(mu);
    bool stopping GUARDED_BY(mu) = false;

    void Loop();
  };

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace frelo::winhost
