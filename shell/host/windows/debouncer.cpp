#include "shell/host/windows/debouncer.h"

namespace frelo::winhost {

Debouncer::Debouncer(std::chrono::milliseconds quiet_period)
    : quiet_period_(quiet_period), thread_([this] { Loop(); }) {}

Debouncer::~Debouncer() {
  {
    base::MutexLock lock(mu_);
    stopping_ = true;
    pending_ = nullptr;
  }
  cv_.NotifyAll();
  thread_.join();
}

void Debouncer::Submit(std::function<void()> fn) {
  {
    base::MutexLock lock(mu_);
    pending_ = std::move(fn);
    due_ = std::chrono::steady_clock::now() + quiet_period_;
  }
  cv_.NotifyAll();
}

void Debouncer::Loop() {
  base::MutexLock lock(mu_);
  while (!stopping_) {
    if (!pending_) {
      cv_.Wait(mu_, [this]() REQUIRES(mu_) { return stopping_ || pending_ != nullptr; });
      continue;
    }
    // Wait out the quiet period; a new submission moves its end, so the wait starts again.
    auto due = due_;
    if (cv_.WaitUntil(mu_, due, [this, due]() REQUIRES(mu_) { return stopping_ || due_ != due; }))
      continue;
    std::function<void()> fn = std::move(pending_);
    pending_ = nullptr;
    lock.Unlock();
    fn();
    lock.Lock();
  }
}

}  // namespace frelo::winhost
