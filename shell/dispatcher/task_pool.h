// Worker threads for page messages.
//
// Every page message is handled on a task of its own, so that a slow bound method never holds up the window or the
// other calls. Starting a thread per message costs more than the rest of a call's round trip, so `TaskPool` keeps
// the threads that finish and hands them the next message: a message goes to an idle worker when one waits and
// to a newly started one otherwise, so no message ever waits behind another. At most `max_idle` finished workers
// stay for later messages; the others end. `Run` may be called from any thread; the pool may be destroyed while
// work is running (busy workers end when their work is done).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace frelo::dispatcher {

class TaskPool {
 public:
  explicit TaskPool(std::size_t max_idle = 4);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs `fn` on a worker thread, never on the caller's. As with base::Spawn, an exception escaping `fn` ends the
  // process.
  void Run(std::function<void()> fn);

 private:
  struct State;
  // A worker: runs `first`, then queued work until enough workers wait or the pool is going away.
  static void Work(const std::shared_ptr<State>& state, std::function<void()> first);

  std::shared_ptr<State> state_;
};

}  // namespace frelo::dispatcher
