/*
 * Runs both text conversions over one table of pairs, then checks malformed input, the trimmed
 * error text and its fallback.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/win32.h"

namespace base::win32 {
namespace {

TEST(Win32Test, Utf8AndUtf16) {
  // The explicit length of 3 in the last case keeps the zero and the b; built from the bare
  // literal, the string would end after the a.
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring utf16;
  } cases[] = {
      {"empty", "", L""},
      {"ascii", "C:\\velmoapp\\token", L"C:\\velmoapp\\token"},
      {"two, three and four bytes", "Zo\xc3\xab \xe6\x9d\xb1 \xf0\x9f\x98\x80", L"Zo\u00eb \u6771 \U0001F600"},
      {"embedded zero", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Widen(c.utf8), c.utf16);
    EXPECT_EQ(Narrow(c.utf16), c.utf8);
  }
  // Bytes that are not UTF-8 and a lone surrogate each become U+FFFD rather than vanishing.
  EXPECT_EQ(Widen("a\xff"
                  "b"),
            L"a\uFFFDb");
  // The expected text is split in two because a b right after \xbd would be read as part of the
  // hex escape.
  EXPECT_EQ(Narrow(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'}),
            "a\xef\xbf\xbd"
            "b");
}

TEST(Win32Test, ErrorTextIsOneLine) {
  std::string text = ErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), ' ');
  EXPECT_EQ(ErrorText(0xDEADBEEF), "Windows error 3735928559");
}

}  // namespace
}  // namespace base::win32
