// The web view's requests for the page's own scheme, wrapped as asset server requests.
//
// WebKit hands each request for the custom scheme of the start URL to the web view's `on_request` on the window's
// thread. `WrapSchemeRequest` copies what the asset server reads (URL, method, headers, body) out of it there and
// keeps a reference to the request; the asset server then answers on a task of its own, and the answer goes back
// to WebKit on the window's thread, where the request is released.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/assetserver/webview.h"
#include "shell/logger/logger.h"

namespace frelo::gtkhost {

// Wraps `request` for the asset server. The URL it reads is the http form of the start URL, so paths and queries
// read exactly as they would on a platform that serves the page over http. Window's thread only.
std::unique_ptr<assetserver::webview::Request> WrapSchemeRequest(WebKitURISchemeRequest* request,
                                                                 std::shared_ptr<const logger::ShellLogger> logger);

}  // namespace frelo::gtkhost
