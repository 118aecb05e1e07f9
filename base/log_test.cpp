/*
 * Checks line layout, level filtering, the fatal exit and the start-up trace through a sink that
 * keeps lines in memory. Sink and minimum level are process-wide, so a test installs its own sink
 * before it logs. Cases that end the process run in a child, whose exit status is all that the
 * parent sees.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "base/testing/env.h"

namespace base::log {
namespace {

class MemorySink : public Sink {
 public:
  ::base::Status Write(std::string_view line) override {
    // Makes a copy, because the view points into a string local to Msg.
    lines.emplace_back(line);
    return ::base::Ok();
  }
  std::vector<std::string> lines;
};

TEST(LogTest, LineHasLevelFieldsTimeMessageInOrder) {
  auto sink = std::make_shared<MemorySink>();
  SetOutput(sink);
  SetMinLevel(Level::kDebug);
  // The "<x>" is expected unescaped, since the log dumps its JSON directly and not through
  // JsonMarshal.
  Error().Str("version", "2.17.0").Int("C.IsRunning()", 1).Err(::base::Error::New("boom <x>")).Msg("hello");
  Debug().Msg("quiet");
  ASSERT_EQ(sink->lines.size(), 2u);
  std::regex line(
      R"re(\{"level":"error","version":"2\.17\.0","C\.IsRunning\(\)":1,"error":"boom <x>","time":"[^"]+","message":"hello"\}\n)re");
  EXPECT_TRUE(std::regex_match(sink->lines[0], line)) << sink->lines[0];
  EXPECT_TRUE(sink->lines[1].starts_with(R"({"level":"debug","time":)")) << sink->lines[1];

  SetMinLevel(Level::kInfo);
  Debug().Msg("dropped");
  EXPECT_EQ(sink->lines.size(), 2u);
  // Restores the level, which would otherwise outlast this test.
  SetMinLevel(Level::kDebug);
}

TEST(LogDeathTest, FatalEndsWithStatusOneAfterWriting) {
  EXPECT_EXIT(
      {
        SetOutput(std::make_shared<MemorySink>());
        Fatal().Err(::base::Error::New("bad")).Msg("dashboard service");
      },
      ::testing::ExitedWithCode(1), "");
}

// The start-up trace is read once per process, so each case runs in a child of its own.
TEST(LogDeathTest, StartupStepsAreWrittenOnlyWhenTraced) {
  // The child reports by status: 10 for no line, 11 for exactly one line of the expected form, 12
  // for anything else.
  auto run = [](const char* trace) {
    auto sink = std::make_shared<MemorySink>();
    SetOutput(sink);
    SetMinLevel(Level::kDebug);
    if (trace != nullptr)
      base::testing::SetEnv("VELMO_STARTUP_TRACE", trace);
    else
      base::testing::UnsetEnv("VELMO_STARTUP_TRACE");
    StartupStep("window created");
    if (sink->lines.empty())
      std::_Exit(10);
    std::regex line(R"re(\{"level":"debug","ms":[0-9]+,"time":"[^"]+","message":"start-up: window created"\}\n)re");
    std::_Exit(sink->lines.size() == 1 && std::regex_match(sink->lines[0], line) ? 11 : 12);
  };
  EXPECT_EXIT(run(nullptr), ::testing::ExitedWithCode(10), "");
  EXPECT_EXIT(run(""), ::testing::ExitedWithCode(10), "");
  EXPECT_EXIT(run("1"), ::testing::ExitedWithCode(11), "");
}

}  // namespace
}  // namespace base::log
