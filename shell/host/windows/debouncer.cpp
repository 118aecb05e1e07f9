#include "shell/host/windows/debouncer.h"

namespace frelo::winhost {

Debouncer::Debouncer(std::chrono::milliseconds quiet_period) : state_(std::make_shared<State>()) {
  state_->quiet_period = quiet_period;
  thread_ = std::thread([state = state_] { state->Loop(); });
}

Debouncer::~Debouncer() {
  {
    base::MutexLock lock(state_->mu);
    state_->stopping = true;
    state_->pending = nullptr;
  }
  state_->cv.NotifyAll();
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();  // the loop ends when the running function returns
  else
    thread_.join();
}

void Debouncer::Submit(std::function<void()> fn) {
  {
    base::MutexLock lock(state_->mu);
    state_->pending = std::move(fn);
    state_->due = std::chrono::steady_clock::now() + state_->quiet_period;
  }
  state_->cv.NotifyAll();
}

void Debouncer::State::Loop() {
  base::MutexLock lock(mu);
  while (!stopping) {
    if (!pending) {
      cv.Wait(mu, [this]() REQUIRES(mu) { return stopping || pending != nullptr; });
      continue;
    }
    // Wait out the quiet period; a new submission moves its end, so the wait starts again.
    auto until = due;
    if (cv.WaitUntil(mu, until, [this, until]() REQUIRES(mu) { return stopping || due != until; }))
      continue;
    std::function<void()> fn = std::move(pending);
    pending = nullptr;
    lock.Unlock();
    fn();
    lock.Lock();
  }
}

}  // namespace frelo::winhost
