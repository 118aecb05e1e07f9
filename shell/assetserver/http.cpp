/*
 * Replaces the prepared entity headers with plain-text ones before status and body go out, so no
 * stale Content-Length describes the error.
 */
#include "shell/assetserver/http.h"

#include <string>

namespace frelo::assetserver {

void HttpError(HttpResponseWriter& w, std::string_view text, int code) {
  Header& h = w.GetHeader();
  h.Del("Content-Length");
  h.Set("Content-Type", "text/plain; charset=utf-8");
  h.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(code);
  (void)w.Write(std::string(text) + "\n");
}

}  // namespace frelo::assetserver
