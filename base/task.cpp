/*
 * Keeps a mutex-guarded list of functions that `AtExit` appends to and `Exit` runs before it
 * flushes the standard streams and ends the process.
 */
#include "base/task.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace base {
namespace {

Mutex& ExitMutex() {
  // Never freed, so detached threads can still lock it however late they run.
  static auto* mu = new Mutex;
  return *mu;
}
std::vector<std::function<void()>>& ExitFunctions() REQUIRES(ExitMutex()) {
  static auto* fns = new std::vector<std::function<void()>>;
  return *fns;
}

}  // namespace

void Spawn(std::function<void()> fn) {
  std::thread(std::move(fn)).detach();
}

void AtExit(std::function<void()> fn) {
  MutexLock lock(ExitMutex());
  ExitFunctions().push_back(std::move(fn));
}

void Exit(int code) {
  std::vector<std::function<void()>> fns;
  {
    // The list is copied under the lock and run without it, so a registered function may itself
    // call `AtExit` without deadlock.
    MutexLock lock(ExitMutex());
    fns = ExitFunctions();
  }
  for (auto it = fns.rbegin(); it != fns.rend(); ++it)
    (*it)();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace base
