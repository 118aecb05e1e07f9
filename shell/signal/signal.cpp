/*
 * Keeps the shutdown callbacks and a started flag in one mutex-guarded object, and leaves catching
 * the signals to the platform's StartWatching, whose task calls Shutdown.
 */
#include "shell/signal/signal.h"

#include <cstdio>
#include <vector>

#include "base/mutex.h"
#include "shell/signal/watch.h"

namespace frelo::signal {

namespace {

struct Watcher {
  base::Mutex mu;
  std::vector<std::function<void()>> callbacks GUARDED_BY(mu);
  bool started GUARDED_BY(mu) = false;
};

Watcher& TheWatcher() {
  static auto* watcher = new Watcher;  // lives as long as the process; tasks may use it at exit
  return *watcher;
}

}  // namespace

namespace internal {

void Shutdown() {
  std::fputs("\nCtrl+C detected. Shutting down...\n", stderr);
  std::fflush(stderr);
  std::vector<std::function<void()>> callbacks;
  {
    base::MutexLock lock(TheWatcher().mu);
    // Callbacks run from a copy with the mutex released, so one may call OnShutdown without
    // deadlock; a callback added that late is not run.
    callbacks = TheWatcher().callbacks;
  }
  for (const auto& callback : callbacks)
    callback();
}

}  // namespace internal

void OnShutdown(std::function<void()> callback) {
  base::MutexLock lock(TheWatcher().mu);
  TheWatcher().callbacks.push_back(std::move(callback));
}

void Start() {
  {
    base::MutexLock lock(TheWatcher().mu);
    if (TheWatcher().started)
      return;
    TheWatcher().started = true;
  }
  internal::StartWatching();
}

}  // namespace frelo::signal
