#include "base/error.h"

#include <gtest/gtest.h>

namespace base {
namespace {

const Error kSentinel = Error::New("server closed");

Result<int> Half(int v) {
  if (v % 2 != 0)
    return Fail("odd value " + std::to_string(v));
  return v / 2;
}

Result<int> Quarter(int v) {
  int half = TRY(Half(v));
  return TRY(Half(half));
}

Status CheckEven(int v) {
  TRY(Half(v));
  return Ok();
}

// A variable goes in through std::move, which says at the call site that it is used up.
Result<int> HalfOfKept(int v) {
  Result<int> kept = Half(v);
  return TRY(std::move(kept));
}

// TRY refuses an lvalue (a static_assert on this trait), since it would move the value out of it unseen; the
// temporaries and std::move above are what it accepts.
Result<int> lvalue_result = 1;
static_assert(!internal::kTryOperandIsRvalue<decltype((lvalue_result))>);
static_assert(!internal::kTryOperandIsRvalue<const Result<int>&>);
static_assert(internal::kTryOperandIsRvalue<decltype(std::move(lvalue_result))>);
static_assert(internal::kTryOperandIsRvalue<Result<int>&&>);

TEST(ErrorTest, WrapKeepsCauseReachable) {
  Error wrapped = Error::Wrap(Error::Wrap(kSentinel, "listen"), "start server");
  EXPECT_EQ(wrapped.message(), "start server: listen: server closed");
  EXPECT_TRUE(wrapped.Is(kSentinel));
  // Identity, not text, decides.
  EXPECT_FALSE(Error::New("server closed").Is(kSentinel));
  ASSERT_NE(wrapped.Cause(), nullptr);
  EXPECT_EQ(wrapped.Cause()->message(), "listen: server closed");
  EXPECT_TRUE(Error::WithCause("exactly this", kSentinel).Is(kSentinel));
}

TEST(ErrorTest, TryPropagatesFirstError) {
  EXPECT_EQ(Quarter(8).value(), 2);
  EXPECT_EQ(Quarter(6).error().message(), "odd value 3");
  EXPECT_EQ(Quarter(5).error().message(), "odd value 5");
  EXPECT_TRUE(CheckEven(4).has_value());
  EXPECT_EQ(CheckEven(3).error().message(), "odd value 3");
  EXPECT_EQ(HalfOfKept(4).value(), 2);
  EXPECT_EQ(HalfOfKept(3).error().message(), "odd value 3");
}

}  // namespace
}  // namespace base
