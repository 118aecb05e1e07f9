/*
 * Checks query escaping and URL joining against literal expected strings, with a table of bases
 * and segments that must join and a list of bases that must be refused.
 */
#include "app/selfupdate/url.h"

#include <gtest/gtest.h>

namespace velmo::selfupdate {
namespace {

TEST(UrlTest, QueryEscape) {
  EXPECT_EQ(QueryEscape("autoupdate"), "autoupdate");
  EXPECT_EQ(QueryEscape("1.0.0+build"), "1.0.0%2Bbuild");
  EXPECT_EQ(QueryEscape("a b/c?d"), "a+b%2Fc%3Fd");
  EXPECT_EQ(QueryEscape("-_.~"), "-_.~");
}

// In the fifth case the path is "/base//../up/./x" before cleaning, so ".." removes "base" and
// leaves "/up/x"; in the sixth the extra ".." steps stop at the root.
TEST(UrlTest, JoinURLPath) {
  struct Case {
    const char* base;
    std::vector<std::string> segments;
    const char* want;
  } cases[] = {
      {"http://127.0.0.1:1/desktopapp/",
       {"autoupdate", "2.18.0", "linux-amd64.tar.gz"},
       "http://127.0.0.1:1/desktopapp/autoupdate/2.18.0/linux-amd64.tar.gz"},
      {"https://store.example/desktopapp",
       {"autoupdate", "1.0.0%2Bb", "x.zip"},
       "https://store.example/desktopapp/autoupdate/1.0.0%2Bb/x.zip"},
      {"http://h", {"a"}, "http://h/a"},
      {"http://h/base/?q=1", {"a", "b/"}, "http://h/base/a/b/?q=1"},
      {"http://h/base/", {"../up", "./x"}, "http://h/up/x"},
      {"http://h/", {"../../x"}, "http://h/x"},
      {"http://h/", {"a b", "c#d"}, "http://h/a%20b/c%23d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    auto got = JoinURLPath(c.base, c.segments);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(UrlTest, JoinURLPathRejectsBrokenAddresses) {
  // In order: a control byte, an escape without hex digits, a port that is no number, and an
  // escape cut short by the end of the string.
  for (const char* base : {"http://h/\x01", "http://h/%zz/", "http://h:port/", "http://h/%4"}) {
    SCOPED_TRACE(base);
    auto got = JoinURLPath(base, {"a"});
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message().starts_with("parse \"")) << got.error().message();
  }
}

}  // namespace
}  // namespace velmo::selfupdate
