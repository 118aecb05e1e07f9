/*
 * Checks parsing, rejection and ordering through Version's public interface. Accepted texts are
 * compared by their String() form, which shows the filled-in zeros and the dropped "v", and the
 * ordering tests parse both sides before comparing them.
 */
#include "app/selfupdate/semver.h"

#include <gtest/gtest.h>

namespace velmo::selfupdate {
namespace {

TEST(VersionTest, ParsesTheAcceptedForms) {
  struct Case {
    const char* text;
    const char* normal;
  } cases[] = {
      {"2.17.0", "2.17.0"},
      {"v2.18", "2.18.0"},
      {"3", "3.0.0"},
      {"v1.2.3-beta.1+exp.sha.5114f85", "1.2.3-beta.1+exp.sha.5114f85"},
      {"2.18-rc.1", "2.18.0-rc.1"},
      {"1.0.0-alpha-1", "1.0.0-alpha-1"},
      {"0.0.0", "0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = Version::Parse(c.text);
    ASSERT_TRUE(v.has_value()) << v.error().message();
    EXPECT_EQ(v->String(), c.normal);
  }
}

TEST(VersionTest, RejectsMalformedTexts) {
  // "-1.2.3" fails because everything after the dash is taken as a pre-release, leaving no number.
  // The last text has a major number too large for 64 bits.
  for (const char* text :
       {"", "v", "dev", "1.2.3.4", "01.2.3", "1.02", "1..2", "1.2.", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
        "1.2.3+a b", "V1.2.3", " 1.2.3", "1.2.3 ", "-1.2.3", "99999999999999999999.0.0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Version::Parse(text).has_value());
  }
}

TEST(VersionTest, OrdersByPrecedence) {
  // Each version is lower than the next.
  const char* ascending[] = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",       "2.17.0",        "2.18.0-beta.1",    "v2.18",      "2.18.1",       "2.100.0",       "10.0.0"};
  // Only neighbours are compared, so a new entry must go at its exact place in the order.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
    auto lo = Version::Parse(ascending[i]);
    auto hi = Version::Parse(ascending[i + 1]);
    // Stops the test before a failed result is dereferenced below.
    ASSERT_TRUE(lo && hi);
    EXPECT_LT(*lo, *hi);
    EXPECT_GT(*hi, *lo);
  }
}

TEST(VersionTest, BuildPartDoesNotCount) {
  auto a = Version::Parse("1.2.3+build.1");
  auto b = Version::Parse("v1.2.3+other");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(*a < *b);
}

}  // namespace
}  // namespace velmo::selfupdate
