#include "base/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>

namespace base::log {
namespace {

class MemorySink : public Sink {
 public:
  ::base::Status Write(std::string_view line) override {
    lines.emplace_back(line);
    return ::base::Ok();
  }
  std::vector<std::string> lines;
};

TEST(LogTest, LineHasLevelFieldsTimeMessageInOrder) {
  auto sink = std::make_shared<MemorySink>();
  SetOutput(sink);
  SetMinLevel(Level::kDebug);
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
  SetMinLevel(Level::kDebug);
}

TEST(LogTest, TimeIsRfc3339WithTrimmedNanoseconds) {
  using namespace std::chrono;
  ASSERT_EQ(setenv("TZ", "UTC", 1), 0);
  tzset();
  system_clock::time_point t{seconds(1714558830)};
  EXPECT_EQ(FormatTime(t), "2024-05-01T10:20:30Z");
  EXPECT_EQ(FormatTime(t + nanoseconds(120000000)), "2024-05-01T10:20:30.12Z");
  EXPECT_EQ(FormatTime(t + nanoseconds(5)), "2024-05-01T10:20:30.000000005Z");
  ASSERT_EQ(setenv("TZ", "EST5EDT", 1), 0);  // UTC-4 in May
  tzset();
  EXPECT_EQ(FormatTime(t), "2024-05-01T06:20:30-04:00");
  unsetenv("TZ");
  tzset();
}

TEST(LogDeathTest, FatalEndsWithStatusOneAfterWriting) {
  EXPECT_EXIT(
      {
        SetOutput(std::make_shared<MemorySink>());
        Fatal().Err(::base::Error::New("bad")).Msg("dashboard service");
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace base::log
