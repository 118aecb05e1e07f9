/*
 * Checks the version comparison and the build number parser with hand-made records and strings, so
 * no registry is involved. Both tests that walk a table open a SCOPED_TRACE for each row, which
 * names the row in a failure message.
 */
#include "shell/host/windows/version_info.h"

#include <gtest/gtest.h>

namespace frelo::winhost {
namespace {

TEST(WindowsVersionInfoTest, EachFieldIsComparedOnItsOwn) {
  struct Case {
    WindowsVersionInfo info;
    std::int64_t major, minor, build;
    bool at_least;
  };
  // {-1, 0, 22631} fails through its major number alone, while {10, 1, 17763} passes against
  // 10.0.17763 because a higher minor number also counts as "at least".
  const Case cases[] = {
      {{10, 0, 22631, "23H2"}, 10, 0, 22621, true}, {{10, 0, 22621, ""}, 10, 0, 22621, true},
      {{10, 0, 22000, ""}, 10, 0, 22621, false},    {{11, 0, 100, ""}, 10, 0, 17763, false},
      {{10, 1, 17763, ""}, 10, 0, 17763, true},     {{-1, 0, 22631, ""}, 10, 0, 17763, false},
      {{10, -1, 22631, ""}, 10, 0, 17763, false},   {{10, 0, -1, ""}, 10, 0, 17763, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.info.Major << "." << c.info.Minor << "." << c.info.Build << " >= " << c.major
                                      << "." << c.minor << "." << c.build);
    EXPECT_EQ(c.info.IsWindowsVersionAtLeast(c.major, c.minor, c.build), c.at_least);
    EXPECT_EQ(IsWindowsVersionAtLeast(std::optional<WindowsVersionInfo>(c.info), c.major, c.minor, c.build),
              c.at_least);
  }
}

TEST(WindowsVersionInfoTest, NoRecordIsNeverAtLeastAnything) {
  EXPECT_FALSE(IsWindowsVersionAtLeast(std::nullopt, 0, 0, 0));
  // Even -1, the value of an absent field, does not pass: the empty optional decides before any
  // number is compared.
  EXPECT_FALSE(IsWindowsVersionAtLeast(std::nullopt, -1, -1, -1));
}

TEST(WindowsVersionInfoTest, BuildNumberText) {
  // The row of nines exceeds the 64-bit range and gives -1, as does "+-1", where a second sign
  // follows the plus.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"22631", 22631}, {"0", 0},       {"+17763", 17763}, {"-5", -5},  {"", -1},    {"22631a", -1},
      {" 22631", -1},   {"22631 ", -1}, {"+-1", -1},       {"abc", -1}, {"1.2", -1}, {"99999999999999999999", -1},
  };
  for (const auto& [text, build] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseBuildNumber(text), build);
  }
}

}  // namespace
}  // namespace frelo::winhost
