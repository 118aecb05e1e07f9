/*
 * Checks how contexts derived from one another share values and endings. A value set on a derived
 * context hides the outer one without altering it, while cancellation and deadlines pass down to
 * descendants and leave ancestors running. WithCancel and WithTimeout return the context paired
 * with the function that ends it.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, ValuesShadowAndParentsStayUnchanged) {
  Context root = Context::Background().WithValue("a", 1);
  Context child = root.WithValue("a", 2).WithValue("b", std::string("x"));
  EXPECT_EQ(*root.ValueAs<int>("a"), 1);
  EXPECT_EQ(*child.ValueAs<int>("a"), 2);
  EXPECT_EQ(*child.ValueAs<std::string>("b"), "x");
  EXPECT_EQ(root.Value("b"), nullptr);
  EXPECT_EQ(child.ValueAs<int>("b"), nullptr);  // wrong type
  EXPECT_TRUE(Context::Background().IsBackground());
  EXPECT_FALSE(root.IsBackground());
}

TEST(ContextTest, CancelReachesDescendantsNotAncestors) {
  auto [parent, cancel_parent] = Context::Background().WithCancel();
  auto [child, cancel_child] = parent.WithValue("k", 1).WithCancel();
  auto [grandchild, cancel_grandchild] = child.WithCancel();
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_FALSE(parent.Done());
  EXPECT_TRUE(child.Err()->Is(Context::ErrCanceled()));
  cancel_parent();
  cancel_parent();  // harmless twice
  EXPECT_TRUE(parent.Done());
  // Deriving from an ended context gives an ended context.
  auto [late, cancel_late] = parent.WithCancel();
  EXPECT_TRUE(late.Done());
  cancel_grandchild();
  cancel_late();
}

TEST(ContextTest, DeadlineEndsAndWaitWakesOnCancel) {
  auto [short_ctx, cancel_short] = Context::Background().WithTimeout(20ms);
  // The 10s limit is far above the 20ms deadline, so a true result has to come from the context
  // ending, not from the wait running out.
  EXPECT_TRUE(short_ctx.WaitFor(10s));
  EXPECT_TRUE(short_ctx.Err()->Is(Context::ErrDeadlineExceeded()));
  // A child cannot outlive its parent's deadline.
  auto [child, cancel_child] = short_ctx.WithTimeout(1h);
  EXPECT_TRUE(child.Done());

  auto [ctx, cancel] = Context::Background().WithCancel();
  // The init-capture gives the closure its own object, so the thread holds no reference to the
  // test's locals.
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  EXPECT_TRUE(ctx.WaitFor(30s));
  // A joinable std::thread that is destroyed ends the process, so the join must come before the
  // test returns.
  t.join();
  cancel_short();
  cancel_child();
}

}  // namespace
}  // namespace base
