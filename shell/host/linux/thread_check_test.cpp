// The window and the web view, built with their debug checks on, stop the process when another thread uses them.
#include <gtest/gtest.h>

#include <thread>

#include "shell/host/linux/main_thread.h"
#include "shell/host/linux/main_window.h"
#include "shell/host/linux/webview.h"

namespace frelo::gtkhost {
namespace {

#ifdef NDEBUG
#error "this test needs the window's debug checks: build it without NDEBUG"
#endif

TEST(ThreadCheckDeathTest, WindowAndWebViewStopOffTheWindowThread) {
  // The child re-runs the test from the start rather than forking a process that already runs GTK's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  BindMainThread();
  MainWindow window(WindowConfig{});
  WebView view(WebViewConfig{"frelo", "frelo://app.localhost/", ""}, {});

  EXPECT_DEATH(std::thread([&] { window.GetSize(); }).join(),
               "GetSize: window objects may only be used on the window's thread");
  EXPECT_DEATH(std::thread([&] { window.IsMinimised(); }).join(), "HasState: window objects");
  EXPECT_DEATH(std::thread([&] { view.ExecJS("1;"); }).join(),
               "ExecJS: window objects may only be used on the window's thread");

  // On the window's thread the same calls go through.
  window.GetSize();
  EXPECT_FALSE(window.IsMinimised());
  view.ExecJS("1;");
}

}  // namespace
}  // namespace frelo::gtkhost
