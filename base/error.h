// Error values shared by every component.
//
// An Error carries a message, an optional wrapped cause and an identity. Wrapping keeps the cause reachable, so
// `Is` can find a well-known error (a "sentinel") anywhere in the chain, the way callers test for "server closed".
// Errors are cheap, immutable values that may be copied and passed between threads freely.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace base {

class Error {
 public:
  // A new error with its own identity.
  static Error New(std::string message);
  // "context: cause", keeping `cause` reachable through `Is` and `Cause`.
  static Error Wrap(const Error& cause, std::string_view context);
  // An error whose text is exactly `message` but whose cause is `cause` (for formats such as "%w" alone or
  // texts where the cause is not at the end).
  static Error WithCause(std::string message, const Error& cause);

  const std::string& message() const { return data_->message; }
  // The wrapped error, or nullptr.
  const Error* Cause() const { return data_->cause ? data_->cause.get() : nullptr; }
  // True when `target` is this error or any error in its cause chain (same identity, not same text).
  bool Is(const Error& target) const;

  friend bool operator==(const Error& a, const Error& b) { return a.data_ == b.data_; }

 private:
  struct Data {
    std::string message;
    std::shared_ptr<const Error> cause;
  };
  explicit Error(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  std::shared_ptr<const Data> data_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error::New(std::move(message)));
}
inline std::unexpected<Error> Fail(const Error& err) { return std::unexpected(err); }

inline Status Ok() { return {}; }

}  // namespace base

// Evaluates a Result-valued expression; on error returns the error from the enclosing function, otherwise the
// expression's value (nothing for Status).
#define TRY(expr)                                              \
  ({                                                           \
    auto&& try_result_ = (expr);                               \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    std::move(try_result_).value();                            \
  })
