/*
 * Checks what MergeDefaults does to an App in place: absent settings are filled in, sizes are
 * fitted to the limits, a given logger, log level and colour stay, and the CSS drag strings are
 * escaped. A table drives the numeric cases, each on a fresh App. The last test fixes the JSON
 * form of RGBA and SecondInstanceData.
 */
#include "shell/options/options.h"

#include <gtest/gtest.h>

namespace frelo::options {
namespace {

TEST(MergeDefaultsTest, SizesAndLimits) {
  // A maximum of 0 sets no limit: 300x650 with minimum 400x700 and maximum 0x0 becomes 400x700.
  // The maxima have no wanted column because they must come back as given.
  struct Case {
    const char* name;
    std::int64_t w, h, min_w, min_h, max_w, max_h;
    // A minimum above its maximum is lowered to it: minimum 500 with maximum 400 gives 400, and
    // width 450 ends at 400 too. Defaults come before limits, so 0x0 under a maximum of 800x600
    // becomes 1024x768 first and then 800x600.
    std::int64_t want_w, want_h, want_min_w, want_min_h;
  } cases[] = {
      {"zero size", 0, 0, 0, 0, 0, 0, 1024, 768, 0, 0},
      {"negative size", -5, -1, 0, 0, 0, 0, 1024, 768, 0, 0},
      {"min above max", 450, 650, 500, 0, 400, 0, 400, 650, 400, 0},
      {"raised to min", 300, 650, 400, 700, 0, 0, 400, 700, 400, 700},
      {"lowered to max", 1000, 950, 0, 0, 900, 900, 900, 900, 0, 0},
      {"application's values", 400, 650, 400, 650, 900, 900, 400, 650, 400, 650},
      {"defaults then limits", 0, 0, 0, 0, 800, 600, 800, 600, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    app.Width = c.w;
    app.Height = c.h;
    app.MinWidth = c.min_w;
    app.MinHeight = c.min_h;
    app.MaxWidth = c.max_w;
    app.MaxHeight = c.max_h;
    MergeDefaults(app);
    EXPECT_EQ(app.Width, c.want_w);
    EXPECT_EQ(app.Height, c.want_h);
    EXPECT_EQ(app.MinWidth, c.want_min_w);
    EXPECT_EQ(app.MinHeight, c.want_min_h);
    EXPECT_EQ(app.MaxWidth, c.max_w);
    EXPECT_EQ(app.MaxHeight, c.max_h);
  }
}

TEST(MergeDefaultsTest, AbsentValuesGetDefaults) {
  App app;
  MergeDefaults(app);
  // ASSERT rather than EXPECT, because the next check dereferences the pointer.
  ASSERT_NE(app.Logger, nullptr);
  EXPECT_NE(dynamic_cast<logger::DefaultLogger*>(app.Logger.get()), nullptr);
  EXPECT_EQ(app.LogLevel, logger::LogLevel::kInfo);
  EXPECT_EQ(app.LogLevelProduction, logger::LogLevel::kError);
  EXPECT_EQ(app.CSSDragProperty, "--frelo-draggable");
  EXPECT_EQ(app.CSSDragValue, "drag");
  ASSERT_NE(app.DragAndDrop, nullptr);
  EXPECT_EQ(app.DragAndDrop->CSSDropProperty, "--frelo-drop-target");
  EXPECT_EQ(app.DragAndDrop->CSSDropValue, "drop");
  EXPECT_FALSE(app.DragAndDrop->EnableFileDrop);
  ASSERT_NE(app.BackgroundColour, nullptr);
  EXPECT_EQ(*app.BackgroundColour, (RGBA{255, 255, 255, 255}));
}

TEST(MergeDefaultsTest, GivenValuesKeptAndDragSettingsEscaped) {
  App app;
  auto logger = std::make_shared<logger::DefaultLogger>();
  app.Logger = logger;
  app.LogLevelProduction = logger::LogLevel::kDebug;
  app.BackgroundColour = std::make_shared<RGBA>(RGBA{1, 2, 3, 4});
  app.CSSDragProperty = "--drag\"'&";
  app.CSSDragValue = "a<b>";
  app.DragAndDrop = std::make_shared<DragAndDrop>(DragAndDrop{true, false, "--drop<", ""});
  MergeDefaults(app);
  EXPECT_EQ(app.Logger, logger);
  EXPECT_EQ(app.LogLevelProduction, logger::LogLevel::kDebug);
  EXPECT_EQ(*app.BackgroundColour, (RGBA{1, 2, 3, 4}));
  // Each character is escaped once: the ampersands brought in by &#34; and &#39; are not escaped
  // again.
  EXPECT_EQ(app.CSSDragProperty, "--drag&#34;&#39;&amp;");
  EXPECT_EQ(app.CSSDragValue, "a&lt;b&gt;");
  // The drop settings are not escaped.
  EXPECT_EQ(app.DragAndDrop->CSSDropProperty, "--drop<");
  EXPECT_EQ(app.DragAndDrop->CSSDropValue, "drop");
  EXPECT_TRUE(app.DragAndDrop->EnableFileDrop);
}

TEST(OptionsJsonTest, ColourAndSecondInstanceKeys) {
  EXPECT_EQ(base::JsonMarshal(ToJson(RGBA{1, 2, 3, 255})), R"({"r":1,"g":2,"b":3,"a":255})");
  RGBA c;
  ASSERT_TRUE(base::JsonUnmarshal(R"({"r":10,"g":20,"b":30,"a":40})", c).has_value());
  EXPECT_EQ(c, (RGBA{10, 20, 30, 40}));
  // 256 is one past the largest channel value and must be refused, not wrapped to 0.
  EXPECT_FALSE(base::JsonUnmarshal(R"({"r":256})", c).has_value());

  SecondInstanceData d{{"--minimized"}, "/home/u"};
  EXPECT_EQ(base::JsonMarshal(ToJson(d)), R"({"Args":["--minimized"],"WorkingDirectory":"/home/u"})");
}

}  // namespace
}  // namespace frelo::options
