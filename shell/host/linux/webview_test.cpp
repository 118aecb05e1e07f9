// The web view in a real window: pages of the start origin reach the host, pages of any other origin do not, and an
// http redirect back to the start origin arrives.
#include "shell/host/linux/webview.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "shell/host/linux/main_thread.h"
#include "shell/host/linux/main_window.h"

namespace frelo::gtkhost {
namespace {

// Runs the default main context on the calling thread until `done` holds, for at most 30 seconds.
// `done` is asked before the clock, so a condition that already holds returns true without
// handling any event.
bool Pump(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    // FALSE makes the iteration return at once when no event is ready; a blocking one could sit
    // past the deadline. The sleep after it keeps the loop from spinning.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The stream reads from its own copy of `body`, which g_free releases with it, so the string may
// go away before WebKit has read the answer. The two unrefs drop only the references made here.
void Respond(WebKitURISchemeRequest* request, const std::string& body) {
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_strdup(body.c_str()), static_cast<gssize>(body.size()), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// `message` goes unescaped into a single-quoted script string, so it must hold no quote, backslash
// or line break.
std::string PostingPage(const std::string& message) {
  return "<!doctype html><html><body><script>window.webkit.messageHandlers.external.postMessage('" + message +
         "');</script></body></html>";
}

TEST(WebViewTest, OnlyTheStartOriginReachesTheHost) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  BindMainThread();

  httplib::Server server;
  server.Get("/other", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(PostingPage("from-other"), "text/html");
  });
  server.Get("/redirect",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("frelo://app.localhost/back"); });
  int port = server.bind_to_any_port("127.0.0.1");
  // The port is bound before this thread starts, so `port` is already known and the loads further
  // down can use it.
  std::thread serving([&] { server.listen_after_bind(); });

  // The callbacks fill these by reference. They are declared before `view` and so outlive it.
  std::vector<std::string> messages, rejected, paths;
  WebViewCallbacks callbacks;
  callbacks.on_request = [&](WebKitURISchemeRequest* request) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    paths.push_back(path);
    // The posted text tells which page was loaded: "/back" posts "back", every other path "hello".
    Respond(request, PostingPage(path == "/back" ? "back" : "hello"));
  };
  callbacks.on_message = [&](const std::string& text) { messages.push_back(text); };
  callbacks.on_rejected_message = [&](const std::string& uri) { rejected.push_back(uri); };
  WebViewConfig config{"frelo", "frelo://app.localhost/", "velmo-test"};
  WebView view(config, callbacks);
  MainWindow window(WindowConfig{});
  window.SetContent(view.widget());
  window.Show();
  view.LoadStartUrl();
  ASSERT_TRUE(Pump([&] { return messages.size() == 1; }));
  EXPECT_EQ(messages[0], "hello");
  EXPECT_EQ(paths, std::vector<std::string>{"/"});

  // Other hosts under the same scheme are refused by the scheme handler itself: their loads fail, and neither the
  // asset handler nor the page messages see them.
  std::vector<std::string> failed;
  // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
  g_signal_connect(view.view(), "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) -> gboolean {
                     static_cast<std::vector<std::string>*>(data)->push_back(uri);
                     return TRUE;  // no error page, whose loading would race with the next case
                   }),
                   &failed);
  const std::vector<std::string> foreign = {"frelo://other.localhost/x", "frelo://app.localhost.evil/",
                                            "frelo://app.localhost:8080/"};
  for (const std::string& uri : foreign) {
    SCOPED_TRACE(uri);
    // `failed` grows over the whole loop, so each case waits for one more entry than it found.
    std::size_t before = failed.size();
    webkit_web_view_load_uri(view.view(), uri.c_str());
    ASSERT_TRUE(Pump([&] { return failed.size() > before; }));
    EXPECT_EQ(failed.back(), uri);
  }
  // The only request is still the first page's: none of the three foreign loads added a path.
  EXPECT_EQ(paths, std::vector<std::string>{"/"});
  EXPECT_EQ(messages.size(), 1u);

  std::string other = "http://127.0.0.1:" + std::to_string(port) + "/other";
  webkit_web_view_load_uri(view.view(), other.c_str());
  ASSERT_TRUE(Pump([&] { return rejected.size() == 1; }));
  EXPECT_EQ(rejected[0], other);
  EXPECT_EQ(messages.size(), 1u);

  // The redirect leads from http to the custom scheme. Its page is served through `on_request` as
  // "/back" and posts "back" as the second accepted message.
  std::string redirect = "http://127.0.0.1:" + std::to_string(port) + "/redirect";
  webkit_web_view_load_uri(view.view(), redirect.c_str());
  ASSERT_TRUE(Pump([&] { return messages.size() == 2; }));
  EXPECT_EQ(messages[1], "back");
  EXPECT_EQ(paths.back(), "/back");

  // Stopping makes listen_after_bind return; without it the join would wait forever.
  server.stop();
  serving.join();
}

TEST(WebViewTest, OriginsAndEdges) {
  // The host is lower-cased, and path and query are dropped. The next case shows that a port stays
  // part of the origin.
  EXPECT_EQ(OriginOf("frelo://App.localhost/x?y"), "frelo://app.localhost");
  EXPECT_EQ(OriginOf("http://127.0.0.1:8080/a"), "http://127.0.0.1:8080");
  EXPECT_EQ(OriginOf("about:blank"), "");
  GdkWindowEdge edge;
  ASSERT_TRUE(WebView::EdgeFor("se-resize", &edge));
  EXPECT_EQ(edge, GDK_WINDOW_EDGE_SOUTH_EAST);
  EXPECT_FALSE(WebView::EdgeFor("x-resize", &edge));
}

}  // namespace
}  // namespace frelo::gtkhost
