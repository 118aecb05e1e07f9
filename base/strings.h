// Small text helpers shared by every component. Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The text in double quotes with `"` and `\` escaped and control characters written as \n, \r, \t or \xNN, so an
// error that quotes outside input stays on one line.
std::string Quote(std::string_view s);

// The text with `&`, `<`, `>`, `"` and `'` written as character references, for HTML text and attribute values.
std::string HtmlEscape(std::string_view s);

// Comparisons that fold only the letters A-Z, so that protocol keywords compare alike under any locale.
// `CompareIgnoreAsciiCase` orders like `std::string_view::compare` on the lower-cased texts (<0, 0, >0).
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
int CompareIgnoreAsciiCase(std::string_view a, std::string_view b);

// The text with A-Z turned into a-z; every other byte stays as it is.
std::string ToLowerAscii(std::string_view s);

// Space and horizontal tab, the blanks around HTTP header values and user-typed words.
inline constexpr std::string_view kSpaceAndTab = " \t";

// The text without the leading (`TrimAsciiLeft`), trailing (`TrimAsciiRight`) or both runs of bytes from `chars`.
// Callers name the set because the formats differ on what counts as blank (a header line also ends in CR LF).
std::string_view TrimAsciiLeft(std::string_view s, std::string_view chars);
std::string_view TrimAsciiRight(std::string_view s, std::string_view chars);
std::string_view TrimAscii(std::string_view s, std::string_view chars);

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other byte.
int HexDigitValue(char c);

// The text cut at each `sep` into at most `limit` parts (0: no limit); the last part keeps the rest, separators
// included. An empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char sep, std::size_t limit = 0);

}  // namespace base
