#include "shell/dispatcher/task_pool.h"

#include <deque>

#include "base/mutex.h"
#include "base/task.h"

namespace frelo::dispatcher {

struct TaskPool::State {
  base::Mutex mu;
  base::CondVar wake;
  std::deque<std::function<void()>> queue GUARDED_BY(mu);  // never longer than `idle`
  std::size_t idle GUARDED_BY(mu) = 0;                     // workers waiting for work
  std::size_t max_idle = 0;
  bool stopping GUARDED_BY(mu) = false;
};

void TaskPool::Work(const std::shared_ptr<TaskPool::State>& state, std::function<void()> first) {
  std::function<void()> fn = std::move(first);
  for (;;) {
    fn();
    fn = nullptr;  // whatever the work captured is released before waiting
    base::MutexLock lock(state->mu);
    if (state->stopping || state->idle >= state->max_idle)
      return;
    ++state->idle;
    state->wake.Wait(state->mu, [&]() REQUIRES(state->mu) { return !state->queue.empty() || state->stopping; });
    --state->idle;
    if (state->queue.empty())
      return;  // stopping
    fn = std::move(state->queue.front());
    state->queue.pop_front();
  }
}

TaskPool::TaskPool(std::size_t max_idle) : state_(std::make_shared<State>()) {
  state_->max_idle = max_idle;
}

TaskPool::~TaskPool() {
  base::MutexLock lock(state_->mu);
  state_->stopping = true;
  state_->wake.NotifyAll();
}

void TaskPool::Run(std::function<void()> fn) {
  base::MutexLock lock(state_->mu);
  // Each queued message has a waiting worker of its own: queue only while some waiting worker is unclaimed.
  if (state_->idle > state_->queue.size()) {
    state_->queue.push_back(std::move(fn));
    lock.Unlock();  // the woken worker finds the lock free
    state_->wake.NotifyOne();
    return;
  }
  lock.Unlock();
  base::Spawn([state = state_, fn = std::move(fn)]() mutable { Work(state, std::move(fn)); });
}

}  // namespace frelo::dispatcher
