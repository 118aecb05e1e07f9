/*
 * Checks the mutex, its scoped guard and the condition variable by asking from a second thread
 * whether the lock is free. Each test has its own mutex, and the probe gives back what it takes,
 * so probing leaves the lock as it was.
 */
#include "base/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

// Whether another thread finds `mu` free (and releases it again at once).
bool FreeElsewhere(Mutex& mu) {
  // A separate thread asks because the caller may hold `mu` itself; get() waits for the answer
  // before the test moves on.
  return std::async(std::launch::async,
                    [&mu] {
                      if (!mu.TryLock())
                        return false;
                      mu.Unlock();
                      return true;
                    })
      .get();
}

TEST(MutexTest, GuardHoldsUntilScopeEndOrUnlockAndReleasesOnce) {
  Mutex mu;
  {
    MutexLock lock(mu);
    EXPECT_FALSE(FreeElsewhere(mu));
    lock.Unlock();
    EXPECT_TRUE(FreeElsewhere(mu));
    lock.Lock();
    EXPECT_FALSE(FreeElsewhere(mu));
  }
  EXPECT_TRUE(FreeElsewhere(mu));
  {
    MutexLock lock(mu);
    lock.Unlock();
  }  // a guard that gave the lock up does not release it a second time
  EXPECT_TRUE(FreeElsewhere(mu));
}

TEST(CondVarTest, WaitReturnsWithTheLockHeldOnceThePredicateHolds) {
  Mutex mu;
  CondVar cv;
  bool ready = false;
  std::thread setter([&] {
    MutexLock lock(mu);
    ready = true;
    cv.NotifyAll();
  });
  {
    MutexLock lock(mu);
    // The setter may run before or after this; if first, the predicate already holds and no
    // notification is needed.
    cv.Wait(mu, [&] { return ready; });
    EXPECT_TRUE(ready);
    EXPECT_FALSE(FreeElsewhere(mu));
  }
  setter.join();
  EXPECT_TRUE(FreeElsewhere(mu));
}

TEST(CondVarTest, TimedWaitGivesThePredicatesLastValueAndKeepsTheLock) {
  Mutex mu;
  CondVar cv;
  MutexLock lock(mu);
  EXPECT_FALSE(cv.WaitFor(mu, 1ms, [] { return false; }));
  EXPECT_FALSE(cv.WaitUntil(mu, std::chrono::steady_clock::now() + 1ms, [] { return false; }));
  // The hour would stall the test if a true predicate did not end the wait at once.
  EXPECT_TRUE(cv.WaitFor(mu, 1h, [] { return true; }));
  cv.WaitFor(mu, 1ms);
  EXPECT_FALSE(FreeElsewhere(mu));
}

TEST(CondVarTest, APredicateThatThrowsLeavesTheLockWithTheCallersGuard) {
  Mutex mu;
  CondVar cv;
  {
    MutexLock lock(mu);
    // Wait has to leave with the mutex held, since the guard still unlocks it at scope end.
    EXPECT_THROW(cv.Wait(mu, []() -> bool { throw std::runtime_error("predicate"); }), std::runtime_error);
    EXPECT_FALSE(FreeElsewhere(mu));
  }
  EXPECT_TRUE(FreeElsewhere(mu));
}

}  // namespace
}  // namespace base
