#include <windows.h>

#include <csignal>

#include "base/task.h"
#include "shell/signal/watch.h"

namespace frelo::signal::internal {

namespace {

// Set by the first interrupt or termination request; the watcher task waits on it. A manual-reset event, so later
// requests find it set and change nothing.
HANDLE requested = nullptr;

// Ctrl+C and Ctrl+Break in the console arrive on a thread the system starts for them. Returning TRUE keeps the
// default handler, which would end the process at once, from running.
BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
    return FALSE;
  ::SetEvent(requested);
  return TRUE;
}

// The C run-time's signals (raise, abort's relatives): its handler is reset to the default before each call, so
// it is put back first.
void OnSignal(int signo) {
  std::signal(signo, OnSignal);
  ::SetEvent(requested);
}

}  // namespace

void StartWatching() {
  requested = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (requested == nullptr)
    return;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  base::Spawn([] {
    ::WaitForSingleObject(requested, INFINITE);
    Shutdown();
  });
}

}  // namespace frelo::signal::internal
