/*
 * Checks the toolkit's logic without creating a window: pixel scaling, size limits, style bits,
 * centring, message routing, event decoding and the queue that carries functions to a window's
 * thread. Messages are plain numbers and the invoke message is a made-up id. The table-driven
 * tests name their row through SCOPED_TRACE, so a failure shows which input broke. The limit tests
 * build on the scaling rule, since limits are held in logical pixels and converted when a
 * WM_GETMINMAXINFO answer is built. One test starts threads, to check the queue's order.
 */
#include "shell/host/windows/toolkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace frelo::winhost::toolkit {
namespace {

// Physical is logical * dpi / 96 and back is the reverse, both with the fraction dropped, so a
// round trip can lose a pixel: 650 at 120 DPI is 812.5, kept as 812, and 812 * 96 / 120 is 649.6,
// kept as 649.
TEST(ToolkitScalingTest, LogicalAndPhysicalPixelsAtEachDpi) {
  struct Case {
    int dpi;
    std::int64_t logical;
    std::int64_t physical;  // logical converted, truncated
    std::int64_t back;      // physical converted back, truncated
  };
  // Small sizes suffer most: 1 at 120 DPI comes back as 0, and 3 at 144 DPI as 2. A DPI of 0,
  // which ControlBase::GetWindowDPI returns when it finds none, leaves the size unchanged.
  const Case cases[] = {
      {96, 400, 400, 400},  {96, 650, 650, 650},  {120, 400, 500, 400}, {120, 650, 812, 649},
      {144, 400, 600, 400}, {144, 650, 975, 650}, {192, 400, 800, 400}, {192, 650, 1300, 650},
      {120, 1, 1, 0},       {144, 3, 4, 2},       {192, 0, 0, 0},       {0, 650, 650, 650},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.logical << " at " << c.dpi << " DPI");
    EXPECT_EQ(ToPhysical(c.logical, c.dpi), c.physical);
    EXPECT_EQ(ToLogical(c.physical, c.dpi), c.back);
  }
}

// SizeLimits is written as minimum width, minimum height, maximum width, maximum height, and 0
// means no limit there. {500, 0, 0, 600} therefore widens 400 to 500 and cuts 650 to 600 in one
// call.
TEST(ToolkitLimitsTest, ClampTakesEachAxisOnItsOwn) {
  struct Case {
    const char* name;
    SizeLimits limits;
    std::int64_t width, height;
    Dimensions expected;
  };
  const Case cases[] = {
      {"no limits", {}, 400, 650, {400, 650}},
      {"below the minimum", {500, 700, 0, 0}, 400, 650, {500, 700}},
      {"above the maximum", {0, 0, 300, 300}, 400, 650, {300, 300}},
      {"inside both", {300, 300, 900, 900}, 400, 650, {400, 650}},
      {"only a minimum width", {500, 0, 0, 0}, 400, 650, {500, 650}},
      {"only a maximum height", {0, 0, 0, 600}, 400, 650, {400, 600}},
      {"width below, height above", {500, 0, 0, 600}, 400, 650, {500, 600}},
      {"exactly the minimum", {400, 650, 0, 0}, 400, 650, {400, 650}},
      // The minimum applies first; a maximum below it (which SetMinimum and SetMaximum never leave) wins.
      {"maximum below the minimum", {500, 700, 300, 300}, 400, 650, {300, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.limits.Clamp(c.width, c.height), c.expected);
  }
}

// The limit set last wins: the opposite one moves to equal it where the two would cross, so a
// minimum of 400 becomes 300 when the maximum is set to 300. Zero clears the limit being set and
// moves nothing, which is why the height stays 650 in the one-axis row and the maximum stays 900
// when the minimum is cleared.
TEST(ToolkitLimitsTest, SettingOneLimitMovesTheOtherOutOfItsWay) {
  struct Case {
    const char* name;
    SizeLimits before;
    bool set_minimum;  // else the maximum
    std::int64_t width, height;
    SizeLimits after;
  };
  const Case cases[] = {
      {"maximum lowers the minimum", {400, 650, 0, 0}, false, 300, 300, {300, 300, 300, 300}},
      {"maximum above the minimum keeps it", {400, 650, 0, 0}, false, 900, 900, {400, 650, 900, 900}},
      {"no maximum leaves the minimum", {400, 650, 300, 300}, false, 0, 0, {400, 650, 0, 0}},
      {"maximum of one axis", {400, 650, 0, 0}, false, 300, 0, {300, 650, 300, 0}},
      {"minimum raises the maximum", {0, 0, 300, 300}, true, 400, 650, {400, 650, 400, 650}},
      {"minimum below the maximum keeps it", {0, 0, 900, 900}, true, 500, 700, {500, 700, 900, 900}},
      {"no maximum stays none", {}, true, 500, 700, {500, 700, 0, 0}},
      {"both cleared", {500, 700, 900, 900}, true, 0, 0, {0, 0, 900, 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SizeLimits limits = c.before;
    if (c.set_minimum)
      limits.SetMinimum(c.width, c.height);
    else
      limits.SetMaximum(c.width, c.height);
    EXPECT_EQ(limits, c.after);
  }
}

// Without a limit, answered is false and Form::WndProc passes the message on. Otherwise the sizes
// are in physical pixels, with nullopt on an unlimited axis so that the system's own value there
// is left alone.
TEST(ToolkitLimitsTest, MinMaxInfoIsAnsweredOnlyWithALimit) {
  struct Case {
    const char* name;
    SizeLimits limits;
    int dpi;
    MinMaxAnswer expected;
  };
  // Whether the message is answered depends on the logical limits, not on the converted ones: in
  // the last row 1 * 72 / 96 is cut to 0, both axes are nullopt, and answered is still true.
  const Case cases[] = {
      {"no limits go to the default procedure", {}, 96, {}},
      {"minimum at 96 DPI", {500, 700, 0, 0}, 96, {true, 500, 700, std::nullopt, std::nullopt}},
      {"minimum at 120 DPI", {400, 650, 0, 0}, 120, {true, 500, 812, std::nullopt, std::nullopt}},
      {"both at 144 DPI", {400, 650, 900, 900}, 144, {true, 600, 975, 1350, 1350}},
      {"maximum at 192 DPI", {0, 0, 640, 480}, 192, {true, std::nullopt, std::nullopt, 1280, 960}},
      {"one axis only", {500, 0, 0, 300}, 96, {true, 500, std::nullopt, std::nullopt, 300}},
      // Conversion truncates: a one-pixel minimum below 96 DPI is no minimum on that axis.
      {"too small to convert", {1, 1, 0, 0}, 72, {true, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnswerMinMaxInfo(c.limits, c.dpi, c.dpi), c.expected);
  }
}

// Setting or clearing bits leaves the others alone: 0x00CF0000 less 0x40000 is 0x00CB0000.
// Repeating a change gives the same style, so a caller need not know the current state.
TEST(ToolkitStyleTest, StyleArithmetic) {
  constexpr std::uint32_t kThickFrame = 0x40000;
  constexpr std::uint32_t kMaximizeBox = 0x10000;
  EXPECT_EQ(StyleWithBits(kWsOverlappedWindow, false, kThickFrame), 0x00CB0000u);
  EXPECT_EQ(StyleWithBits(0x00CB0000, true, kThickFrame), kWsOverlappedWindow);
  EXPECT_EQ(StyleWithBits(kWsOverlappedWindow, true, kThickFrame), kWsOverlappedWindow);
  EXPECT_EQ(StyleWithBits(kWsOverlappedWindow, false, kThickFrame | kMaximizeBox), 0x00CA0000u);
  EXPECT_EQ(StyleWithBits(0x00CA0000, false, kThickFrame), 0x00CA0000u);

  struct Case {
    std::uint32_t style, fullscreen;
  };
  // The fullscreen style drops the frame bits 0x00CF0000 and adds popup (0x80000000) and visible
  // (0x10000000). 0x16CF0000 is left with 0x16000000, which the popup bit makes 0x96000000.
  const Case cases[] = {
      // A visible overlapped window with clipped children.
      {0x16CF0000, 0x96000000},
      // A hidden one, and one maximised: the popup is visible, the maximised bit stays.
      {kWsOverlappedWindow, 0x90000000},
      {0x11CF0000, 0x91000000},
      // Without a thick frame or maximise box (resizing disabled).
      {0x00C80000, 0x90000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.style);
    EXPECT_EQ(FullscreenStyle(c.style), c.fullscreen);
  }
  // Bit 0x1, the dialog frame that ControlBase::DisableIcon sets, is taken out; 0x8 and 0x100 in
  // the second value stay.
  EXPECT_EQ(FullscreenExStyle(0x00050001), 0x00050000u);
  EXPECT_EQ(FullscreenExStyle(0x00050108), 0x00050108u);
}

TEST(ToolkitPlacementTest, CentredInTheWorkArea) {
  // A screen of 1280 x 1024 with no task bar, and one with a task bar of 40 pixels at the top of a second monitor.
  EXPECT_EQ(CenteredPosition({0, 0, 1280, 1024}, 400, 650), (Dimensions{440, 187}));
  // The halves are cut separately: the middle, 2880, less 401 / 2 = 200 gives 2680, where halving
  // the whole difference would give 2679. Downwards it is 560 less 325, or 235.
  EXPECT_EQ(CenteredPosition({1920, 40, 3840, 1080}, 401, 651), (Dimensions{2680, 235}));
  // Larger than the work area: the window overhangs on both sides alike.
  EXPECT_EQ(CenteredPosition({0, 0, 800, 600}, 1000, 700), (Dimensions{-100, -50}));
}

TEST(ToolkitRoutingTest, MessagesFireTheirSlot) {
  // Takes the place of the id RegisterWindowMessageW hands out at run time. Such ids start at
  // 0xC000, above the WM_ constants, so the two cannot collide.
  constexpr std::uint32_t kInvoke = 0xC123;
  auto slot = [](EventSlot s) { return Route{Route::Kind::kSlot, s}; };
  struct Case {
    std::uint32_t message;
    std::int64_t lparam;
    Route expected;
  };
  // WM_COMMAND goes to a child only when lparam carries the sending control's handle; 0 means a
  // menu or accelerator, which has no control to ask. Messages that WndProc settles alone, such as
  // WM_DESTROY and WM_GETMINMAXINFO, route to nothing.
  const Case cases[] = {
      {kWmSize, 0, slot(EventSlot::kSize)},
      {kWmSetFocus, 0, slot(EventSlot::kSetFocus)},
      {kWmKillFocus, 0, slot(EventSlot::kKillFocus)},
      {kWmPaint, 0, slot(EventSlot::kPaint)},
      {kWmClose, 0, slot(EventSlot::kClose)},
      {kWmKeyUp, 0, slot(EventSlot::kKeyUp)},
      {kWmMouseMove, 0, slot(EventSlot::kMouseMove)},
      {kWmLButtonDown, 0, slot(EventSlot::kLBDown)},
      {kWmLButtonUp, 0, slot(EventSlot::kLBUp)},
      {kWmLButtonDblClk, 0, slot(EventSlot::kLBDbl)},
      {kWmRButtonDown, 0, slot(EventSlot::kRBDown)},
      {kWmRButtonUp, 0, slot(EventSlot::kRBUp)},
      {kWmRButtonDblClk, 0, slot(EventSlot::kRBDbl)},
      {kWmMButtonDown, 0, slot(EventSlot::kMBDown)},
      {kWmMButtonUp, 0, slot(EventSlot::kMBUp)},
      {kWmMouseHover, 0, slot(EventSlot::kMouseHover)},
      {kWmMouseLeave, 0, slot(EventSlot::kMouseLeave)},
      {kWmDropFiles, 0, slot(EventSlot::kDropFiles)},
      {kWmContextMenu, 0, Route{Route::Kind::kContextMenu}},
      {kWmCommand, 0x1234, Route{Route::Kind::kChild}},
      {kWmCommand, 0, Route{}},
      {kWmNotify, 0x1234, Route{Route::Kind::kChild}},
      {kInvoke, 0, Route{Route::Kind::kInvoke}},
      {kWmKeyDown, 0, Route{}},
      {kWmCreate, 0, Route{}},
      {kWmDestroy, 0, Route{}},
      {kWmGetMinMaxInfo, 0, Route{}},
      {0x0209 /* WM_MOUSEWHEEL */, 0, Route{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << c.message);
    EXPECT_EQ(RouteMessage(c.message, c.lparam, kInvoke), c.expected);
  }
  // Before the invoke message is registered, no message is taken for it.
  EXPECT_EQ(RouteMessage(0, 0, 0), Route{});
}

// The accepted values include both ends of the keyboard range, 0x100 to 0x108, and of the mouse
// range, 0x200 to 0x20D. 0xFF, 0x109, 0x1FF and 0x20E lie just outside, so a bound that is off by
// one fails here.
TEST(ToolkitRoutingTest, PreTranslatedMessages) {
  for (std::uint32_t message : {0x100u, 0x101u, 0x104u, 0x108u, 0x200u, 0x201u, 0x20Du})
    EXPECT_TRUE(IsPreTranslated(message)) << std::hex << message;
  for (std::uint32_t message : {0xFFu, 0x109u, 0x111u, 0x1FFu, 0x20Eu, 0x2A1u, 0x10u})
    EXPECT_FALSE(IsPreTranslated(message)) << std::hex << message;
}

TEST(ToolkitEventTest, EventDataFromTheMessage) {
  // WM_SIZE of a maximised window of 1920 x 1017: sizes are unsigned words.
  SizeEventData size = MakeSizeEventData(2, (1017 << 16) | 1920);
  EXPECT_EQ(size.Type, 2u);
  EXPECT_EQ(size.X, 1920);
  EXPECT_EQ(size.Y, 1017);
  // 40000 has the top bit of its word set; read as signed it would be -25536.
  size = MakeSizeEventData(0, 0xFFFF0000LL | 40000);
  EXPECT_EQ(size.X, 40000);
  EXPECT_EQ(size.Y, 65535);
  // A captured pointer above and left of the client area.
  MouseEventData mouse = MakeMouseEventData(0x0001, 0xFFFEFFFBLL);
  // The low word 0xFFFB is 65531, which as a signed word is -5; the high word 0xFFFE is -2.
  EXPECT_EQ(mouse.X, -5);
  EXPECT_EQ(mouse.Y, -2);
  EXPECT_EQ(mouse.Button, 1u);
}

// Binding again replaces the earlier handler rather than adding to it, so only 2 is recorded.
TEST(ToolkitEventTest, SlotHoldsOneHandler) {
  EventManager slot;
  Event event;
  slot.Fire(event);  // empty: nothing happens
  EXPECT_FALSE(slot.Bound());
  std::vector<int> fired;
  slot.Bind([&](const Event&) { fired.push_back(1); });
  slot.Bind([&](const Event& e) {
    fired.push_back(2);
    EXPECT_EQ(std::get<SizeEventData>(e.Data).X, 7);
  });
  event.Data = SizeEventData{0, 7, 8};
  slot.Fire(event);
  EXPECT_EQ(fired, std::vector<int>{2});
}

// Several threads queue while the owner thread runs the queue as an invoke message would: every function runs
// once, on the owner's thread, each thread's functions in the order that thread queued them.
TEST(ToolkitDispatchQueueTest, FunctionsFromSeveralThreadsRunInTheirOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  DispatchQueue queue;
  // One list for each queueing thread, because the order between threads is not fixed and only the
  // order within one can be checked.
  std::vector<std::vector<int>> ran(kThreads);  // touched only by the owner thread
  std::atomic<int> finished_threads = 0;
  const auto owner = std::this_thread::get_id();
  std::atomic<bool> off_thread = false;

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // t and i are captured by value: i moves on, and the thread may have ended, before the
        // owner runs the function.
        queue.Append([&, t, i] {
          if (std::this_thread::get_id() != owner)
            off_thread = true;
          ran[t].push_back(i);
        });
      }
      ++finished_threads;
    });
  }
  std::size_t total = 0;
  // The deadline turns a lost function into a failed count below instead of an endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (total < kThreads * kPerThread && std::chrono::steady_clock::now() < deadline) {
    total += queue.RunAll();
    if (finished_threads < kThreads)
      std::this_thread::yield();
  }
  // Joined before the assertion, because a failing ASSERT returns from the test and destroying a
  // joinable std::thread ends the process.
  for (auto& thread : threads)
    thread.join();
  ASSERT_EQ(total, std::size_t{kThreads * kPerThread});
  EXPECT_FALSE(off_thread);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(ran[t].size(), std::size_t{kPerThread});
    for (int i = 0; i < kPerThread; ++i)
      ASSERT_EQ(ran[t][i], i);
  }
}

// A function queued during RunAll waits for the next call, so functions that queue others cannot
// keep one call busy for ever. The result counts the functions run: 2, then the late one, then 0
// for an empty queue.
TEST(ToolkitDispatchQueueTest, QueuedFunctionMayQueueMore) {
  DispatchQueue queue;
  std::vector<int> ran;
  queue.Append([&] {
    ran.push_back(1);
    // Runs at the next turn: the queue's lock is not held while a function runs.
    queue.Append([&] { ran.push_back(3); });
  });
  queue.Append([&] { ran.push_back(2); });
  EXPECT_EQ(queue.RunAll(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(queue.RunAll(), 1u);
  EXPECT_EQ(queue.RunAll(), 0u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace frelo::winhost::toolkit
