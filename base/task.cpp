#include "base/task.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace base {
namespace {

std::mutex& ExitMutex() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::vector<std::function<void()>>& ExitFunctions() {
  static auto* fns = new std::vector<std::function<void()>>;
  return *fns;
}

}  // namespace

void Spawn(std::function<void()> fn) {
  std::thread(std::move(fn)).detach();
}

void AtExit(std::function<void()> fn) {
  std::lock_guard lock(ExitMutex());
  ExitFunctions().push_back(std::move(fn));
}

void Exit(int code) {
  std::vector<std::function<void()>> fns;
  {
    std::lock_guard lock(ExitMutex());
    fns = ExitFunctions();
  }
  for (auto it = fns.rbegin(); it != fns.rend(); ++it)
    (*it)();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace base
