/*
 * Checks the window decisions as plain values, without creating a window, mostly through tables
 * whose rows are traced by name or input when they fail. Expected flags, commands and attributes
 * are largely written as raw numbers, so a changed constant in the header shows up here as well.
 * The last three tests run the debouncer on real time and use promises to wait for its functions
 * instead of sleeping.
 */
#include "shell/host/windows/main_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "shell/host/windows/debouncer.h"

namespace frelo::winhost {
namespace {

using State = options::WindowStartState;

// One set of options is changed step by step, so each expectation depends on the settings left by
// the lines before it; reordering them changes what is tested.
TEST(MainWindowStyleTest, ExtendedStyleClassAndFrame) {
  options::App app;
  EXPECT_EQ(ExtendedStyleFor(app), 0u);
  EXPECT_EQ(WindowClassNameFor(app), "freloWindow");
  app.AlwaysOnTop = true;
  EXPECT_EQ(ExtendedStyleFor(app), 0x8u);

  // Present but default Windows options already add 0x50000, here on top of the topmost bit 0x8
  // that is still set.
  app.Windows = std::make_shared<options::WindowsOptions>();
  EXPECT_EQ(ExtendedStyleFor(app), 0x50008u);
  app.Windows->WindowIsTranslucent = true;
  app.AlwaysOnTop = false;
  // Topmost is off again and translucency on: 0x50000 | 0x200000.
  EXPECT_EQ(ExtendedStyleFor(app), 0x250000u);
  EXPECT_EQ(WindowClassNameFor(app), "freloWindow");
  app.Windows->WindowClassName = "velmoMain";
  EXPECT_EQ(WindowClassNameFor(app), "velmoMain");

  // Decorations need a frameless window, so an ordinary one answers false even though nothing
  // turns them off.
  EXPECT_FALSE(FramelessWithDecorations(app));
  app.Frameless = true;
  EXPECT_TRUE(FramelessWithDecorations(app));
  app.Windows->DisableFramelessWindowDecorations = true;
  EXPECT_FALSE(FramelessWithDecorations(app));
  // Dropping the Windows options also drops the switch that turned the decorations off, so the
  // default returns.
  app.Windows.reset();
  EXPECT_TRUE(FramelessWithDecorations(app));
}

// Builds a version record from its three numbers; the other fields keep their defaults.
WindowsVersionInfo Version(std::int64_t major, std::int64_t minor, std::int64_t build) {
  WindowsVersionInfo v;
  v.Major = major, v.Minor = minor, v.Build = build;
  return v;
}

TEST(MainWindowThemeTest, VersionHighContrastAndThemeDecideTheTitleBar) {
  // `attributes` is the exact list expected, in order; an empty list means that the title bar is
  // left alone.
  struct Case {
    const char* name;
    std::optional<WindowsVersionInfo> version;
    bool high_contrast;
    std::int64_t theme;
    bool system_dark;
    std::vector<DwmAttribute> attributes;
  } cases[] = {
      {"no version record", std::nullopt, false, kThemeDark, false, {}},
      {"missing major", Version(-1, 0, 22631), false, kThemeDark, false, {}},
      {"before 17763", Version(10, 0, 17762), false, kThemeDark, false, {}},
      {"high contrast", Version(10, 0, 22631), true, kThemeDark, true, {}},
      {"17763 uses the older attribute", Version(10, 0, 17763), false, kThemeDark, false, {{19, 1}}},
      {"18985 uses the newer one", Version(10, 0, 18985), false, kThemeDark, false, {{20, 1}}},
      {"light", Version(10, 0, 22631), false, kThemeLight, true, {{20, 0}}},
      {"system dark", Version(10, 0, 22631), false, kThemeSystemDefault, true, {{20, 1}}},
      {"system light", Version(10, 0, 22631), false, kThemeSystemDefault, false, {{20, 0}}},
      // Every field is compared on its own: a higher major with a lower build is not new enough.
      {"11.0.100", Version(11, 0, 100), false, kThemeDark, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts the calls of the callback, which runs inside `PlanTheme`, so capturing the counter by
    // reference is fine.
    int asked = 0;
    ThemePlan plan = PlanTheme(c.version, c.high_contrast, c.theme, true, nullptr, [&] {
      ++asked;
      return c.system_dark;
    });
    // No custom theme is passed, so at most the dark-mode attribute can appear.
    EXPECT_EQ(plan.attributes, c.attributes);
    // The system's setting is read only when the theme follows it and the title bar is changed at all.
    EXPECT_EQ(asked, c.theme == kThemeSystemDefault && !c.attributes.empty() ? 1 : 0);
  }
}

TEST(MainWindowThemeTest, CustomColoursFollowModeAndActivity) {
  // Twelve different values, so that a colour taken from the wrong mode, activity or role cannot
  // pass by chance.
  options::ThemeSettings t;
  t.DarkModeTitleBar = 1, t.DarkModeTitleText = 2, t.DarkModeBorder = 3;
  t.LightModeTitleBar = 4, t.LightModeTitleText = 5, t.LightModeBorder = 6;
  t.DarkModeTitleBarInactive = 7, t.DarkModeTitleTextInactive = 8, t.DarkModeBorderInactive = 9;
  t.LightModeTitleBarInactive = 10, t.LightModeTitleTextInactive = 11, t.LightModeBorderInactive = 12;
  struct Case {
    std::int64_t theme;
    bool active;
    std::int32_t caption, text, border;
  } cases[] = {
      {kThemeDark, true, 1, 2, 3},
      {kThemeLight, true, 4, 5, 6},
      {kThemeDark, false, 7, 8, 9},
      {kThemeLight, false, 10, 11, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "theme " << c.theme << " active " << c.active);
    // The callback may be null because both themes in the table are explicit and the system is not
    // asked.
    ThemePlan plan = PlanTheme(Version(10, 0, 22631), false, c.theme, c.active, &t, nullptr);
    // The order is part of the expectation: mode, caption, text, then border, although border has
    // the lowest number of the three colours.
    std::vector<DwmAttribute> expected = {
        {20, c.theme == kThemeDark ? 1 : 0}, {35, c.caption}, {36, c.text}, {34, c.border}};
    EXPECT_EQ(plan.attributes, expected);
  }
}

TEST(MainWindowThemeTest, BackdropAttributeFrom22621) {
  EXPECT_FALSE(UsesBackdropAttribute(std::nullopt));
  EXPECT_FALSE(UsesBackdropAttribute(Version(10, 0, 22000)));
  EXPECT_TRUE(UsesBackdropAttribute(Version(10, 0, 22621)));
  // Goes through `ParseBuildNumber` to show that a build number read as text works with the
  // version check.
  EXPECT_TRUE(UsesBackdropAttribute(Version(10, 0, ParseBuildNumber("22631"))));
}

TEST(MainWindowShowTest, FirstShowingAndLaterShowingApplyTheStartState) {
  const ShowStep full{ShowStep::kFullscreen, 0};
  const ShowStep forward{ShowStep::kForeground, 0};
  // Shortens the table: sw(5) shows, sw(3) maximises, sw(6) minimises and sw(9) restores.
  auto sw = [](int command) { return ShowStep{ShowStep::kShowWindow, command}; };
  struct Case {
    const char* name;
    State state;
    bool disable_resize, fullscreen_option;
    // `first` is the showing after the first navigation; `later_never_shown` is an explicit show
    // of a window that has not been visible yet, which also brings it forward.
    std::vector<ShowStep> first, later_never_shown;
  } cases[] = {
      {"normal", State::kNormal, false, false, {sw(5)}, {sw(5), forward}},
      {"maximised", State::kMaximised, false, false, {sw(3)}, {sw(3), forward}},
      {"maximised, not resizable", State::kMaximised, true, false, {sw(5)}, {sw(5), forward}},
      // The first showing minimises; a later first showing (the window started hidden) makes it visible.
      {"minimised", State::kMinimised, false, false, {sw(6)}, {sw(9), forward}},
      {"full screen", State::kFullscreen, false, false, {full, sw(5)}, {full, sw(5), forward}},
      {"normal with the full-screen option", State::kNormal, false, true, {full, sw(5)}, {full, sw(5), forward}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options::App app;
    app.WindowStartState = c.state;
    app.DisableResize = c.disable_resize;
    app.Fullscreen = c.fullscreen_option;
    EXPECT_EQ(FirstShowingSteps(app), c.first);
    // The two flags are `has_been_shown` and `is_minimised`; with the first false, the start state
    // decides.
    EXPECT_EQ(ShowWindowSteps(app, false, false), c.later_never_shown);
    // Once shown, the start state no longer matters: a minimised window is restored, any other shown.
    EXPECT_EQ(ShowWindowSteps(app, true, true), (std::vector<ShowStep>{sw(9), forward}));
    EXPECT_EQ(ShowWindowSteps(app, true, false), (std::vector<ShowStep>{sw(5), forward}));
  }
}

TEST(MainWindowFramelessTest, ClientAreaCoversTheWindow) {
  // The proposed area is 600 x 975 and the work area 1920 x 1040 starting at 40, so the two cannot
  // be mistaken for each other in a result.
  const Rect proposed{100, 100, 700, 1075};
  const Rect work{0, 40, 1920, 1080};

  // Both full screen and maximised are set: full screen wins, and neither the work area nor the
  // limits are applied.
  FramelessArea full = FramelessClientArea(proposed, true, true, work, 900, 900, 144);
  EXPECT_EQ(full.rect, proposed);
  EXPECT_EQ(full.bottom_padding, 0);

  // The bottom moves from 1075 to 1076, and the padding gives that one pixel back.
  FramelessArea normal = FramelessClientArea(proposed, false, false, work, 0, 0, 96);
  EXPECT_EQ(normal.rect, (Rect{100, 100, 700, 1076}));
  EXPECT_EQ(normal.bottom_padding, 1);

  // The proposed rectangle is replaced as a whole by the work area, without the extra pixel.
  FramelessArea maximised = FramelessClientArea(proposed, false, true, work, 0, 0, 96);
  EXPECT_EQ(maximised.rect, work);
  EXPECT_EQ(maximised.bottom_padding, 0);

  // A maximum of 900 x 900 logical pixels at 144 DPI is 1350 physical pixels: the width is cut, the height (1040)
  // already fits.
  FramelessArea limited = FramelessClientArea(proposed, false, true, work, 900, 900, 144);
  EXPECT_EQ(limited.rect, (Rect{0, 40, 1350, 1080}));

  // Without a work area there is nothing to fit into, so the maximised window keeps the proposed
  // rectangle despite the limits.
  FramelessArea no_monitor = FramelessClientArea(proposed, false, true, std::nullopt, 900, 900, 144);
  EXPECT_EQ(no_monitor.rect, proposed);
}

TEST(MainWindowMessageBoxTest, TypeAndDefaultButtonGiveTheFlags) {
  // The expected flags include the system-modal bit 0x1000, so an unknown type still gives 0x1000.
  // The default button matters for questions alone: "other" with "no" gets no second-button bit.
  struct Case {
    const char* type;
    const char* default_button;
    unsigned flags;
  } cases[] = {
      {"info", "", 0x1040},        {"error", "", 0x1010},        {"warning", "", 0x1030},
      {"question", "", 0x1004},    {"question", " No ", 0x1104}, {"question", "\tnO\n", 0x1104},
      {"question", "Yes", 0x1004}, {"other", "no", 0x1000},      {"Info", "", 0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " '" << c.default_button << "'");
    EXPECT_EQ(MessageBoxFlags(c.type, c.default_button), c.flags);
  }
  // The index is the message box result, so the empty texts at 0, 8 and 9 stand for values without
  // a button name; 12 is the first that counts as an error.
  const char* answers[] = {"",   "Ok", "Cancel", "Abort",     "Retry",    "Ignore", "Yes",
                           "No", "",   "",       "Try Again", "Continue", "Error"};
  for (int i = 0; i <= 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(MessageBoxAnswer(i), answers[i]);
  }
  EXPECT_EQ(MessageBoxAnswer(4096), "Error");
}

TEST(MainWindowScreensTest, FailedMonitorsAreSummedUpAndGoodOnesKept) {
  // Logical and physical sizes differ by a factor of 1.5, which keeps them distinguishable.
  frontend::Screen good;
  good.IsPrimary = true;
  good.Width = 2880, good.Height = 1620;
  good.Size = {1920, 1080};
  good.PhysicalSize = {2880, 1620};

  ScreensResult all_good = CollectScreens({{good, ""}}, false);
  EXPECT_FALSE(all_good.error);
  ASSERT_EQ(all_good.screens.size(), 1u);
  EXPECT_EQ(all_good.screens[0].Size.Width, 1920);

  // The good monitor sits between two failed ones, so the numbers #1 and #3 prove that places are
  // counted over all monitors and not over the failures.
  ScreensResult some_bad = CollectScreens(
      {{{}, "unable to get DPI for screen"}, {good, ""}, {{}, "Windows call to getMonitorInfo failed"}}, false);
  ASSERT_TRUE(some_bad.error);
  EXPECT_EQ(some_bad.error->message(),
            "2 errors encountered: [Error from monitor #1, unable to get DPI for screen Error from monitor #3, Windows "
            "call to getMonitorInfo failed]");
  // Failed monitors still take their place in the list, with a default screen whose width is 0.
  ASSERT_EQ(some_bad.screens.size(), 3u);
  EXPECT_EQ(some_bad.screens[0].Width, 0);
  EXPECT_TRUE(some_bad.screens[1].IsPrimary);

  // The single monitor's error gives way to the enumeration's, yet both screens are returned.
  ScreensResult failed = CollectScreens({{good, ""}, {{}, "unable to get DPI for screen"}}, true);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->message(), "Windows call to EnumDisplayMonitors failed");
  EXPECT_EQ(failed.screens.size(), 2u);
}

TEST(MainWindowStartTest, StartAddressFromTheContext) {
  EXPECT_EQ(StartAddressFor(base::Context()).url, "http://frelo.localhost/");
  EXPECT_TRUE(StartAddressFor(base::Context()).uses_assets);

  StartAddress with_port = StartAddressFor(base::Context().WithValue("assetserverport", std::string("34115")));
  EXPECT_EQ(with_port.url, "http://frelo.localhost:34115/");
  // An empty port must not leave a bare colon behind the host.
  EXPECT_EQ(StartAddressFor(base::Context().WithValue("assetserverport", std::string())).url,
            "http://frelo.localhost/");

  // With both values in the context the start URL is used unchanged and the port ignored.
  StartAddress own = StartAddressFor(base::Context()
                                         .WithValue("assetserverport", std::string("34115"))
                                         .WithValue("starturl", std::string("http://127.0.0.1:5173/")));
  EXPECT_EQ(own.url, "http://127.0.0.1:5173/");
  EXPECT_FALSE(own.uses_assets);
}

TEST(DebouncerTest, OnlyTheLastOfABurstRunsOnce) {
  // Declared outside the inner block, so that the counters and the promise outlive the debouncer
  // whose functions write to them.
  std::atomic<int> runs{0};
  std::atomic<int> last{0};
  std::promise<void> ran;
  {
    // A quiet period far longer than the burst takes, so that the burst is one burst however loaded the machine.
    Debouncer debouncer(std::chrono::milliseconds(300));
    for (int i = 1; i <= 10; ++i) {
      debouncer.Submit([&, i] {
        // Stored before the promise is fulfilled, so the waiting test reads the value of the
        // function that ran.
        last = i;
        // A second set_value on the same promise would throw, so just the first run fulfils it;
        // surplus runs then show up in the final count.
        if (++runs == 1)
          ran.set_value();
      });
    }
    // The limit is far above the 300 milliseconds of quiet, so it is reached only if the function
    // does not run.
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Ten functions were submitted; a 10 here shows that the newest replaced the others.
    EXPECT_EQ(last, 10);

    // A later burst runs again.
    std::promise<void> again;
    debouncer.Submit([&] {
      ++runs;
      again.set_value();
    });
    ASSERT_EQ(again.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  // Read after the debouncer is gone: one run for the burst of ten and one for the later
  // submission.
  EXPECT_EQ(runs, 2);
}

TEST(DebouncerTest, DestructionDropsAPendingFunction) {
  std::atomic<bool> ran{false};
  {
    // An hour cannot pass during the test, so `ran` could become true only if destruction itself
    // ran the pending function.
    Debouncer debouncer(std::chrono::hours(1));
    debouncer.Submit([&] { ran = true; });
  }
  EXPECT_FALSE(ran);
}

TEST(DebouncerTest, ADebouncedFunctionMayDestroyTheDebouncer) {
  // The holder is shared and the function captures it by value, so the pointer being reset stays
  // alive while the debouncer it owns is destroyed.
  auto debouncer =
      std::make_shared<std::unique_ptr<Debouncer>>(std::make_unique<Debouncer>(std::chrono::milliseconds(1)));
  std::promise<void> done;
  (*debouncer)->Submit([debouncer, &done] {
    // Destroys the debouncer from inside the function it is running, so its destructor must not
    // wait for that function to end.
    debouncer->reset();
    // Uses a capture after the reset, so the running function itself has to survive the
    // debouncer's destruction.
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace frelo::winhost
