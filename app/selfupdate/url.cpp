#include "app/selfupdate/url.h"

#include <cstdio>

#include "base/files.h"
#include "base/strings.h"

namespace velmo::selfupdate {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Segments arrive already escaped (names, query-escaped versions); only bytes that may never stand in a path
// as they are get escaped here. "%" is kept, so "%2B" stays "%2B".
std::string PathSegmentEscape(std::string_view s) {
  static constexpr std::string_view kAllowed = "!$&'()*+,;=:@%";
  std::string out;
  for (unsigned char c : s) {
    if (IsUnreserved(c) || kAllowed.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

base::Error ParseError(std::string_view url, std::string_view why) {
  return base::Error::New("parse " + base::Quote(url) + ": " + std::string(why));
}

}  // namespace

std::string QueryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (IsUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

base::Result<std::string> JoinURLPath(std::string_view base_url, const std::vector<std::string>& segments) {
  for (unsigned char c : base_url) {
    if (c < 0x20 || c == 0x7f)
      return base::Fail(ParseError(base_url, "invalid control character in URL"));
  }
  for (size_t i = 0; i < base_url.size(); ++i) {
    if (base_url[i] != '%')
      continue;
    if (i + 2 >= base_url.size() || !IsHexDigit(base_url[i + 1]) || !IsHexDigit(base_url[i + 2])) {
      return base::Fail(ParseError(base_url, "invalid URL escape " + base::Quote(base_url.substr(i, 3))));
    }
  }

  // Split off the fragment and query, then the scheme and authority; what is left is the path.
  std::string_view rest = base_url;
  std::string_view suffix;
  if (size_t q = rest.find_first_of("?#"); q != std::string_view::npos) {
    suffix = rest.substr(q);
    rest = rest.substr(0, q);
  }
  std::string_view prefix;
  if (size_t colon = rest.find(':'); colon != std::string_view::npos && rest.find('/') > colon) {
    prefix = rest.substr(0, colon + 1);
    rest = rest.substr(colon + 1);
  }
  bool has_authority = rest.starts_with("//");
  if (has_authority) {
    size_t slash = rest.find('/', 2);
    std::string_view authority = rest.substr(0, slash);
    if (size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
      for (char c : authority.substr(colon + 1)) {
        if (c < '0' || c > '9')
          return base::Fail(ParseError(base_url, "invalid port " + base::Quote(authority.substr(colon))));
      }
    }
    prefix = base_url.substr(0, prefix.size() + authority.size());
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }

  // Join the escaped segments to the path and clean the result; above an absolute path ".." has nowhere to go.
  bool absolute = rest.starts_with('/') || has_authority;
  std::string joined = absolute && !rest.starts_with('/') ? "/" + std::string(rest) : std::string(rest);
  for (const std::string& seg : segments) {
    joined += '/';
    // A "/" inside a segment separates path elements; the bytes between are escaped.
    for (size_t start = 0;;) {
      size_t slash = seg.find('/', start);
      joined += PathSegmentEscape(std::string_view(seg).substr(start, slash - start));
      if (slash == std::string::npos)
        break;
      joined += '/';
      start = slash + 1;
    }
  }
  std::string path = base::CleanPath(joined);
  if (path == ".")
    path.clear();
  if (!segments.empty() && segments.back().ends_with('/') && !path.ends_with('/'))
    path += '/';
  return std::string(prefix) + path + std::string(suffix);
}

}  // namespace velmo::selfupdate
