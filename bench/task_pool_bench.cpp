// Handing a page message to a task and hearing back from it: a new thread per message (base::Spawn) against the
// dispatcher's pool of reused workers. One message at a time, as a page awaiting each call sends them.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "base/task.h"
#include "shell/dispatcher/task_pool.h"

namespace {

// One hand-off: start the work with `run`, wait until it ran.
template <typename RunFn>
void HandOff(benchmark::State& state, RunFn run) {
  std::mutex mu;
  std::condition_variable cv;
  std::int64_t done = 0;
  std::int64_t sent = 0;
  for (auto _ : state) {
    ++sent;
    run([&] {
      std::lock_guard lock(mu);
      ++done;
      cv.notify_one();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done == sent; });
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SpawnPerMessage(benchmark::State& state) {
  HandOff(state, [](std::function<void()> fn) { base::Spawn(std::move(fn)); });
}
BENCHMARK(BM_SpawnPerMessage)->UseRealTime();

void BM_TaskPool(benchmark::State& state) {
  frelo::dispatcher::TaskPool pool;
  HandOff(state, [&](std::function<void()> fn) { pool.Run(std::move(fn)); });
}
BENCHMARK(BM_TaskPool)->UseRealTime();

}  // namespace
