// URLs, form and query encoding, and reference resolution.
//
// `Url` keeps the parts of an absolute or relative URL as written (percent-escapes are not decoded), which is all
// that reference resolution and request building need. `Values` is an ordered multi-map of form or query fields
// whose encoding always lists the keys in sorted order. Everything here is a plain value, safe to use from any
// thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base::http {

// Escapes `s` for use as a query or form value: unreserved characters stay, a space becomes "+", every other byte
// becomes "%XX" (upper-case hexadecimal).
std::string QueryEscape(std::string_view s);
// Escapes `s` so that it can be placed as one segment of a URL path ("/" and "?" are escaped, a space is "%20").
std::string PathEscape(std::string_view s);
// Reverses QueryEscape ("+" is a space). A malformed escape fails with "invalid URL escape \"%..\"".
[[nodiscard]] Result<std::string> QueryUnescape(std::string_view s);
// Reverses PathEscape: decodes every "%XX" and keeps "+" as it is. A malformed escape fails as in QueryUnescape.
// This is how a server reads a request's path before looking it up.
[[nodiscard]] Result<std::string> PathUnescape(std::string_view s);

// Form fields or query parameters: several values per key, keys kept sorted.
class Values {
 public:
  void Add(const std::string& key, std::string value) { fields_[key].push_back(std::move(value)); }
  void Set(const std::string& key, std::string value) { fields_[key] = {std::move(value)}; }
  // The first value of `key`, or the empty text.
  std::string Get(const std::string& key) const;
  bool Has(const std::string& key) const { return fields_.contains(key); }
  void Del(const std::string& key) { fields_.erase(key); }
  bool empty() const { return fields_.empty(); }
  const std::map<std::string, std::vector<std::string>>& fields() const { return fields_; }

  // "a=1&b=x+y": keys in sorted order, each value of a key in the order added, keys and values query-escaped.
  std::string Encode() const;

 private:
  std::map<std::string, std::vector<std::string>> fields_;
};

// Parses "a=1&b=x+y". Fields with a malformed escape are skipped; the first such problem is reported as the
// error, the other fields are still returned through `out`.
Status ParseQuery(std::string_view query, Values& out);

struct Url {
  std::string scheme;     // lower-case, without ":"; empty for a relative reference
  std::string user_info;  // the part before "@" in the authority, as written
  std::string host;       // host[:port] as written; "[::1]:80" keeps its brackets
  bool has_authority = false;
  std::string path;       // as written, escapes kept
  std::string raw_query;  // without "?"
  bool has_query = false;
  std::string fragment;  // without "#"
  bool has_fragment = false;

  bool IsAbsolute() const { return !scheme.empty(); }
  // The host without its port (brackets of an IPv6 literal removed) and the port text (may be empty).
  std::string Hostname() const;
  std::string Port() const;
  // The URL in its textual form.
  std::string String() const;
  // The path and query, as sent in a request line ("/" when the path is empty).
  std::string RequestUri() const;
  Values Query() const;
};

// Parses an absolute URL or a relative reference. Fails with `parse "<text>": <reason>` for texts no URL can
// have: control characters, a bad scheme, a malformed escape or port.
[[nodiscard]] Result<Url> ParseUrl(std::string_view text);

// Resolves `ref` against `base` by the reference-resolution rules of RFC 3986 (section 5.2), including the removal
// of "." and ".." segments.
Url ResolveReference(const Url& base, const Url& ref);

// Removes "." and ".." segments from a path (RFC 3986 section 5.2.4).
std::string RemoveDotSegments(std::string_view path);

}  // namespace base::http
