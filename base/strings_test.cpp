/*
 * Checks the string helpers with tables: each test lists inputs beside the expected results and
 * runs one loop over them. The EXPECT macros record a mismatch and carry on, so one run reports
 * every failing row. SCOPED_TRACE names the row in a failure message, in several tests through
 * `Quote`, which keeps control characters visible.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

#include <vector>

namespace base {
namespace {

TEST(StringsTest, QuoteAndHtmlEscape) {
  // The row with a NUL byte gives its length, 9, because a view made from a bare literal would end
  // at the NUL.
  struct Case {
    std::string_view in, quoted, escaped;
  } cases[] = {
      {"2.18", "\"2.18\"", "2.18"},
      {"", "\"\"", ""},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "a&quot;b\\c"},
      {std::string_view("X-A\r\nB\t\0\x7f", 9), "\"X-A\\r\\nB\\t\\x00\\x7f\"", std::string_view("X-A\r\nB\t\0\x7f", 9)},
      {"<a href='x'>&</a>", "\"<a href='x'>&</a>\"", "&lt;a href=&#39;x&#39;&gt;&amp;&lt;/a&gt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(Quote(c.in), c.quoted);
    EXPECT_EQ(HtmlEscape(c.in), c.escaped);
  }
}

TEST(StringsTest, AsciiCaseFolding) {
  struct Case {
    std::string_view a, b;
    int order;  // sign of the case-blind comparison
  } cases[] = {
      {"Sha256", "sha256", 0},
      {"VERSION", "version", 0},
      {"", "", 0},
      {"a", "B", -1},
      {"Z", "a", 1},
      {"abc", "ABCD", -1},
      {"@", "`", -1},  // the neighbours of A-Z and a-z are not
                       // letters
      {"[", "{", -1},
      {"\xc4", "\xe4", -1},  // bytes above ASCII never fold, whatever the locale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    // One `order` column drives both functions: texts are equal exactly when their order is 0.
    EXPECT_EQ(EqualsIgnoreAsciiCase(c.a, c.b), c.order == 0);
    int got = CompareIgnoreAsciiCase(c.a, c.b);
    // Only the sign is compared, since the header promises no particular magnitude.
    EXPECT_EQ((got > 0) - (got < 0), c.order);
    EXPECT_EQ(-CompareIgnoreAsciiCase(c.b, c.a), got);
  }
  // The bytes next to the letter ranges and one above ASCII must come through unchanged.
  EXPECT_EQ(ToLowerAscii("Content-Type: TEXT/Html\xc4@[`{"), "content-type: text/html\xc4@[`{");
}

TEST(StringsTest, TrimKeepsEverythingOutsideTheNamedSet) {
  struct Case {
    // `left` is the result of `TrimAsciiLeft`, so it still has its trailing blanks; `right`
    // likewise keeps the leading ones.
    std::string_view in, chars, left, right, both;
  } cases[] = {
      {" \tyes \t", kSpaceAndTab, "yes \t", " \tyes", "yes"},
      {"  ", kSpaceAndTab, "", "", ""},
      {"", kSpaceAndTab, "", "", ""},
      {"a b", kSpaceAndTab, "a b", "a b", "a b"},
      // Line endings are not blanks unless the caller says so.
      {"\r\n no \r\n", kSpaceAndTab, "\r\n no \r\n", "\r\n no \r\n", "\r\n no \r\n"},
      {"\r\n no \r\n", " \t\r\n", "no \r\n", "\r\n no", "no"},
      {"\v\fx\v", kSpaceAndTab, "\v\fx\v", "\v\fx\v", "\v\fx\v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Quote(c.in) + " without " + Quote(c.chars));
    EXPECT_EQ(TrimAsciiLeft(c.in, c.chars), c.left);
    EXPECT_EQ(TrimAsciiRight(c.in, c.chars), c.right);
    EXPECT_EQ(TrimAscii(c.in, c.chars), c.both);
  }
}

TEST(StringsTest, HexDigitValue) {
  struct Case {
    char c;
    // The rows include the bytes just outside each range, such as '/' and ':' around the decimal
    // digits, where an off-by-one bound would show.
    int value;
  } cases[] = {
      {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'g', -1},    {'G', -1},
      {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xff', -1},
  };
  for (const Case& c : cases) {
    // The view gets an explicit length because a single char has no terminator.
    SCOPED_TRACE(Quote(std::string_view(&c.c, 1)));
    EXPECT_EQ(HexDigitValue(c.c), c.value);
  }
}

TEST(StringsTest, SplitKeepsEmptyPartsAndTheRestAfterTheLimit) {
  using Parts = std::vector<std::string_view>;
  struct Case {
    std::string_view text;
    std::size_t limit;
    // Views compare by content, so parts cut from `text` equal these separate literals.
    Parts parts;
  } cases[] = {
      {"a:b:c", 0, {"a", "b", "c"}},
      {"", 0, {""}},
      {":", 0, {"", ""}},
      {"a::", 0, {"a", "", ""}},
      {"no separator", 0, {"no separator"}},
      {"a:b:c:d", 3, {"a", "b", "c:d"}},
      {"a:b:c:d", 1, {"a:b:c:d"}},
      {"a:b", 5, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Quote(c.text) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(Split(c.text, ':', c.limit), c.parts);
  }
}

}  // namespace
}  // namespace base
