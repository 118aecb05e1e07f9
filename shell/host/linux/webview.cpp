/*
 * Hosts the application's page in a WebKitGTK view and connects it to the shell through callbacks.
 * The constructor builds a web context and a content manager, creates the view from both, and
 * connects static handlers that receive the object as their data pointer. The origin of the start
 * URL, worked out once, decides which scheme requests, script messages, permission requests and
 * redirects get the application's treatment. Accepted messages are either handled as window
 * commands or passed on to the shell.
 */
#include "shell/host/linux/webview.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "shell/host/linux/main_thread.h"

namespace frelo::gtkhost {

std::string OriginOf(const std::string& uri) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr)
    return "";
  const char* host = g_uri_get_host(parsed);
  std::string origin;
  // A URI such as about:blank parses but has no host, and so has no origin.
  if (host != nullptr && *host != '\0') {
    origin = std::string(g_uri_get_scheme(parsed)) + "://" + host;
    // GLib reports -1 when the URI names no port.
    if (int port = g_uri_get_port(parsed); port > 0)
      origin += ":" + std::to_string(port);
    std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  g_uri_unref(parsed);
  return origin;
}

WebView::WebView(const WebViewConfig& config, WebViewCallbacks callbacks)
    : config_(config), callbacks_(std::move(callbacks)), start_origin_(OriginOf(config.start_url)) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  // A context of its own keeps the scheme handler and the security settings below away from
  // WebKit's default context.
  context_ = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context_, config_.scheme.c_str(), OnScheme, this, nullptr);
  // Secure and CORS-enabled, never "local": a local scheme would block the way back from the identity server's
  // pages to the start URL.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, config_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config_.scheme.c_str());
  // An automation session asks for a view through create-web-view and is given this existing one,
  // so a driver controls the application's page rather than a new view.
  if (config_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* s, gpointer self) {
                       g_signal_connect(s, "create-web-view", G_CALLBACK(OnAutomationCreateWebView), self);
                     }),
                     this);
  }

  content_ = webkit_user_content_manager_new();
  // The signal detail must equal the name registered on the next line. Connecting first means that
  // no message can arrive without a listener.
  g_signal_connect(content_, "script-message-received::external", G_CALLBACK(OnMessage), this);
  webkit_user_content_manager_register_script_message_handler(content_, "external");

  // These three properties can only be set at construction, hence g_object_new with the context
  // and content manager already made.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
                                       "is-controlled-by-automation", config_.automation ? TRUE : FALSE, nullptr));
  // A new widget has a floating reference. Sinking it makes this object an owner, so the view
  // outlives its removal from a container until the destructor drops the reference.
  g_object_ref_sink(view_);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // The token is added after WebKit's own agent string, so pages that look for the engine's name
  // still find it.
  std::string agent = webkit_settings_get_user_agent(settings);
  if (!config_.user_agent_token.empty())
    agent += " " + config_.user_agent_token;
  webkit_settings_set_user_agent(settings, agent.c_str());
  webkit_settings_set_enable_developer_extras(settings, config_.devtools);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

  SetBackground(config_.r, config_.g, config_.b, config_.a);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(OnPermission), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
}

WebView::~WebView() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  // The window may keep the view (and with it the context and the content manager) a little longer: nothing may
  // call back into this object after it is gone.
  if (view_)
    g_signal_handlers_disconnect_by_data(view_, this);
  // Handlers are matched by their data pointer, so one connected to these objects with anything
  // but this object would stay connected.
  if (content_)
    g_signal_handlers_disconnect_by_data(content_, this);
  if (context_)
    g_signal_handlers_disconnect_by_data(context_, this);
  if (view_)
    g_object_unref(view_);
  if (content_)
    g_object_unref(content_);
  if (context_)
    g_object_unref(context_);
}

WebKitWebView* WebView::OnAutomationCreateWebView(WebKitAutomationSession*, gpointer self) {
  return static_cast<WebView*>(self)->view_;
}

void WebView::LoadStartUrl() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  webkit_web_view_load_uri(view_, config_.start_url.c_str());
}

// Starts the script and returns without waiting for it. No completion callback is given, so its
// result and any exception are dropped.
void WebView::ExecJS(const std::string& script) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebView::SetBackground(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  // Partial transparency is not offered: 1-254 become opaque, 0 stays transparent.
  GdkRGBA colour = {r / 255.0, g / 255.0, b / 255.0, a == 0 ? 0.0 : 1.0};
  webkit_web_view_set_background_color(view_, &colour);
}

// The check for an empty start origin matters: without it, an unparsable start URL would match
// every URI that has no origin. Path and query play no part in the comparison.
bool WebView::IsStartOrigin(const std::string& uri) const {
  return !start_origin_.empty() && OriginOf(uri) == start_origin_;
}

void WebView::OnScheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* w = static_cast<WebView*>(self);
  FRELO_DCHECK_ON_WINDOW_THREAD();
  // The scheme is registered for the whole web context, so any host under it ends here; only the start origin is
  // the application's page. Another host (a page or link pointing at frelo://elsewhere/) never reaches the assets.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !w->IsStartOrigin(uri)) {
    // WebKit copies the error, so it is freed here after the request is finished.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not the application's origin");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // From here on the callback must finish the request; finishing it here as well would answer it
  // twice.
  if (w->callbacks_.on_request) {
    w->callbacks_.on_request(request);
    return;
  }
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset server");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void WebView::OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* w = static_cast<WebView*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Only strings are messages; numbers, objects and other values are dropped without a callback.
  if (!jsc_value_is_string(value))
    return;
  char* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  // The message API does not name the sender; the top-level page at this moment does. The page embeds no frames.
  const char* uri = webkit_web_view_get_uri(w->view_);
  // The rejection callback learns the page's URI, or an empty string when there is none, but not
  // the message text.
  if (uri == nullptr || !w->IsStartOrigin(uri)) {
    if (w->callbacks_.on_rejected_message)
      w->callbacks_.on_rejected_message(uri ? uri : "");
    return;
  }
  w->HandleMessage(std::move(message));
}

// Writes the edge only when the name is in the table, so a caller may read it only after a true
// result.
bool WebView::EdgeFor(const std::string& name, GdkWindowEdge* edge) {
  static const std::pair<const char*, GdkWindowEdge> kEdges[] = {
      {"w-resize", GDK_WINDOW_EDGE_WEST},        {"e-resize", GDK_WINDOW_EDGE_EAST},
      {"n-resize", GDK_WINDOW_EDGE_NORTH},       {"nw-resize", GDK_WINDOW_EDGE_NORTH_WEST},
      {"ne-resize", GDK_WINDOW_EDGE_NORTH_EAST}, {"s-resize", GDK_WINDOW_EDGE_SOUTH},
      {"sw-resize", GDK_WINDOW_EDGE_SOUTH_WEST}, {"se-resize", GDK_WINDOW_EDGE_SOUTH_EAST},
  };
  for (const auto& [n, e] : kEdges) {
    if (name == n) {
      *edge = e;
      return true;
    }
  }
  return false;
}

// Window commands are consumed here, even when they have no effect, and all other text goes to
// on_message. A drag or resize in full screen is dropped, since the window must not move or change
// size then.
void WebView::HandleMessage(std::string text) {
  bool fullscreen = callbacks_.is_fullscreen && callbacks_.is_fullscreen();
  if (text == "drag") {
    if (!fullscreen && callbacks_.begin_move)
      callbacks_.begin_move();
    return;
  }
  if (text == "runtime:ready") {
    if (callbacks_.on_runtime_ready)
      callbacks_.on_runtime_ready();
    return;
  }
  if (text.size() > 6 && text.rfind("resize:", 0) == 0) {
    if (fullscreen)
      return;
    // The prefix has seven characters, so resize:se-resize leaves se-resize, which EdgeFor maps to
    // the south-east edge.
    std::string edge_name = text.substr(7);
    // A second colon, as in resize:a:b, cannot belong to an edge name; the whole text is reported
    // as unknown.
    if (edge_name.find(':') != std::string::npos) {
      if (callbacks_.on_unknown_message)
        callbacks_.on_unknown_message(text);
      return;
    }
    GdkWindowEdge edge;
    // An edge outside the table starts nothing.
    if (EdgeFor(edge_name, &edge) && callbacks_.begin_resize)
      callbacks_.begin_resize(edge);
    return;
  }
  if (callbacks_.on_message)
    callbacks_.on_message(std::move(text));
}

void WebView::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<WebView*>(self);
  // WebKit also sends the finished event after a failed load, so the callback does not prove that
  // the page arrived.
  if (event == WEBKIT_LOAD_FINISHED && w->callbacks_.on_navigation_completed)
    w->callbacks_.on_navigation_completed();
}

// TRUE tells WebKit that the decision was made here; FALSE leaves it to the default handling. New
// windows and responses take the default path, as do navigations that are not redirects to the
// start origin.
gboolean WebView::OnDecidePolicy(WebKitWebView* view,
                                 WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type,
                                 gpointer self) {
  auto* w = static_cast<WebView*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* target = webkit_uri_request_get_uri(request);
  // An http redirect to our own scheme (the identity server sending the user back) would end on an error page:
  // drop it and load the target ourselves.
  if (webkit_navigation_action_is_redirect(action) && target != nullptr && w->IsStartOrigin(target)) {
    webkit_policy_decision_ignore(decision);
    std::string uri = target;
    // The idle callback runs after this handler has returned, by which time the view could
    // otherwise be gone. It holds its own reference and a copy of the URI, and does not use the
    // WebView object.
    g_object_ref(view);
    struct Pending {
      WebKitWebView* view;
      std::string uri;
    };
    // Loading from the idle callback lets WebKit finish dropping the current navigation before the
    // new one starts.
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          webkit_web_view_load_uri(p->view, p->uri.c_str());
          g_object_unref(p->view);
          delete p;
          // Removes the source after one run; a second run would use the deleted Pending.
          return G_SOURCE_REMOVE;
        },
        new Pending{view, uri});
    return TRUE;
  }
  return FALSE;
}

gboolean WebView::OnPermission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
  auto* w = static_cast<WebView*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  // Judged by the top-level page, and granted whatever kind of permission is asked for. Other
  // pages get no automatic grant.
  if (uri != nullptr && w->IsStartOrigin(uri)) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  return FALSE;  // the web view's default handling
}

gboolean WebView::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self) {
  auto* w = static_cast<WebView*>(self);
  // TRUE suppresses the menu. It appears when either setting is on, because the entry that opens
  // the inspector is in this menu.
  return w->config_.default_context_menu || w->config_.devtools ? FALSE : TRUE;
}

void WebView::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* w = static_cast<WebView*>(self);
  // The callback gets 1 for a crash and 2 for any other reason, such as exceeding the memory
  // limit.
  if (w->callbacks_.on_process_failed)
    w->callbacks_.on_process_failed(reason == WEBKIT_WEB_PROCESS_CRASHED ? 1 : 2);
}

}  // namespace frelo::gtkhost
