#include "shell/signal/signal.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "shell/signal/watch.h"

namespace frelo::signal {

namespace {

struct Watcher {
  std::mutex mu;
  std::vector<std::function<void()>> callbacks;  // guarded by mu
  bool started = false;                          // guarded by mu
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
    std::lock_guard lock(TheWatcher().mu);
    callbacks = TheWatcher().callbacks;
  }
  for (const auto& callback : callbacks)
    callback();
}

}  // namespace internal

void OnShutdown(std::function<void()> callback) {
  std::lock_guard lock(TheWatcher().mu);
  TheWatcher().callbacks.push_back(std::move(callback));
}

void Start() {
  {
    std::lock_guard lock(TheWatcher().mu);
    if (TheWatcher().started)
      return;
    TheWatcher().started = true;
  }
  internal::StartWatching();
}

}  // namespace frelo::signal
