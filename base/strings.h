// Small text helpers shared by every component. Pure functions; any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The text in double quotes with `"` and `\` escaped and control characters written as \n, \r, \t or \xNN, so an
// error that quotes outside input stays on one line.
std::string Quote(std::string_view s);

// The text with `&`, `<`, `>`, `"` and `'` written as character references, for HTML text and attribute values.
std::string HtmlEscape(std::string_view s);

}  // namespace base
