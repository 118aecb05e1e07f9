// The host's web view on the platform's runtime (see webview2_host.h).
#pragma once

#include <memory>

#include "shell/host/windows/webview.h"
#include "shell/host/windows/webview2_host.h"

namespace frelo::winhost {

// The web view the program embeds: the runtime's, through the loader library beside the program.
std::unique_ptr<WebView> NewWebView2(WebView2Config config);

}  // namespace frelo::winhost
