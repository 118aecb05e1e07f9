// The first instance's hand-over queue, shared by both platform forms of the lock: room for one record, written by
// whatever receives a hand-over (a socket connection, a window procedure) and read by the hand-over task, so a
// second hand-over waits while the first is being handled. Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/mutex.h"
#include "shell/singleinstance/single_instance.h"

namespace frelo::singleinstance {

struct HandOverQueue {
  base::Mutex mu;
  base::CondVar cv;
  std::optional<SecondInstanceData> slot GUARDED_BY(mu);
  bool closed GUARDED_BY(mu) = false;

  // Waits for room; drops the record once the queue is closed.
  void Put(SecondInstanceData data) EXCLUDES(mu);
  // Waits for a record; nothing once the queue is closed and empty.
  std::optional<SecondInstanceData> Take() EXCLUDES(mu);
  // Wakes every waiter for good.
  void Close() EXCLUDES(mu);
};

// Starts the hand-over task: `on_launch` (when set) runs on it for each record taken from `queue`, until the queue
// is closed.
void StartHandOverTask(std::shared_ptr<HandOverQueue> queue, std::function<void(const SecondInstanceData&)> on_launch);

}  // namespace frelo::singleinstance
