// Lock annotations for clang's thread-safety analysis (-Wthread-safety): which lock guards a member, which locks a
// function needs or must not hold. Under clang they become the analysis's attributes; under other compilers they
// expand to nothing, so annotated code builds everywhere and is checked wherever clang builds it.
//
//   base::Mutex mu_;  // a lock type declared CAPABILITY("mutex"), see below
//   std::string token_ GUARDED_BY(mu_);
//   void StoreLocked() REQUIRES(mu_);
//
// libstdc++'s std::mutex and std::lock_guard carry no annotations: clang warns about GUARDED_BY naming a plain
// std::mutex, and since it cannot see a std::lock_guard take the lock, it reports every guarded access as unlocked.
// Members annotated here therefore need a lock type that declares itself a CAPABILITY, with a SCOPED_CAPABILITY
// guard, before clang can check them: base/mutex.h has them (`base::Mutex`, `base::MutexLock`).
#pragma once

#if defined(__clang__)
#define VELMO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VELMO_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VELMO_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VELMO_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VELMO_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VELMO_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) VELMO_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) VELMO_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) VELMO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) VELMO_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) VELMO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) VELMO_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) VELMO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) VELMO_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VELMO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) VELMO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) VELMO_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) VELMO_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS VELMO_THREAD_ANNOTATION(no_thread_safety_analysis)
