/*
 * Checks, normalizes and looks up HTTP header fields, and supplies reason phrases for status
 * codes. Lookups first bring the requested name into canonical form, so its letter case doesn't
 * matter to the caller.
 */
#include "base/http/header.h"

#include <cctype>

#include "base/strings.h"

namespace base::http {
namespace {

// Takes unsigned char because isalnum is undefined for negative values, which a plain char above
// 127 may have.
bool IsTokenChar(unsigned char c) {
  if (std::isalnum(c))
    return true;
  static constexpr std::string_view kOthers = "!#$%&'*+-.^_`|~";
  return kOthers.find(static_cast<char>(c)) != std::string_view::npos;
}

bool HasLineBreakOrNul(std::string_view s) {
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
  // end before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

}  // namespace

// A line break inside a name or value would end the field early and let the rest be read as
// another header line. Stops at the first bad field.
Status CheckHeaderFields(const Header& header) {
  for (const auto& [key, values] : header.fields()) {
    if (HasLineBreakOrNul(key))
      return Fail("invalid header field name " + base::Quote(key));
    for (const auto& v : values) {
      if (HasLineBreakOrNul(v))
        return Fail("invalid header field value for " + base::Quote(key));
    }
  }
  return Ok();
}

std::string_view StatusText(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 412:
      return "Precondition Failed";
    case 416:
      return "Requested Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "";
  }
}

// Capitalizes the first letter and each one after a hyphen and lowers the rest: "content-TYPE"
// becomes "Content-Type" and "ETag" becomes "Etag". A name with a character outside the token set,
// such as a space, is returned unchanged.
std::string CanonicalHeaderKey(std::string_view key) {
  std::string out(key);
  for (unsigned char c : key) {
    if (!IsTokenChar(c))
      return out;
  }
  bool upper = true;
  for (char& c : out) {
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

// Gives the first value; an absent field and an empty first value both come back as an empty
// string, and Values tells them apart.
std::string Header::Get(std::string_view key) const {
  auto it = fields_.find(CanonicalHeaderKey(key));
  if (it == fields_.end() || it->second.empty())
    return {};
  return it->second.front();
}

std::vector<std::string> Header::Values(std::string_view key) const {
  auto it = fields_.find(CanonicalHeaderKey(key));
  return it == fields_.end() ? std::vector<std::string>() : it->second;
}

}  // namespace base::http
