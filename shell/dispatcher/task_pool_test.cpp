#include "shell/dispatcher/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace frelo::dispatcher {
namespace {

constexpr auto kBound = std::chrono::seconds(30);

// Counts arrivals; waits for a count with a generous bound.
class Counter {
 public:
  void Add() {
    std::lock_guard lock(mu_);
    ++count_;
    cv_.notify_all();
  }
  bool WaitFor(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kBound, [&] { return count_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

TEST(TaskPoolTest, NoWorkWaitsBehindBusyWork) {
  // Each round starts work that can only finish once all of the round's work has started: it completes only when
  // every piece got a thread of its own at once, whether an idle worker or a new one.
  TaskPool pool(2);
  constexpr int kPerRound = 6;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Counter started, finished;
    for (int i = 0; i < kPerRound; ++i) {
      pool.Run([&] {
        started.Add();
        started.WaitFor(kPerRound);
        finished.Add();
      });
    }
    ASSERT_TRUE(finished.WaitFor(kPerRound));
  }
}

TEST(TaskPoolTest, WorkersAreReusedAndNeverTheCallersThread) {
  // A thread-local mark tells a fresh thread from a reused one (thread ids are recycled by the system).
  static thread_local bool used = false;
  const std::thread::id caller = std::this_thread::get_id();
  TaskPool pool;
  std::atomic<int> fresh{0}, on_caller{0};
  constexpr int kJobs = 50;
  for (int i = 0; i < kJobs; ++i) {
    Counter done;
    pool.Run([&] {
      on_caller += std::this_thread::get_id() == caller;
      fresh += !used;
      used = true;
      done.Add();
    });
    ASSERT_TRUE(done.WaitFor(1));
  }
  EXPECT_EQ(on_caller.load(), 0);
  EXPECT_GE(fresh.load(), 1);
  // One after another, the work finds the previous worker waiting nearly every time.
  EXPECT_LT(fresh.load(), kJobs / 2);
}

TEST(TaskPoolTest, WorkOutlivesThePool) {
  Counter started, release, done;
  {
    TaskPool pool;
    pool.Run([&] {
      started.Add();
      release.WaitFor(1);
      done.Add();
    });
    ASSERT_TRUE(started.WaitFor(1));
  }
  release.Add();
  EXPECT_TRUE(done.WaitFor(1));
}

}  // namespace
}  // namespace frelo::dispatcher
