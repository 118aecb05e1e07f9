/*
 * Drives a real GTK window on an X display and checks its size limits, on-screen placement, close
 * handling and the queue that carries work to its thread. The window system answers requests
 * later, so a test makes a change and then lets Pump turn the GTK loop until the window reports
 * the expected state. The suite setup must run first, since it initialises GTK and binds the test
 * thread as the window's thread.
 */
#include "shell/host/linux/main_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "shell/host/linux/main_thread.h"

namespace frelo::gtkhost {
namespace {

// Runs the GTK loop until `done` holds or a generous bound passes.
bool Pump(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    // FALSE keeps the iteration from blocking; a blocking one could sleep past the deadline when
    // no event arrives.
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

class MainWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    // Calls queued by Invoke run on the thread bound here, so it must be the one that pumps the
    // loop.
    BindMainThread();
  }
};

TEST_F(MainWindowTest, SizeLimitsHoldAndCloseOnlyNotifies) {
  WindowConfig cfg;
  cfg.title = "velmoapp | 2.17.0";
  cfg.width = 400;
  cfg.height = 650;
  cfg.min_width = 400;
  cfg.min_height = 650;
  cfg.max_width = 900;
  cfg.max_height = 900;
  MainWindow window(cfg);
  int closes = 0;
  window.SetOnClose([&] { ++closes; });
  window.Show();
  ASSERT_TRUE(Pump([&] { return window.IsVisible(); }));
  EXPECT_STREQ(gtk_window_get_title(window.gtk_window()), "velmoapp | 2.17.0");
  EXPECT_EQ(window.GetSize(), (std::pair<int64_t, int64_t>{400, 650}));

  // One case lies below the minimum, one above the maximum and one between them: 100x100 is raised
  // to 400x650, 2000x2000 is cut to 900x900, and 500x700 stays.
  struct Case {
    int64_t w, h, want_w, want_h;
  } cases[] = {{100, 100, 400, 650}, {2000, 2000, 900, 900}, {500, 700, 500, 700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    window.SetSize(c.w, c.h);
    EXPECT_TRUE(Pump([&] {
      return window.GetSize() == std::pair<int64_t, int64_t>{c.want_w, c.want_h};
    })) << window.GetSize().first
        << "x" << window.GetSize().second;
  }

  // A larger minimum grows the window.
  window.SetSize(400, 650);
  // The last case left the window at 500x700, the very size expected after the new minimum, so it
  // must first be seen at 400x650 for the growth to show.
  ASSERT_TRUE(Pump([&] { return window.GetSize() == std::pair<int64_t, int64_t>{400, 650}; }));
  window.SetMinSize(500, 700);
  EXPECT_TRUE(Pump([&] { return window.GetSize() == std::pair<int64_t, int64_t>{500, 700}; }));

  // The close request reaches the handler and leaves the window alive.
  gtk_window_close(window.gtk_window());
  EXPECT_TRUE(Pump([&] { return closes == 1; }));
  EXPECT_TRUE(window.IsVisible());
  window.Hide();
  EXPECT_FALSE(window.IsVisible());
}

// Positions and sizes from the page can be any 64-bit number: the window lands on the screen (Xvfb's 1280 × 1024,
// no window manager, so the work area is the whole screen) and within its size limits.
TEST_F(MainWindowTest, HostilePositionsAndSizesKeepTheWindowOnScreen) {
  WindowConfig cfg;
  cfg.width = 400;
  cfg.height = 650;
  cfg.min_width = 400;
  cfg.min_height = 650;
  cfg.max_width = 900;
  cfg.max_height = 900;
  MainWindow window(cfg);
  window.Show();
  ASSERT_TRUE(Pump([&] { return window.IsVisible(); }));
  GdkRectangle screen;
  gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  // The wanted positions below are worked out from this screen size, so another size ends the test
  // here.
  ASSERT_EQ(screen.width, 1280);
  ASSERT_EQ(screen.height, 1024);
  using Pos = std::pair<int64_t, int64_t>;

  // The far corner for a 400x650 window is 1280 - 400 = 880 and 1024 - 650 = 374. INT_MAX + 1 must
  // also land at 880: cut to 32 bits it would turn negative and land at 0.
  struct PositionCase {
    int64_t x, y;
    Pos want;
  } positions[] = {
      {INT_MAX, INT_MAX, {880, 374}}, {INT_MIN, INT_MIN, {0, 0}}, {INT64_MAX, INT64_MIN, {880, 0}},
      {5000, 5000, {880, 374}},       {-300, 100, {0, 100}},      {int64_t{INT_MAX} + 1, 20, {880, 20}},
  };
  for (const PositionCase& c : positions) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    // From a known place first, so that each case is seen arriving.
    window.SetPosition(100, 100);
    ASSERT_TRUE(Pump([&] { return window.GetPosition() == Pos{100, 100}; }));
    window.SetPosition(c.x, c.y);
    EXPECT_TRUE(Pump([&] { return window.GetPosition() == c.want; }))
        << window.GetPosition().first << "," << window.GetPosition().second;
  }

  struct SizeCase {
    int64_t w, h;
    Pos want;
  } sizes[] = {
      {INT64_MAX, INT64_MAX, {900, 900}}, {INT64_MIN, INT_MIN, {400, 650}}, {int64_t{INT_MAX} + 1, 700, {900, 700}}};
  for (const SizeCase& c : sizes) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // 500x700 is within the limits and differs from each wanted result, so a leftover size cannot
    // satisfy the wait below.
    window.SetSize(500, 700);
    ASSERT_TRUE(Pump([&] { return window.GetSize() == Pos{500, 700}; }));
    window.SetSize(c.w, c.h);
    EXPECT_TRUE(Pump([&] { return window.GetSize() == c.want; }))
        << window.GetSize().first << "x" << window.GetSize().second;
  }
}

TEST_F(MainWindowTest, InvokeRunsInQueueOrderAndSyncWaits) {
  std::vector<int> order;
  std::atomic<bool> synced{false};
  std::thread worker([&] {
    Invoke([&] { order.push_back(1); });
    Invoke([&] { order.push_back(2); });
    InvokeSync([&] { order.push_back(3); });
    synced = true;
  });
  // The worker blocks in InvokeSync until this thread runs the loop, so joining it before pumping
  // would deadlock. Once synced is set, all three pushes have run.
  ASSERT_TRUE(Pump([&] { return synced.load(); }));
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  int direct = 0;
  InvokeSync([&] { direct = 7; });  // on the window's thread: runs at once
  EXPECT_EQ(direct, 7);
}

}  // namespace
}  // namespace frelo::gtkhost
