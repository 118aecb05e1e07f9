/*
 * Escapes, compares, trims and splits text byte by byte, without consulting the locale. The
 * case-blind comparisons and the lower-casing share one folding helper, so they agree on which
 * bytes are letters. Trimming and splitting return views into the caller's text and copy no
 * characters, so their results stay valid only as long as that text does.
 */
#include "base/strings.h"

#include <algorithm>
#include <cstdio>

namespace base {

std::string Quote(std::string_view s) {
  std::string out = "\"";
  // Unsigned, so that a byte such as 0xe4 compares as 228; as a negative char it would pass the `<
  // 0x20` test below and be escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += '"';
  return out;
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  // The size check comes first because `std::equal` reads as many bytes from `b` as `a` has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

int CompareIgnoreAsciiCase(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes above ASCII sort after the letters, as in
    // `std::string_view::compare`.
    auto x = static_cast<unsigned char>(LowerAscii(a[i]));
    auto y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y)
      return x < y ? -1 : 1;
  }
  // One text is a prefix of the other here, and the shorter sorts first: "abc" before "ABCD".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = LowerAscii(c);
  return out;
}

std::string_view TrimAsciiLeft(std::string_view s, std::string_view chars) {
  std::size_t start = s.find_first_not_of(chars);
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

std::string_view TrimAsciiRight(std::string_view s, std::string_view chars) {
  std::size_t last = s.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

std::string_view TrimAscii(std::string_view s, std::string_view chars) {
  return TrimAsciiRight(TrimAsciiLeft(s, chars), chars);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::vector<std::string_view> Split(std::string_view text, char sep, std::size_t limit) {
  std::vector<std::string_view> parts;
  // With limit 3, "a:b:c:d" is cut twice; then 2 + 1 is no longer below 3 and "c:d" stays whole.
  while (limit == 0 || parts.size() + 1 < limit) {
    std::size_t at = text.find(sep);
    if (at == std::string_view::npos)
      break;
    parts.push_back(text.substr(0, at));
    // A separator at the very end leaves an empty text, which becomes the last part.
    text.remove_prefix(at + 1);
  }
  parts.push_back(text);
  return parts;
}

}  // namespace base
