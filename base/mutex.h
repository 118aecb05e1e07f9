// The lock types every component uses: `Mutex` (and `SharedMutex` for the few readers-writer locks), the scoped
// guards that take them (`MutexLock`, `WriterLock`, `ReaderLock`) and `CondVar`, a condition variable that waits
// with a held `Mutex`. They wrap the standard library's types and add the annotations of base/thread_annotations.h,
// so clang's -Wthread-safety can check that each member declared GUARDED_BY a lock is touched only with that lock
// held (the fuzz preset builds with clang 19 and turns these warnings into errors). Under GCC the annotations are
// empty and the types cost what the standard ones cost.
//
//   base::Mutex mu_;
//   bool done_ GUARDED_BY(mu_) = false;
//   base::CondVar cv_;
//
//   void Finish() EXCLUDES(mu_) {
//     base::MutexLock lock(mu_);
//     done_ = true;
//     cv_.NotifyAll();
//   }
//   void Await() EXCLUDES(mu_) {
//     base::MutexLock lock(mu_);
//     cv_.Wait(mu_, [&]() REQUIRES(mu_) { return done_; });
//   }
//
// A predicate that reads guarded members says REQUIRES on the lambda: the wait calls it with the lock held, which
// the analysis cannot see through the call. `MutexLock::Unlock()`/`Lock()` let a scope drop the lock around a
// callback or a slow call and take it back; the guard releases the lock at the end of the scope only if it holds
// it then. Any thread may use these types; none is recursive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "base/thread_annotations.h"

namespace base {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }
  [[nodiscard]] bool TryLock() TRY_ACQUIRE(true) { return mu_.try_lock(); }
  // Tells the analysis that the calling thread holds the lock, where it cannot follow that itself (a callback that
  // is documented to run under the lock). It checks nothing at run time.
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  friend class CondVar;
  std::mutex mu_;
};

// Holds a Mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.Lock(); }
  ~MutexLock() RELEASE() {
    if (locked_)
      mu_.Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Drops the lock before the scope ends (a callback or a slow call follows) and takes it back.
  void Unlock() RELEASE() {
    mu_.Unlock();
    locked_ = false;
  }
  void Lock() ACQUIRE() {
    mu_.Lock();
    locked_ = true;
  }

 private:
  Mutex& mu_;
  bool locked_ = true;
};

// Waits for a change that another thread makes under a Mutex. Every wait takes the Mutex held and returns with it
// held; in between, the lock is released. Waits with a predicate return once it holds (spurious wake-ups are
// absorbed); the timed ones return its last value.
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait(Mutex& mu) REQUIRES(mu) {
    Adopted lock(mu);
    cv_.wait(lock.lock);
  }
  // Returns after the timeout, on a notification or spuriously: the caller checks what it waits for again.
  void WaitFor(Mutex& mu, std::chrono::nanoseconds timeout) REQUIRES(mu) {
    Adopted lock(mu);
    cv_.wait_for(lock.lock, timeout);
  }
  // Unchecked inside: `ready` says which lock it needs by the caller's name for it, which cannot be matched to `mu`.
  template <typename Predicate>
  void Wait(Mutex& mu, Predicate ready) REQUIRES(mu) NO_THREAD_SAFETY_ANALYSIS {
    Adopted lock(mu);
    cv_.wait(lock.lock, std::move(ready));
  }
  template <typename Rep, typename Period, typename Predicate>
  bool WaitFor(Mutex& mu, std::chrono::duration<Rep, Period> timeout, Predicate ready)
      REQUIRES(mu) NO_THREAD_SAFETY_ANALYSIS {  // as Wait
    Adopted lock(mu);
    return cv_.wait_for(lock.lock, timeout, std::move(ready));
  }
  template <typename Clock, typename Duration, typename Predicate>
  bool WaitUntil(Mutex& mu, std::chrono::time_point<Clock, Duration> deadline, Predicate ready)
      REQUIRES(mu) NO_THREAD_SAFETY_ANALYSIS {  // as Wait
    Adopted lock(mu);
    return cv_.wait_until(lock.lock, deadline, std::move(ready));
  }

  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }

 private:
  // Lends the caller's held lock to std::condition_variable for one wait and gives it back held, also when the
  // predicate throws, so the caller's guard still owns it.
  struct Adopted {
    explicit Adopted(Mutex& mu) : lock(mu.mu_, std::adopt_lock) {}
    ~Adopted() { (void)lock.release(); }  // ownership returns to the caller's guard
    std::unique_lock<std::mutex> lock;
  };
  std::condition_variable cv_;
};

// A readers-writer lock: many readers or one writer.
class CAPABILITY("mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }
  void LockShared() ACQUIRE_SHARED() { mu_.lock_shared(); }
  void UnlockShared() RELEASE_SHARED() { mu_.unlock_shared(); }

 private:
  std::shared_mutex mu_;
};

// Holds a SharedMutex exclusively for its scope.
class SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.Lock(); }
  ~WriterLock() RELEASE() { mu_.Unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& mu_;
};

// Holds a SharedMutex shared for its scope.
class SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mu) ACQUIRE_SHARED(mu) : mu_(mu) { mu_.LockShared(); }
  ~ReaderLock() RELEASE() { mu_.UnlockShared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& mu_;
};

}  // namespace base
