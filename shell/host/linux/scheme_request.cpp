/*
 * Turns a WebKit scheme request into an asset server request and carries the answer back. The
 * request's data is copied up front, so the asset server needs no WebKit calls to read it. The
 * deliver closure holds the one link back to WebKit and finishes the request on the window's
 * thread.
 */
#include "shell/host/linux/scheme_request.h"

#include <libsoup/soup.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/assetserver/assetserver.h"
#include "shell/host/linux/main_thread.h"

namespace frelo::gtkhost {

std::unique_ptr<assetserver::webview::Request> WrapSchemeRequest(WebKitURISchemeRequest* request,
                                                                 std::shared_ptr<const logger::ShellLogger> logger) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string scheme = std::string(assetserver::StartScheme()) + "://";
  if (uri.rfind(scheme, 0) == 0)
    uri = "http://" + uri.substr(scheme.size());
  std::vector<std::pair<std::string, std::string>> headers;
  // The headers still belong to the request, so they are copied and not freed, unlike the body
  // stream below, which comes with a reference to drop.
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      headers.emplace_back(name, value);
  }
  // Stays unset when the request has no body stream; a stream without data gives an empty string
  // instead.
  std::optional<std::string> body;
  if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
    std::string data;
    char buf[8192];
    gssize n;
    while ((n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr)) > 0)
      data.append(buf, n);
    g_object_unref(stream);
    body = std::move(data);
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Paired with the unref at the end of deliver, so deliver must run exactly once for each wrapped
  // request.
  g_object_ref(request);
  // The answer is handed to WebKit on the window's thread; the request is released there too.
  auto deliver = [request](int status, const assetserver::Header& header, std::string data) -> base::Status {
    auto payload = std::make_shared<std::string>(std::move(data));
    InvokeSync([&] {
      // WebKit may read the stream after this closure has returned. The heap-allocated shared_ptr
      // keeps the string alive until the last reference to the bytes goes, and the free function
      // then deletes it.
      GBytes* bytes = g_bytes_new_with_free_func(
          payload->data(), payload->size(), [](gpointer p) { delete static_cast<std::shared_ptr<std::string>*>(p); },
          new std::shared_ptr<std::string>(payload));
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
      webkit_uri_scheme_response_set_status(response, status, soup_status_get_phrase(status));
      SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      // Each value is appended as a header of its own, so a repeated key such as Set-Cookie keeps
      // all its values.
      for (const auto& [key, values] : header.fields()) {
        for (const auto& v : values)
          soup_message_headers_append(out, key.c_str(), v.c_str());
      }
      if (const std::string type = header.Get("Content-Type"); !type.empty()) {
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
      }
      webkit_uri_scheme_response_set_http_headers(response, out);  // takes ownership
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      g_bytes_unref(bytes);
      g_object_unref(request);
    });
    return base::Ok();
  };
  return std::make_unique<assetserver::webview::SimpleRequest>(uri, method ? method : "GET", std::move(headers),
                                                               std::move(body), std::move(deliver), logger);
}

}  // namespace frelo::gtkhost
