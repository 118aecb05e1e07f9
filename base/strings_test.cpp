#include "base/strings.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(StringsTest, QuoteAndHtmlEscape) {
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

}  // namespace
}  // namespace base
