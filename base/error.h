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
#include <type_traits>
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

// The outcome of an operation that can fail: a value (nothing for Status) or the Error that stopped it. It is a
// std::expected that may not be ignored: a call whose Result is dropped does not compile in our build
// (-Werror=unused-result). Where dropping an error is right, say why with a cast: `(void)Flush();  // best-effort`.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  using Base::operator=;
  Result() = default;
  // A plain std::expected, e.g. from a library template, converts without ceremony.
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};
using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error::New(std::move(message)));
}
inline std::unexpected<Error> Fail(const Error& err) {
  return std::unexpected(err);
}

inline Status Ok() {
  return {};
}

}  // namespace base

namespace base::internal {
// TRY moves the value or the error out of its operand, so the operand must be a temporary or std::move(x): an
// lvalue would be left moved-from without a trace at the call site. `T` is the declared type of TRY's binding.
template <typename T>
inline constexpr bool kTryOperandIsRvalue = !std::is_lvalue_reference_v<T>;
}  // namespace base::internal

// Evaluates a Result-valued expression; on error returns the error from the enclosing function, otherwise the
// expression's value (nothing for Status). The expression must be an rvalue (a call, or std::move of a variable).
#define TRY(expr)                                                                           \
  ({                                                                                        \
    auto&& try_result_ = (expr);                                                            \
    static_assert(::base::internal::kTryOperandIsRvalue<decltype(try_result_)>,             \
                  "TRY moves out of its operand: pass a temporary or std::move(variable)"); \
    if (!try_result_)                                                                       \
      return std::unexpected(std::move(try_result_).error());                               \
    std::move(try_result_).value();                                                         \
  })
