// The small HTTP model the asset server speaks: header maps, requests, response writers, handlers, and the general
// facilities on top of them (content sniffing, content serving with byte ranges, status texts).
//
// Nothing here touches a network: requests come from the web view (see webview.h) and responses go back to it.
// Handlers may be called from many tasks at once; a request and its writer belong to one task.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/http/header.h"
#include "base/time.h"

namespace frelo::assetserver {

// Header maps are the project's HTTP header fields.
using base::http::CanonicalHeaderKey;
using Header = base::http::Header;
using base::http::StatusText;

// The parts of a URL the asset server uses. `Parse` accepts absolute URLs ("http://host/p?q#f") and request paths.
struct Url {
  std::string scheme, host, path, raw_query, fragment;
  static base::Result<Url> Parse(std::string_view text);
  std::string RequestURI() const;  // path (or "/") with "?query" when present
  std::string String() const;
};

struct HttpRequest {
  std::string method = "GET";
  Url url;
  std::string request_uri;
  std::string host;
  std::string remote_addr;
  Header header;
  std::int64_t content_length = -1;  // -1: not given
  std::string body;
};

class HttpResponseWriter {
 public:
  virtual ~HttpResponseWriter() = default;
  virtual Header& GetHeader() = 0;
  virtual base::Result<std::size_t> Write(std::string_view data) = 0;
  virtual void WriteHeader(int status) = 0;
};

using HttpHandler = std::function<void(HttpResponseWriter&, const HttpRequest&)>;
using Middleware = std::function<HttpHandler(HttpHandler)>;

// Writes `text` + "\n" as a plain-text body with `code`.
void HttpError(HttpResponseWriter& w, std::string_view text, int code);

// Content-type of `data` (at most its first 512 bytes are considered) by the WHATWG MIME sniffing rules;
// "application/octet-stream" when nothing else fits.
std::string DetectContentType(std::string_view data);

// Serves `content` as the named resource with full HTTP semantics: conditional requests (If-Match,
// If-Unmodified-Since, If-None-Match, If-Modified-Since, If-Range), byte ranges (206 single and multipart, 416),
// "Last-Modified", "Accept-Ranges", "Content-Length". The content type must already be set, or it is taken from the
// table of known extensions and then by sniffing. `mod_time` at the epoch means unknown.
void ServeContent(HttpResponseWriter& w,
                  const HttpRequest& r,
                  std::string_view name,
                  std::chrono::system_clock::time_point mod_time,
                  std::string_view content);

// HTTP date texts ("Mon, 02 Jan 2006 15:04:05 GMT").
using base::FormatHttpTime;
using base::ParseHttpTime;

}  // namespace frelo::assetserver
