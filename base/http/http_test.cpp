/*
 * Exercises the HTTP client end to end against servers started by the tests, and checks both the
 * answer the caller gets and what the server saw. One kind of server runs httplib handlers, which
 * record requests or hold their answers. The other sends fixed bytes, for answers a proper server
 * would not give. The failure tests compare error texts and causes, since callers depend on both.
 * The last two tests need no server: they check the status text table and the canonical form of
 * header names.
 */
#include "base/http/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/http/testing/test_server.h"
#ifndef _WIN32
#include "base/testing/subprocess.h"
#endif

namespace base::http {
namespace {

using namespace std::chrono_literals;
using testing::TestServer;

// Lets a handler hold its answer until the test releases it (or a generous bound passes).
class Gate {
 public:
  // Neither flag goes back to false, so a gate opens once and for good: a handler that arrives
  // after Open passes straight through.
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void MarkEntered() {
    std::lock_guard lock(mu_);
    entered_ = true;
    cv_.notify_all();
  }
  // False means no request reached the handler within 20 seconds. The predicate is checked before
  // the first wait, so a MarkEntered that came earlier is not missed.
  bool WaitEntered() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return entered_; });
  }
  // The result of the wait is dropped on purpose: after 20 seconds the handler goes on anyway, so
  // a test that stops early without calling Open does not hold the server's thread forever.
  void WaitOpen() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 20s, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  bool entered_ = false;
};

// Method, headers and body keep their defaults, so this is a GET with an empty body unless the
// caller changes it.
Request GetOf(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

TEST(HttpClientTest, SendsRequestAndReadsWholeResponse) {
  TestServer srv;
  // Filled on the server's side and read by the test only after Do has returned a response, which
  // the server sends after the handler has made its copy.
  httplib::Request seen;
  srv->Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req;
    res.status = 201;
    res.set_header("X-Multi", "one");
    res.set_header("X-Multi", "two");
    res.set_content("created:" + req.body, "application/json");
  });
  srv.Start();

  Client client;
  Request req;
  req.method = "POST";
  req.url = srv.url() + "/echo?b=2&a=1";
  // Both spellings are stored under "X-Token", so this is one name with two values. Do writes one
  // header line per value, which is why the server counts two.
  req.header.Add("x-token", "first");
  req.header.Add("X-TOKEN", "second");
  req.header.Set("Content-Type", "application/json");
  req.body = R"({"k":"v"})";
  auto res = client.Do(Context::Background(), req);
  ASSERT_TRUE(res.has_value()) << res.error().message();
  EXPECT_EQ(res->status_code, 201);
  EXPECT_EQ(res->status, "201 Created");
  // Repeated fields stay separate values in the order received, and the lower case lookup finds
  // them because Values canonicalises its argument.
  EXPECT_EQ(res->header.Values("x-multi"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(res->header.Get("Content-Type"), "application/json");
  EXPECT_EQ(res->body, R"(created:{"k":"v"})");

  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.get_param_value("a"), "1");
  EXPECT_EQ(seen.get_header_value_count("X-Token"), 2u);
  EXPECT_EQ(seen.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(seen.get_header_value("User-Agent"), "velmo-http-client/1.1");
  EXPECT_EQ(seen.body, R"({"k":"v"})");
}

TEST(HttpClientTest, AddsNoHeadersOfItsOwnBesidesUserAgent) {
  TestServer srv;
  std::vector<httplib::Request> seen;
  // Handlers may run on different server threads, so the recording is guarded. The checks below
  // read without the lock because both requests have been answered by then.
  std::mutex mu;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    seen.push_back(req);
    res.set_content("ok", "text/plain");
  };
  srv->Post("/p", record);
  srv->Get("/g", record);
  srv.Start();

  Client client;
  Request post = GetOf(srv.url() + "/p");
  post.method = "POST";
  // 2 << 20 is 2097152 bytes. The size matters: libcurl adds "Expect: 100-continue" by itself only
  // for large bodies, so a small one would not show that it is switched off.
  post.body = std::string(2 << 20, 'x');
  ASSERT_TRUE(client.Do(Context::Background(), post).has_value());
  Request get = GetOf(srv.url() + "/g");
  // Do adds its default user agent only when the request has none, so this value must arrive
  // alone.
  get.header.Set("User-Agent", "Velmo dapp linux 2.17.0");
  ASSERT_TRUE(client.Do(Context::Background(), get).has_value());

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].has_header("Content-Type"));
  EXPECT_FALSE(seen[0].has_header("Expect"));
  EXPECT_EQ(seen[0].body.size(), size_t(2 << 20));
  EXPECT_EQ(seen[1].get_header_value("User-Agent"), "Velmo dapp linux 2.17.0");
  EXPECT_FALSE(seen[1].has_header("Content-Type"));
}

TEST(HttpClientTest, StatusTextAsReceived) {
  // A hand-written answer with a reason phrase no table knows.
  testing::RawServer server(
      "HTTP/1.1 299 Quite Fine\r\nX-Plain: yes\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  // The text after the code has to come from the wire: StatusText has no phrase for 299, so a
  // client that looked the phrase up would return a bare "299".
  auto res = Client().Do(Context::Background(), GetOf(server.url() + "/"));
  ASSERT_TRUE(res.has_value()) << res.error().message();
  EXPECT_EQ(res->status_code, 299);
  EXPECT_EQ(res->status, "299 Quite Fine");
  EXPECT_EQ(res->header.Get("X-Plain"), "yes");
  EXPECT_EQ(res->body, "ok");
}

#ifndef _WIN32
// WinHTTP as wine has it ends the header block at a folded line and hands the rest over as the body; whether
// Windows' own WinHTTP joins folded lines is not known here, so the Windows build leaves the case out.
TEST(HttpClientTest, FoldedHeadersAreJoined) {
  testing::RawServer server(
      "HTTP/1.1 299 Quite Fine\r\nX-Long: part one\r\n  part two\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  auto res = Client().Do(Context::Background(), GetOf(server.url() + "/"));
  ASSERT_TRUE(res.has_value()) << res.error().message();
  // The continuation is trimmed and joined with one blank, so the two blanks that began it on the
  // wire shrink to one.
  EXPECT_EQ(res->header.Get("X-Long"), "part one part two");
  EXPECT_EQ(res->body, "ok");
}
#endif

// Three ways to end a request whose handler is still holding its answer. Each must give its own
// cause, so that a caller can tell its own deadline or cancellation from the client's limit.
TEST(HttpClientTest, ContextAndClientLimitsEndTheTransfer) {
  TestServer srv;
  Gate gate;
  srv->Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    gate.MarkEntered();
    gate.WaitOpen();
    res.set_content("late", "text/plain");
  });
  srv.Start();
  const std::string url = srv.url() + "/slow";

  struct Case {
    const char* name;
    Error want;
  } cases[] = {
      {"deadline", Context::ErrDeadlineExceeded()},
      {"cancel", Context::ErrCanceled()},
      {"client limit", ErrClientTimeout()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client::Options opts;
    Context ctx;
    // Starts as a function that does nothing, so the call after the request is valid in the client
    // limit case too, where no cancel function is made.
    std::function<void()> cancel = [] {};
    std::thread canceller;
    if (std::string(c.name) == "deadline") {
      std::tie(ctx, cancel) = Context::Background().WithTimeout(200ms);
    } else if (std::string(c.name) == "cancel") {
      std::tie(ctx, cancel) = Context::Background().WithCancel();
      // Waiting for the handler aims the cancel at a request in flight. After an earlier case has
      // marked the gate, the wait returns at once and the cancel may come before Do starts; the
      // error is the same, because Do checks the context before sending as well as while waiting.
      canceller = std::thread([&gate, cancel] {
        if (gate.WaitEntered())
          cancel();
      });
    } else {
      opts.timeout = 200ms;
    }
    Client client(opts);
    auto res = client.Do(ctx, GetOf(url));
    // Joined before the first ASSERT, which returns from the test when it fails: destroying a
    // thread that is still joinable ends the process.
    if (canceller.joinable())
      canceller.join();
    cancel();
    ASSERT_FALSE(res.has_value());
    EXPECT_TRUE(res.error().Is(c.want)) << res.error().message();
    EXPECT_EQ(res.error().message(), "GET \"" + url + "\": " + c.want.message());
  }
  // The requests were given up on, but their handlers may still sit in WaitOpen; this frees them
  // without the 20 second wait.
  gate.Open();

  // A context that has already ended sends nothing.
  std::atomic<int> hits{0};
  TestServer counting;
  counting->Get("/", [&](const httplib::Request&, httplib::Response&) { ++hits; });
  counting.Start();
  auto [done, cancel] = Context::Background().WithCancel();
  cancel();
  auto res = Client().Do(done, GetOf(counting.url() + "/"));
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(res.error().Is(Context::ErrCanceled()));
  counting.Stop();
  EXPECT_EQ(hits.load(), 0);
}

TEST(HttpClientTest, TransportFailuresNameTheRequest) {
  // A port that was just free: nothing listens there.
  int port;
  {
    TestServer srv;
    srv.Start();
    // Read while the server is alive; the end of this block then destroys it and frees the port.
    port = srv.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  auto res = Client().Do(Context::Background(), GetOf(url));
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(res.error().message().starts_with("GET \"" + url + "\": ")) << res.error().message();
  EXPECT_FALSE(res.error().Is(Context::ErrDeadlineExceeded()));

  // The scheme is refused by the client itself, so nothing has to listen for ftp. The error still
  // begins with the request, as for a failed connection.
  auto bad = Client().Do(Context::Background(), GetOf("ftp://127.0.0.1/x"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().message().starts_with("GET \"ftp://127.0.0.1/x\": ")) << bad.error().message();
}

TEST(HttpClientTest, RefusesLineBreaksAndNulInHeaderFields) {
  TestServer srv;
  std::atomic<int> hits{0};
  // The pattern matches every path, so a GET that got through would be counted wherever it was
  // aimed.
  srv->Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("ok", "text/plain");
  });
  srv.Start();
  const std::string url = srv.url() + "/x";

  struct Case {
    const char* name;
    // Keys and values with a NUL are built with an explicit length, such as 7 for "abc\0def",
    // since the text would otherwise end at the NUL. The expected texts are raw literals: the
    // error shows a bad name with its control characters escaped, and for a bad value names only
    // the field.
    std::string key, value, want;
  } cases[] = {
      {"CR in value", "Authorization", "Bearer abc\rX-Injected: yes",
       R"(invalid header field value for "Authorization")"},
      {"LF in value", "Authorization", "Bearer abc\nX-Injected: yes",
       R"(invalid header field value for "Authorization")"},
      {"CRLF in value", "Authorization", "Bearer abc\r\nX-Injected: yes",
       R"(invalid header field value for "Authorization")"},
      {"NUL in value", "X-Token", std::string("abc\0def", 7), R"(invalid header field value for "X-Token")"},
      {"CRLF in name", "X-A\r\nX-Injected", "yes", R"(invalid header field name "X-A\r\nX-Injected")"},
      {"NUL in name", std::string("X-A\0B", 5), "yes", R"(invalid header field name "X-A\x00B")"},
  };
  Client client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request req = GetOf(url);
    // A valid field beside the bad one: a single bad field must refuse the whole request, not just
    // be left out of it.
    req.header.Set("User-Agent", "tests");
    req.header.Add(c.key, c.value);
    auto res = client.Do(Context::Background(), req);
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().message(), "GET \"" + url + "\": " + c.want);
  }
  // The server works: a clean request after the refused ones is the only one it saw.
  Request clean = GetOf(url);
  clean.header.Set("Authorization", "Bearer abc");
  ASSERT_TRUE(client.Do(Context::Background(), clean).has_value());
  srv.Stop();
  EXPECT_EQ(hits.load(), 1);
}

TEST(HttpClientTest, TellsABodyCutShortFromAFailureBeforeTheAnswer) {
  struct Case {
    const char* name;
    std::string answer;
    std::string status;  // empty: the failure came before the answer
  } cases[] = {
      {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", "200 OK"},
      {"error answer cut short", "HTTP/1.1 503 Try Later\r\nContent-Length: 50\r\n\r\nbusy", "503 Try Later"},
#ifndef _WIN32
      // WinHTTP (wine's, at least) ends a chunked body at a closed connection without an error, and hides the
      // chunks from its caller, so the Windows client cannot tell this one from a complete body.
      {"broken chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", "200 OK"},
#endif
      {"no answer at all", "", ""},
      {"not an answer", "hello\r\n\r\n", ""},
#ifndef _WIN32
      // Wine's WinHTTP takes a header block that the closed connection ended as complete (and then finds the body
      // short), which the Windows client cannot tell from an answer cut short before its first body byte.
      {"headers never end", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", ""},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RawServer srv(c.answer);
    const std::string url = srv.url() + "/file";
    auto res = Client().Do(Context::Background(), GetOf(url));
    ASSERT_FALSE(res.has_value());
    EXPECT_TRUE(res.error().message().starts_with("GET \"" + url + "\": ")) << res.error().message();
    // A status is expected exactly when the header block was complete. With "Content-Length: 100"
    // and the 7 bytes of "partial" the answer has begun, so the cause is ErrBodyRead. A header
    // block without its closing blank line does not count as an answer.
    EXPECT_EQ(res.error().Is(ErrBodyRead()), !c.status.empty()) << res.error().message();
    EXPECT_EQ(BodyReadStatus(res.error()), c.status);
    // stoi stops at the blank, so "503 Try Later" gives 503. It throws on an empty text, hence the
    // separate 0.
    EXPECT_EQ(BodyReadStatusCode(res.error()), c.status.empty() ? 0 : std::stoi(c.status));
  }
}

TEST(HttpClientTest, FollowsRedirects) {
  TestServer srv;
  srv->Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
  srv->Get("/new", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Final", "yes");
    res.set_content("moved here", "text/plain");
  });
  srv.Start();
  auto res = Client().Do(Context::Background(), GetOf(srv.url() + "/old"));
  ASSERT_TRUE(res.has_value()) << res.error().message();
  EXPECT_EQ(res->status, "200 OK");
  EXPECT_EQ(res->header.Get("X-Final"), "yes");
  // The redirect's own header block carried Location. Its absence shows that fields of an answer
  // that was followed do not leak into the final one.
  EXPECT_FALSE(res->header.Has("Location"));
  EXPECT_EQ(res->body, "moved here");
}

#ifndef _WIN32
// The TLS server of this test comes from the Linux build's server library and the openssl program; the Windows build
// has neither.
TEST(HttpClientTest, RejectsUntrustedCertificates) {
  base::testing::TempDir dir;
  const std::string cert = dir.path() + "/cert.pem", key = dir.path() + "/key.pem";
  // Makes a self-signed certificate, which no authority known to the client vouches for. The key
  // is left unencrypted (-nodes) so the server can load it without a passphrase.
  auto gen = base::testing::RunProcess({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                        "/CN=127.0.0.1", "-days", "1", "-keyout", key, "-out", cert});
  ASSERT_EQ(gen.exit_code, 0) << gen.err;

  httplib::SSLServer srv(cert.c_str(), key.c_str());
  std::atomic<int> hits{0};
  srv.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("secret", "text/plain");
  });
  // Binding before the thread starts makes the port known here, and lets the ASSERT return while
  // there is no thread to join yet.
  int port = srv.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread t([&] { srv.listen_after_bind(); });
  while (!srv.is_running())
    std::this_thread::sleep_for(1ms);

  auto res = Client().Do(Context::Background(), GetOf("https://127.0.0.1:" + std::to_string(port) + "/"));
  // The server is stopped and its thread joined before any ASSERT can leave the test, for a
  // joinable thread must not be destroyed.
  srv.stop();
  t.join();
  ASSERT_FALSE(res.has_value());
  // Looking for the word tells a refused certificate from other failures, such as a connection
  // that was never made. The zero hits below show that the request was not sent before the check.
  EXPECT_NE(res.error().message().find("certificate"), std::string::npos) << res.error().message();
  EXPECT_EQ(hits.load(), 0);
}
#endif

// These phrases fill in when a server sends a code without one: "HTTP/1.1 404" becomes "404 Not
// Found", while a bare 299 stays "299".
TEST(HttpClientTest, StatusTextOfTheCodesInUse) {
  struct Case {
    int code;
    std::string_view text;
  } cases[] = {{200, "OK"},
               {206, "Partial Content"},
               {304, "Not Modified"},
               {404, "Not Found"},
               {416, "Requested Range Not Satisfiable"},
               {503, "Service Unavailable"},
               {299, ""},
               {0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(StatusText(c.code), c.text);
  }
}

TEST(HttpClientTest, CanonicalHeaderKeys) {
  EXPECT_EQ(CanonicalHeaderKey("content-type"), "Content-Type");
  EXPECT_EQ(CanonicalHeaderKey("X-API-KEY"), "X-Api-Key");
  EXPECT_EQ(CanonicalHeaderKey("www-authenticate"), "Www-Authenticate");
  // A blank is not allowed in a header name, so the key comes back untouched instead of as "Bad
  // key".
  EXPECT_EQ(CanonicalHeaderKey("bad key"), "bad key");
  Header h;
  h.Add("user-agent", "a");
  // Set replaces every value stored under the canonical name, whatever spelling Add used, so "a"
  // is gone and only "b" is left.
  h.Set("USER-AGENT", "b");
  EXPECT_EQ(h.Values("User-Agent"), std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace base::http
