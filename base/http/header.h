// HTTP header fields: several values per name, names kept in canonical form ("content-type" -> "Content-Type").
// Used by the HTTP client and by the asset server's request model.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base::http {

// "content-type" -> "Content-Type": the first letter and every letter after "-" upper case, the rest lower case.
// Keys holding characters a header name may not have are returned unchanged.
std::string CanonicalHeaderKey(std::string_view key);

// The standard reason phrase of a status code ("Not Found" for 404), "" for codes this program does not use.
std::string_view StatusText(int code);

// Header fields, several values per name in insertion order, names stored in canonical form.
class Header {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;

  void Add(std::string_view key, std::string value) { fields_[CanonicalHeaderKey(key)].push_back(std::move(value)); }
  void Set(std::string_view key, std::string value) { fields_[CanonicalHeaderKey(key)] = {std::move(value)}; }
  // The first value of `key`, or the empty text.
  std::string Get(std::string_view key) const;
  // Every value of `key` (empty when absent).
  std::vector<std::string> Values(std::string_view key) const;
  bool Has(std::string_view key) const { return fields_.contains(CanonicalHeaderKey(key)); }
  void Del(std::string_view key) { fields_.erase(CanonicalHeaderKey(key)); }
  bool empty() const { return fields_.empty(); }
  const Map& fields() const { return fields_; }

 private:
  Map fields_;
};

// Fails when a name or value of `header` holds CR, LF or NUL, which would end the field early on the wire and let
// the rest of the text pose as header fields of its own (a token read from a file or a server ends up here). The
// error names the field: `invalid header field value for "Authorization"`; the value itself is not shown, since it
// may be a secret.
[[nodiscard]] Status CheckHeaderFields(const Header& header);

}  // namespace base::http
