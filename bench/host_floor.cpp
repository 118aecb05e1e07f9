// The floor for the desktop host's whole-program benchmark: a bare GTK + WebKitGTK program of ours, without the
// shell, that loads the same 1 KB page from a custom scheme and echoes page messages straight back. The benchmark
// script runs it beside the shell program and compares time to the first completed navigation, peak memory of the
// host and of the web processes, and the median page -> host -> page round trip.
//
//   host_floor [calls]   prints "navigation_ms=..", "roundtrip_median_us=..", "host_peak_kib=..",
//                        "web_peak_kib=.." and exits.
//   host_floor [calls] --stay   the same, then stays with its page shown until it is ended (idle measurements).
//   host_floor [calls] --stay --checks   and the page sends, every 10 seconds, what the client's home screen sends
//                        on its health check: one call that the host answers and two log lines that it does not.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/testing/proc_memory_linux.h"

namespace {

const auto kStart = std::chrono::steady_clock::now();
int g_calls = 10000;
bool g_stay = false;
bool g_checks = false;

std::string Page() {
  std::string page = R"(<!doctype html><html><head><meta charset="utf-8"><title>floor</title></head><body>
<p>Round-trip benchmark page.</p><script>
const calls = )" + std::to_string(g_calls) +
                     R"(;
let sent = 0;
window.__echo = (n) => {
  if (++sent < calls) { window.webkit.messageHandlers.external.postMessage('echo:' + sent); return; }
  window.webkit.messageHandlers.external.postMessage('done');
};
window.addEventListener('load', () => window.webkit.messageHandlers.external.postMessage('echo:0'));
)";
  if (g_checks) {
    page += R"(window.__checked = () => {};
setInterval(() => {
  const host = window.webkit.messageHandlers.external;
  host.postMessage('check');
  host.postMessage('log');
  host.postMessage('log');
}, 10000);
)";
  }
  page += "</script></body></html>";
  page.resize(std::max<size_t>(page.size(), 1024), ' ');
  return page;
}

void OnScheme(WebKitURISchemeRequest* request, gpointer) {
  static const std::string page = Page();
  GInputStream* stream = g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.size()));
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  static bool first = true;
  if (event != WEBKIT_LOAD_FINISHED || !first)
    return;
  first = false;
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart).count();
  std::printf("navigation_ms=%.1f\n", ms);
  std::fflush(stdout);
  gtk_widget_show_all(GTK_WIDGET(window));
}

void RunScript(gpointer view, const std::string& script) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  std::string msg(text);
  g_free(text);
  // The health check's messages are no part of the round trips.
  if (msg == "check") {
    RunScript(view, "window.__checked();");
    return;
  }
  if (msg == "log")
    return;
  // The page's timer is too coarse for single round trips, so the host times the gaps between consecutive
  // messages: each gap is one page -> host -> page -> host cycle.
  static std::vector<double> gaps;
  static auto last = std::chrono::steady_clock::now();
  auto now = std::chrono::steady_clock::now();
  if (msg != "echo:0")
    gaps.push_back(std::chrono::duration<double, std::micro>(now - last).count());
  last = now;
  if (msg.rfind("echo:", 0) == 0) {
    RunScript(view, "window.__echo(" + msg.substr(5) + ");");
  } else if (msg == "done") {
    std::sort(gaps.begin(), gaps.end());
    std::printf("roundtrip_median_us=%.1f\n", gaps.empty() ? 0.0 : gaps[gaps.size() / 2]);
    base::testing::PrintPeakMemory();
    std::fflush(stdout);
    if (!g_stay)
      gtk_main_quit();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1)
    g_calls = std::atoi(argv[1]);
  g_stay = argc > 2 && std::string(argv[2]) == "--stay";
  g_checks = g_stay && argc > 3 && std::string(argv[3]) == "--checks";
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", OnScheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 650);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_signal_connect(content, "script-message-received::external", G_CALLBACK(OnMessage), view);
  webkit_user_content_manager_register_script_message_handler(content, "external");
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), window);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://floor.localhost/");
  gtk_main();
  return 0;
}
