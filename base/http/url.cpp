/*
 * Splits URL text into parts, puts the parts back together, resolves relative references against a
 * base, and converts query fields to and from their escaped form. ParseUrl cuts the text from the
 * outside in and keeps percent-escapes as they stand, so String, RequestUri and ResolveReference
 * work on undecoded text and an escaped slash never turns into a separator. Decoding is a separate
 * step, done by ParseQuery for fields and PathUnescape for a path. Both go through Unescape, which
 * validates its whole input before converting a byte.
 */
#include "base/http/url.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/strings.h"

namespace base::http {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Checks that every "%" starts a two-digit hexadecimal escape; returns the offending text otherwise.
std::string FirstBadEscape(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%')
      continue;
    // The length test comes first so that the two digit reads stay inside the text. An escape cut
    // short at the end is returned as far as it goes: "ok%41%4" yields "%4".
    if (i + 2 >= s.size() || base::HexDigitValue(s[i + 1]) < 0 || base::HexDigitValue(s[i + 2]) < 0) {
      return std::string(s.substr(i, std::min<size_t>(3, s.size() - i)));
    }
  }
  return {};
}

// Decodes the "%XX" escapes of `s`; `plus` says whether "+" stands for a space (queries and forms) or for itself
// (paths).
enum class Plus { kSpace, kItself };
Result<std::string> Unescape(std::string_view s, Plus plus) {
  // Validating everything first lets the loop below read two digits after each "%" without bounds
  // or digit checks, and means that no partial result is built for bad input.
  if (std::string bad = FirstBadEscape(s); !bad.empty())
    return Fail("invalid URL escape \"" + bad + "\"");
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+' && plus == Plus::kSpace) {
      out += ' ';
    } else if (c == '%') {
      // "%41" gives 4 * 16 + 1 = 65, the letter A. Decoded output is never scanned again, so
      // "%2541" becomes "%41" and not "A".
      out += static_cast<char>(base::HexDigitValue(s[i + 1]) * 16 + base::HexDigitValue(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string QueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (unsigned char c : s) {
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

// A "+" can stay as it is because PathUnescape reads it as itself; QueryEscape has to turn it into
// "%2B", since QueryUnescape would give it back as a space.
std::string PathEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (unsigned char c : s) {
    // Sub-delimiters and ":" / "@" may stand in a path segment as they are; "/", "?", "#" and the rest may not.
    bool keep =
        IsUnreserved(c) || c == '$' || c == '&' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

Result<std::string> QueryUnescape(std::string_view s) {
  return Unescape(s, Plus::kSpace);
}

Result<std::string> PathUnescape(std::string_view s) {
  return Unescape(s, Plus::kItself);
}

std::string Values::Get(const std::string& key) const {
  auto it = fields_.find(key);
  if (it == fields_.end() || it->second.empty())
    return {};
  return it->second.front();
}

std::string Values::Encode() const {
  std::string out;
  for (const auto& [key, values] : fields_) {
    std::string k = QueryEscape(key);
    for (const auto& v : values) {
      if (!out.empty())
        out += '&';
      out += k;
      out += '=';
      out += QueryEscape(v);
    }
  }
  return out;
}

Status ParseQuery(std::string_view query, Values& out) {
  std::optional<Error> first_error;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view field = query.substr(0, amp);
    // Moves on before the checks below can continue the loop; otherwise an empty or malformed
    // field would repeat forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (field.empty())
      continue;
    size_t eq = field.find('=');
    auto key = QueryUnescape(field.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1));
    if (!key || !value) {
      if (!first_error)
        first_error = !key ? key.error() : value.error();
      continue;
    }
    out.Add(*key, std::move(*value));
  }
  if (first_error)
    return Fail(*first_error);
  return Ok();
}

std::string Url::Hostname() const {
  // For "[::1]:9" the "]" is at index 4, so three characters from index 1 give "::1". Cutting at
  // the first ":" would leave only the "[" of such a host.
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    return close == std::string::npos ? host.substr(1) : host.substr(1, close - 1);
  }
  return host.substr(0, host.find(':'));
}

std::string Url::Port() const {
  size_t from = 0;
  if (!host.empty() && host.front() == '[') {
    from = host.find(']');
    if (from == std::string::npos)
      return {};
  }
  size_t colon = host.find(':', from);
  return colon == std::string::npos ? std::string() : host.substr(colon + 1);
}

std::string Url::String() const {
  std::string out;
  if (!scheme.empty())
    out += scheme + ":";
  // Flags, not empty texts, decide which delimiters appear, so "/a?" keeps its "?" and an
  // authority with an empty host keeps its "//".
  if (has_authority) {
    out += "//";
    if (!user_info.empty())
      out += user_info + "@";
    out += host;
    if (!path.empty() && path.front() != '/')
      out += '/';
  }
  out += path;
  if (has_query)
    out += "?" + raw_query;
  if (has_fragment)
    out += "#" + fragment;
  return out;
}

std::string Url::RequestUri() const {
  std::string out = path.empty() ? "/" : path;
  if (has_query)
    out += "?" + raw_query;
  return out;
}

Values Url::Query() const {
  // Parse errors are discarded: malformed fields are missing from the result, with no sign to the
  // caller. Calling ParseQuery directly reports the first of them.
  Values v;
  (void)ParseQuery(raw_query, v);
  return v;
}

Result<Url> ParseUrl(std::string_view text) {
  auto fail = [&](std::string_view reason) {
    return Fail("parse \"" + std::string(text) + "\": " + std::string(reason));
  };
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f)
      return fail("invalid control character in URL");
  }
  Url u;
  std::string_view rest = text;
  // The fragment is cut before the query, as a "?" after "#" belongs to the fragment. With both
  // gone, colons and slashes inside them cannot be mistaken for parts of a scheme or path.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    u.has_fragment = true;
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    u.has_query = true;
    rest = rest.substr(0, q);
  }
  // A scheme is a letter followed by letters, digits, "+", "-" or "." up to the first ":"; a ":" after a "/" or
  // after any other character belongs to the path.
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // A digit, "+", "-" or "." in first place ends the scan, so "1a:b" gets no scheme and is
    // rejected by the colon check on relative paths below.
    if (alpha || (i > 0 && other))
      continue;
    if (c == ':') {
      if (i == 0)
        return fail("missing protocol scheme");
      u.scheme = std::string(rest.substr(0, i));
      std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    u.has_authority = true;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.user_info = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    u.host = std::string(authority);
    std::string port = u.Port();
    if (!u.host.empty() && u.host.front() == '[' && u.host.find(']') == std::string::npos) {
      return fail("missing ']' in host");
    }
    if (u.host.find(':') != std::string::npos || !port.empty()) {
      size_t colon = u.host.rfind(':');
      // "[::1]" has colons but no port; without this test the text after the last colon, "1]",
      // would be rejected as one.
      bool bracketed_no_port = !u.host.empty() && u.host.front() == '[' && u.host.back() == ']';
      if (!bracketed_no_port && colon != std::string::npos) {
        std::string_view p = std::string_view(u.host).substr(colon + 1);
        if (!std::all_of(p.begin(), p.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
          return fail("invalid port \"" + std::string(std::string_view(u.host).substr(colon)) + "\" after host");
        }
      }
    }
  } else if (u.scheme.empty()) {
    // A relative path whose first segment holds ":" would read as a scheme.
    std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos)
      return fail("first path segment in URL cannot contain colon");
  }
  if (std::string bad = FirstBadEscape(rest); !bad.empty())
    return fail("invalid URL escape \"" + bad + "\"");
  u.path = std::string(rest);
  return u;
}

std::string RemoveDotSegments(std::string_view path) {
  std::string in(path);
  std::string out;
  // Each round makes `in` shorter, so the loop ends. For "/b/c/../g", `out` grows to "/b/c", the
  // "/../" step cuts it to "/b" and leaves "/g", and the result is "/b/g".
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./")) {
      in.erase(0, 2);
    } else if (in.starts_with("/./")) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in == "/.." ? "/" : in.substr(3);
      // Drops the last segment together with its slash. When `out` is already empty the erase does
      // nothing, so surplus ".." steps stop at the root.
      size_t last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // Moves one segment with its leading slash. Searching from index 1 keeps that slash from
      // ending the segment at once, which would move nothing and loop forever.
      size_t start = in.front() == '/' ? 1 : 0;
      size_t next = in.find('/', start);
      out += in.substr(0, next);
      in.erase(0, next == std::string::npos ? in.size() : next);
    }
  }
  return out;
}

Url ResolveReference(const Url& base, const Url& ref) {
  Url t;
  if (!ref.scheme.empty()) {
    t = ref;
    t.path = RemoveDotSegments(ref.path);
    return t;
  }
  if (ref.has_authority) {
    t.has_authority = true;
    t.user_info = ref.user_info;
    t.host = ref.host;
    t.path = RemoveDotSegments(ref.path);
    t.raw_query = ref.raw_query;
    t.has_query = ref.has_query;
  } else {
    if (ref.path.empty()) {
      t.path = base.path;
      // The flag decides, not the text: a reference of just "?" replaces the base's query with an
      // empty one, while "#s" keeps it.
      t.raw_query = ref.has_query ? ref.raw_query : base.raw_query;
      t.has_query = ref.has_query || base.has_query;
    } else {
      if (ref.path.front() == '/') {
        t.path = RemoveDotSegments(ref.path);
      } else {
        std::string merged;
        if (base.has_authority && base.path.empty()) {
          merged = "/" + ref.path;
        } else {
          // Everything after the base's last slash is replaced: "/b/c/d;p" with "g" gives
          // "/b/c/g". A base path without a slash contributes nothing.
          size_t slash = base.path.rfind('/');
          merged = (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + ref.path;
        }
        t.path = RemoveDotSegments(merged);
      }
      t.raw_query = ref.raw_query;
      t.has_query = ref.has_query;
    }
    t.has_authority = base.has_authority;
    t.user_info = base.user_info;
    t.host = base.host;
  }
  t.scheme = base.scheme;
  t.fragment = ref.fragment;
  t.has_fragment = ref.has_fragment;
  return t;
}

}  // namespace base::http
