// Context: an immutable value that carries key/value pairs, cancellation and an optional deadline.
//
// It plays two roles: the shell context handed to hooks and runtime calls, and the request context that bounds
// network work. Deriving a context never changes the parent; cancelling a parent cancels everything derived from
// it. Contexts are safe to copy and use from any thread.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace base {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The empty background context: no values, never cancelled, no deadline.
  Context();
  static Context Background() { return Context(); }

  // A context that also holds `value` under `key`. A later key shadows an earlier equal key.
  Context WithValue(std::string key, std::any value) const;
  // Looks the key up through this context and its ancestors; nullptr when absent.
  const std::any* Value(std::string_view key) const;
  template <typename T>
  const T* ValueAs(std::string_view key) const {
    const std::any* v = Value(key);
    return v ? std::any_cast<T>(v) : nullptr;
  }

  // A derived context and the function that cancels it (and its descendants). Calling cancel twice is harmless.
  std::pair<Context, std::function<void()>> WithCancel() const;
  // A derived context that ends at `deadline` (or earlier if this one does), with its cancel function.
  std::pair<Context, std::function<void()>> WithDeadline(Clock::time_point deadline) const;
  std::pair<Context, std::function<void()>> WithTimeout(Clock::duration timeout) const {
    return WithDeadline(Clock::now() + timeout);
  }

  // True once cancelled or past the deadline.
  bool Done() const;
  // Why the context ended: ErrCanceled or ErrDeadlineExceeded; an empty optional while it runs.
  std::optional<Error> Err() const;
  // The earliest deadline on the chain, if any.
  std::optional<Clock::time_point> Deadline() const;
  // Blocks until the context ends or `timeout` passes; returns Done().
  bool WaitFor(Clock::duration timeout) const;

  // Whether this is the empty background context (no values, no cancellation).
  bool IsBackground() const;

  static const Error& ErrCanceled();          // "context canceled"
  static const Error& ErrDeadlineExceeded();  // "context deadline exceeded"

  struct Node;
  struct CancelState;

 private:
  explicit Context(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::pair<Context, std::function<void()>> Derive(std::optional<Clock::time_point> deadline) const;
  std::shared_ptr<const Node> node_;
};

}  // namespace base
