// The small HTTP model the asset server speaks: header maps, requests, response writers, handlers and middleware.
// Content sniffing is in sniff.h, content serving with conditional requests and byte ranges in serve_content.h.
//
// Nothing here touches a network: requests come from the web view (see webview.h) and responses go back to it.
// Handlers may be called from many tasks at once; a request and its writer belong to one task.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/http/header.h"
#include "base/http/url.h"
#include "shell/assetserver/sniff.h"

namespace frelo::assetserver {

// Header maps are the project's HTTP header fields.
using base::http::CanonicalHeaderKey;
using Header = base::http::Header;
using base::http::StatusText;

struct HttpRequest {
  std::string method = "GET";
  // The request's URL without scheme, host and fragment; its path and query as written, escapes and all.
  base::http::Url url;
  // The URL's path with its escapes decoded ("/a%20b" is "/a b"): what handlers route on and name files by.
  std::string path;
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

}  // namespace frelo::assetserver
