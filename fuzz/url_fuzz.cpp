// URLs: the project's URL parser (links, redirects, the sign-in callback, the asset server's requests), query, form
// and path decoding, and reference resolution.
//
// Properties: a parsed URL prints as text that parses to a URL printing the same text; query escaping and
// unescaping are inverse, and so are path escaping and unescaping; decoded query fields encode as a query that
// decodes to the same fields; removing dot segments from a path that has none left changes nothing.
#include <cstddef>
#include <cstdint>

#include "base/http/url.h"
#include "fuzz/fuzz_check.h"

namespace http = base::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = velmo::fuzz::AsText(data, size);

  if (auto url = http::ParseUrl(text)) {
    const std::string printed = url->String();
    auto again = http::ParseUrl(printed);
    FUZZ_CHECK(again.has_value(), "printed URL does not parse: " + printed);
    FUZZ_CHECK(again->String() == printed, "URL changes when printed again: " + printed + " -> " + again->String());
    (void)url->Hostname();
    (void)url->Port();
    (void)url->RequestUri();
    (void)url->Query();
    static const http::Url kBase = http::ParseUrl("http://127.0.0.1:47810/a/b/c?q=1#f").value();
    const http::Url resolved = http::ResolveReference(kBase, *url);
    (void)resolved.String();
  }

  const std::string escaped = http::QueryEscape(text);
  auto unescaped = http::QueryUnescape(escaped);
  FUZZ_CHECK(unescaped.has_value() && *unescaped == text, "query escaping does not reverse: " + escaped);
  (void)http::QueryUnescape(text);
  const std::string path_escaped = http::PathEscape(text);
  auto path_unescaped = http::PathUnescape(path_escaped);
  FUZZ_CHECK(path_unescaped.has_value() && *path_unescaped == text, "path escaping does not reverse: " + path_escaped);
  (void)http::PathUnescape(text);

  http::Values fields;
  (void)http::ParseQuery(text, fields);
  const std::string encoded = fields.Encode();
  http::Values decoded;
  FUZZ_CHECK(http::ParseQuery(encoded, decoded).has_value(), "encoded query does not decode: " + encoded);
  FUZZ_CHECK(decoded.fields() == fields.fields(), "query fields change on a round trip: " + encoded);

  const std::string path = http::RemoveDotSegments(text);
  FUZZ_CHECK(http::RemoveDotSegments(path) == path, "dot segments left in: " + path);

  return 0;
}
