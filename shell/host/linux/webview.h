// The web view that fills the main window, on WebKitGTK.
//
// The page's own origin is served through a custom URI scheme: every request for it goes to `on_request`, which
// answers through the scheme request (the asset server's adapter). Page messages arrive through the script message
// handler "external" (window.webkit.messageHandlers.external). A message is accepted only while the top-level page
// has the start URL's origin: pages of other sites shown in the same view (the identity server's) never reach the
// host. The window gestures ("drag", "resize:<edge>") and "runtime:ready" are answered here; every other text goes
// to `on_message`. Everything runs on the window's thread (checked in debug builds). The scheme handler answers
// only the start origin; a request for another host under the same scheme fails without reaching `on_request`.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace frelo::gtkhost {

class MainWindow;

struct WebViewConfig {
  std::string scheme;     // custom scheme of the start URL, e.g. "frelo"
  std::string start_url;  // scheme + "://" + asset host + "/"
  std::string user_agent_token;
  bool devtools = false;
  bool default_context_menu = false;
  bool automation = false;  // allow a WebDriver session to drive this view (test builds only)
  uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct WebViewCallbacks {
  std::function<void(WebKitURISchemeRequest*)> on_request;
  std::function<void(std::string)> on_message;  // a page message to dispatch
  std::function<void()> on_runtime_ready;       // "runtime:ready"
  std::function<void()> on_navigation_completed;
  std::function<void(const std::string&)> on_rejected_message;  // a message from another origin (for logging)
  std::function<void(int kind)> on_process_failed;              // 1: the web process crashed, 2: it was killed
  std::function<bool()> is_fullscreen;
  std::function<void()> begin_move;
  std::function<void(GdkWindowEdge)> begin_resize;
  std::function<void(const std::string&)> on_unknown_message;  // malformed "resize:" texts
};

class WebView {
 public:
  WebView(const WebViewConfig& config, WebViewCallbacks callbacks);
  ~WebView();

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  WebKitWebView* view() const { return view_; }
  void LoadStartUrl();
  void ExecJS(const std::string& script);
  void SetBackground(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  // True when `uri` has the start URL's scheme, host and port.
  bool IsStartOrigin(const std::string& uri) const;
  // The edge for a "resize:" message's second part; nullptr-equivalent false for unknown edges.
  static bool EdgeFor(const std::string& name, GdkWindowEdge* edge);

 private:
  static void OnScheme(WebKitURISchemeRequest* request, gpointer self);
  static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*,
                                 WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type,
                                 gpointer self);
  static gboolean OnPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  // "create-web-view" of an automation session: the session drives this view, the program's only one.
  static WebKitWebView* OnAutomationCreateWebView(WebKitAutomationSession* session, gpointer self);
  void HandleMessage(std::string text);

  WebViewConfig config_;
  WebViewCallbacks callbacks_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string start_origin_;
};

// scheme://host[:port] of a URI, lower-cased; empty when the URI has no host.
std::string OriginOf(const std::string& uri);

}  // namespace frelo::gtkhost
