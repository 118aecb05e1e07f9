// Standard HTTP content serving: answering a request for a resource held in memory, with the conditional requests
// and byte ranges of HTTP/1.1 and its dates.
//
// `ServeContent` decides from the request's precondition headers (entity tags and dates) whether to answer at all
// (412) or only to confirm the client's copy (304), and from "Range" and "If-Range" whether to send the whole
// resource, one range (206) or several as a multipart body, or to refuse the ranges (416). It is called by handlers
// on their request's task; it keeps no state.
#pragma once

#include <chrono>
#include <string_view>

#include "base/time.h"
#include "shell/assetserver/http.h"

namespace frelo::assetserver {

// Serves `content` as the named resource with full HTTP semantics: conditional requests (If-Match,
// If-Unmodified-Since, If-None-Match, If-Modified-Since, If-Range), byte ranges (206 single and multipart, 416),
// "Last-Modified", "Accept-Ranges", "Content-Length". When the response has no content type yet, it is sniffed from
// `content`. `mod_time` at the epoch means unknown.
void ServeContent(HttpResponseWriter& w,
                  const HttpRequest& r,
                  std::string_view name,
                  std::chrono::system_clock::time_point mod_time,
                  std::string_view content);

// HTTP date texts ("Mon, 02 Jan 2006 15:04:05 GMT").
using base::FormatHttpTime;
using base::ParseHttpTime;

}  // namespace frelo::assetserver
