#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "base/task.h"
#include "shell/signal/watch.h"

namespace frelo::signal::internal {

namespace {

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
  Shutdown();
}

}  // namespace

void StartWatching() {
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

}  // namespace frelo::signal::internal
