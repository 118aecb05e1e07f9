#include "shell/signal/signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace frelo::signal {
namespace {

TEST(SignalTest, FirstInterruptRunsCallbacksInOrderAndLaterOnesDoNothing) {
  struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<int> calls;
  };
  static Seen seen;  // callbacks stay registered for the process
  for (int i = 1; i <= 2; ++i) {
    OnShutdown([i] {
      std::lock_guard lock(seen.mu);
      seen.calls.push_back(i);
      seen.cv.notify_all();
    });
  }
  Start();
  Start();  // a second start changes nothing

  ::testing::internal::CaptureStderr();
  ASSERT_EQ(std::raise(SIGINT), 0);
  {
    std::unique_lock lock(seen.mu);
    seen.cv.wait_for(lock, std::chrono::seconds(20), [] { return seen.calls.size() >= 2; });
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\nCtrl+C detected. Shutting down...\n");

  // The process survives further signals (the default action would end it) and nothing runs again.
  ASSERT_EQ(std::raise(SIGINT), 0);
  ASSERT_EQ(std::raise(SIGTERM), 0);
  ASSERT_EQ(std::raise(SIGINT), 0);
  std::lock_guard lock(seen.mu);
  EXPECT_EQ(seen.calls, (std::vector<int>{1, 2}));
}

TEST(SignalDeathTest, TerminateSignalAlsoStartsTheShutdown) {
  EXPECT_EXIT(
      {
        OnShutdown([] { std::_Exit(7); });
        Start();
        std::raise(SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(20));  // the watcher ends the process long before this
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(7), "Ctrl\\+C detected. Shutting down...");
}

}  // namespace
}  // namespace frelo::signal
