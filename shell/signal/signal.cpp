#include "shell/signal/signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <vector>

#include "base/task.h"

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

// The signal queue: a non-blocking pipe the handler writes one byte per signal into.
int queue_fds[2] = {-1, -1};
// Room for two signals; more are dropped, as they would change nothing.
std::atomic<int> queued{0};

void Handle(int signo) {
  if (queued.fetch_add(1) >= 2)
    return;
  unsigned char b = static_cast<unsigned char>(signo);
  int saved = errno;
  ssize_t ignored = ::write(queue_fds[1], &b, 1);
  (void)ignored;
  errno = saved;
}

void Watch() {
  unsigned char b = 0;
  while (::read(queue_fds[0], &b, 1) != 1) {
    if (errno != EINTR)
      return;
  }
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

}  // namespace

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
  if (::pipe2(queue_fds, O_CLOEXEC) != 0)
    return;
  ::fcntl(queue_fds[1], F_SETFL, O_NONBLOCK);
  struct sigaction action = {};
  action.sa_handler = Handle;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  base::Spawn(Watch);
}

}  // namespace frelo::signal
