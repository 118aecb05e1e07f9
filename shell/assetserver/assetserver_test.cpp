/*
 * Exercises the asset server from a request's URL to the delivered answer, along with the pieces
 * under it: the embedded tree, type detection, index page rewriting and the buffered web view
 * writer. Tests built on the fixture mostly send an in-memory request through
 * ProcessWebViewRequest and check the status, headers and body handed to a delivery callback, or
 * the lines a capturing logger kept. A few call ServeHTTP with a plain memory writer instead, to
 * see the answer before the web view layer changes it. The remaining tests call the lower-level
 * functions directly with tables of inputs and exact expected outputs.
 */
#include "shell/assetserver/assetserver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "frelo_assetserver_testdata/embedded.h"
#include "shell/assetserver/html.h"
#include "shell/assetserver/mime.h"
#include "shell/assetserver/testing/memory_writer.h"

namespace frelo::assetserver {
namespace {

using assetserver::testing::MemoryWriter;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kIpc = "/* transport */\n";
constexpr std::string_view kRuntime = "/* runtime */\n";

// Keeps log lines in memory as a three-letter level, a space and the message, for example "DEB
// [AssetHandler] ...". The tests match on that form, so changing a prefix breaks their
// expectations.
class CapturingLogger : public logger::Logger {
 public:
  void Print(const std::string& m) override { Add("PRI", m); }
  void Trace(const std::string& m) override { Add("TRA", m); }
  void Debug(const std::string& m) override { Add("DEB", m); }
  void Info(const std::string& m) override { Add("INF", m); }
  void Warning(const std::string& m) override { Add("WAR", m); }
  void Error(const std::string& m) override { Add("ERR", m); }
  void Fatal(const std::string& m) override { Add("FAT", m); }
  // Returns a copy made under the lock, so a caller can search it while another task is still
  // logging.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  void Add(const char* level, const std::string& m) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(level) + " " + m);
  }
  // Needed because ServeWebViewRequest answers on other tasks, which may log at the same time.
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// What a delivery callback received. A status still at 0 means the callback never ran, since no
// expected answer uses that value.
struct Delivered {
  int status = 0;
  Header header;
  std::string body;
};

// Builds a new tree on each call. Its paths still start with "frontend/dist/", so the server has
// to find the index page's directory itself.
std::shared_ptr<const FS> TestTree() {
  return std::make_shared<EmbeddedFS>(testdata::Dist());
}

// Reads the expected bytes straight from the embedded entries, bypassing the file system classes
// under test. `path` is relative to "frontend/dist/". An unknown path marks the test as failed and
// yields an empty string, but does not stop the test.
std::string TestFile(std::string_view path) {
  for (const auto& e : testdata::Dist()) {
    if (e.path == "frontend/dist/" + std::string(path))
      return {reinterpret_cast<const char*>(e.data.data()), e.data.size()};
  }
  ADD_FAILURE() << "no test file " << path;
  return {};
}

// GoogleTest creates a new fixture object for each test, so the captured log starts empty and no
// server is shared between tests.
class AssetServerTest : public ::testing::Test {
 protected:
  // The default server has the test tree, no fallback handler, no middleware and no binding
  // description. Tests that need something else build their own with MakeServer.
  void SetUp() override { server_ = MakeServer("", Options{TestTree(), nullptr, nullptr}); }

  // Returns null after recording a failure when creation fails. The error text is only evaluated
  // when the expectation fails, so error() is not called on a good result.
  std::shared_ptr<AssetServer> MakeServer(std::string_view bindings, const Options& options) {
    auto server = AssetServer::NewAssetServer(bindings, options, shell_logger_, RuntimeAssets{kIpc, kRuntime});
    EXPECT_TRUE(server.has_value()) << server.error().message();
    return server ? *server : nullptr;
  }

  // Answers one request through the web view path with the in-memory request adapter.
  Delivered Serve(const std::string& method,
                  const std::string& path,
                  std::vector<std::pair<std::string, std::string>> headers = {},
                  std::shared_ptr<AssetServer> server = nullptr) {
    // Declared before the request whose callback refers to it, so it outlives that request.
    // ProcessWebViewRequest works on the calling task, so the answer is already here when it
    // returns.
    Delivered out;
    // `path` is appended to the host unchanged, so a test can pass a query or a malformed escape
    // such as "%zz". The body is always absent here; a test that needs one builds its own request.
    webview::SimpleRequest req(
        "http://frelo.localhost" + path, method, std::move(headers), std::nullopt,
        [&](int status, const Header& h, std::string body) {
          out = Delivered{status, h, std::move(body)};
          return base::Ok();
        },
        shell_logger_);
    (server ? server : server_)->ProcessWebViewRequest(req);
    return out;
  }

  // Must stay declared before shell_logger_, whose initializer uses it: members are initialized in
  // declaration order.
  std::shared_ptr<CapturingLogger> output_ = std::make_shared<CapturingLogger>();
  // The lowest level is needed because some tests look for debug lines, such as the notice that a
  // file was not found.
  std::shared_ptr<logger::ShellLogger> shell_logger_ =
      std::make_shared<logger::ShellLogger>(output_, logger::LogLevel::kTrace);
  std::shared_ptr<AssetServer> server_;
};

// The page's head must begin with the transport script, then the runtime script, then its own content.
void ExpectScriptsFirstInHead(const std::string& html) {
  // An ASSERT in a helper leaves only the helper; the calling test goes on with its next line.
  auto head = html.find("<head");
  ASSERT_NE(head, std::string::npos) << html;
  // Searching for the closing bracket lets the head tag carry attributes.
  auto open_end = html.find('>', head);
  // 89 is the exact length of the expected text: 37 characters for the first script tag, 41 for
  // the second and 11 for the line break, two spaces and "<meta ch". Change the number whenever
  // the text changes, or the comparison fails.
  EXPECT_EQ(html.substr(open_end + 1, 89),
            "<script src=\"/frelo/ipc.js\"></script><script src=\"/frelo/runtime.js\"></script>\n  <meta ch")
      << html;
}

// Runs one table through the default server, which has no fallback handler. That is why a missing
// file ends in 404 and a method other than GET in 405.
TEST_F(AssetServerTest, AnswersRequestsLikeAnHttpServer) {
  // Both slash errors end in a line break, which is part of the delivered body.
  const std::string dir_error =
      "a directory has been requested without a trailing slash, please add a trailing slash to your request\n";
  const std::string file_error =
      "a file has been requested with a trailing slash, please remove the trailing slash from your request\n";
  struct Case {
    std::string method, path;
    int status;
    std::string type;      // "" = not checked
    std::string body_has;  // "" = empty body expected
  };
  // Near misses sit side by side. "/nothere/" names no folder and gets the built-in "not found"
  // page, while "/docs/" exists without an index page and gets a different text; both are 200.
  // Leaving the slash off a folder or adding one to a file gives 500. The method "get" is accepted
  // like "GET".
  const Case cases[] = {
      {"GET", "/", 200, "text/html; charset=utf-8", "<title>Velmo</title>"},
      {"GET", "/index.html", 200, "text/html; charset=utf-8", "<title>Velmo</title>"},
      {"GET", "/assets/index.e0e4b9bb.js", 200, "text/javascript; charset=utf-8", "console.log(\"velmo\");"},
      {"GET", "/assets/logo", 200, "image/png", "PNG"},
      {"GET", "/NOTICE", 200, "text/plain; charset=utf-8", "plain words"},
      {"get", "/NOTICE", 200, "text/plain; charset=utf-8", "plain words"},
      {"GET", "/missing.js", 404, "", ""},
      {"GET", "/nothere/", 200, "text/html; charset=utf-8", "index.html not found"},
      {"GET", "/docs/", 200, "text/html; charset=utf-8", "Please try reloading the page"},
      {"GET", "/assets", 500, "text/plain; charset=utf-8", dir_error},
      {"GET", "/NOTICE/", 500, "text/plain; charset=utf-8", file_error},
      {"POST", "/", 405, "", ""},
      {"DELETE", "/assets/index.e0e4b9bb.js", 405, "", ""},
      {"GET", "/frelo/ipc.js", 200, "text/javascript; charset=utf-8", std::string(kIpc)},
      {"GET", "/frelo/runtime.js", 200, "text/javascript; charset=utf-8", std::string(kRuntime)},
      // Files are named by the decoded path; a malformed escape is no request at all.
      {"GET", "/assets/index%2Ee0e4b9bb%2ejs", 200, "text/javascript; charset=utf-8", "console.log(\"velmo\");"},
      {"GET", "/assets/a%zz.js", 500, "text/plain; charset=utf-8",
       "HTTP-Request: parse \"http://frelo.localhost/assets/a%zz.js\": invalid URL escape \"%zz\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    Delivered d = Serve(c.method, c.path);
    EXPECT_EQ(d.status, c.status);
    if (!c.type.empty()) {
      EXPECT_EQ(d.header.Get("Content-Type"), c.type);
    }
    if (c.body_has.empty()) {
      EXPECT_EQ(d.body, "");
    } else {
      // A substring is enough because the index page comes back with scripts inserted and the
      // built-in pages are longer than the phrase checked.
      EXPECT_THAT(d.body, HasSubstr(c.body_has));
    }
    // The length must be that of the body actually delivered. For an index page this means the
    // size after the scripts went in, not the size of the file.
    if (c.status == 200) {
      EXPECT_EQ(d.header.Get("Content-Length"), std::to_string(d.body.size()));
    }
  }
}

TEST_F(AssetServerTest, IndexPageGetsBothScriptsFirstInItsHead) {
  // Both spellings must take the rewriting path; serving "/index.html" as an ordinary file would
  // leave the scripts out.
  for (std::string path : {"/", "/index.html"}) {
    SCOPED_TRACE(path);
    Delivered d = Serve("GET", path);
    ASSERT_EQ(d.status, 200);
    ExpectScriptsFirstInHead(d.body);
    // The page must have grown, and its own module script must still be there after the rewrite.
    EXPECT_GT(d.body.size(), TestFile("index.html").size());
    EXPECT_EQ(d.header.Get("Content-Length"), std::to_string(d.body.size()));
    EXPECT_THAT(d.body, HasSubstr("<script type=\"module\" crossorigin=\"\" src=\"/assets/index.e0e4b9bb.js\">"));
  }
}

// Through the web view path, conditional headers must not lead to a 304, because the writer there
// cannot pass one on. Last-Modified is still sent.
TEST_F(AssetServerTest, ConditionalHeadersFromTheWebViewStillGetTheFullFile) {
  const std::string future = "Fri, 01 Jan 2100 00:00:00 GMT";
  // Either header could trigger a 304 on its own: "*" in If-None-Match matches any existing file,
  // and no file here is newer than the far-future date. The lower-case name also checks that
  // header names match in any letter case.
  Delivered d =
      Serve("GET", "/assets/index.e0e4b9bb.js", {{"if-none-match", "\"x\", *"}, {"If-Modified-Since", future}});
  EXPECT_EQ(d.status, 200);
  EXPECT_EQ(d.body, TestFile("assets/index.e0e4b9bb.js"));
  EXPECT_FALSE(d.header.Get("Last-Modified").empty());

  // Straight to ServeHTTP (no web view adapter) the same request would be a 304, which the writer turns into 500.
  HttpRequest r;
  r.path = "/assets/index.e0e4b9bb.js";
  r.header.Set("If-Modified-Since", future);
  // The memory writer keeps the status as written, so the 304 shows up here. This proves the file
  // code does honour the header, and that the 200 above comes from the web view path.
  MemoryWriter w;
  server_->ServeHTTP(w, r);
  EXPECT_EQ(w.status(), 304);
}

// Covers three cases the web view layer answers itself: a handler's 304 becomes 500, a handler
// that writes nothing gives 501, and a WebSocket upgrade gives 501.
TEST_F(AssetServerTest, NotModifiedAndUnansweredRequestsNeverReachTheWebViewAsSuch) {
  // With a null tree every request goes to the given handler, so the handler alone decides what
  // the writer sees.
  auto handler_only = [&](HttpHandler h) { return MakeServer("", Options{nullptr, std::move(h), nullptr}); };
  auto not_modified = handler_only([](HttpResponseWriter& w, const HttpRequest&) { w.WriteHeader(304); });
  Delivered d = Serve("GET", "/x.js", {}, not_modified);
  EXPECT_EQ(d.status, 500);
  EXPECT_THAT(output_->Lines(), Contains(HasSubstr("AssetServer returned 304 - StatusNotModified")));

  // Returning without writing is not taken as an empty 200 here; it counts as unanswered.
  auto silent = handler_only([](HttpResponseWriter&, const HttpRequest&) {});
  EXPECT_EQ(Serve("GET", "/x.js", {}, silent).status, 501);

  // The path "/" would normally give 200, so the 501 can only come from the Upgrade header.
  auto websocket = Serve("GET", "/", {{"Upgrade", "WebSocket"}});
  EXPECT_EQ(websocket.status, 501);
}

TEST_F(AssetServerTest, RuntimeScriptCarriesTheBindingDescription) {
  // Contains a single quote, an escaped double quote and an escaped backslash, the characters that
  // could end the script string early or be changed when the script is read.
  const std::string description = R"({"jsbridge":{"jsbridge":{"AuthLink":{"name":"it's \"a\" \\ test"}}}})";
  auto with = MakeServer(description, Options{TestTree(), nullptr, nullptr});
  Delivered d = Serve("GET", "/frelo/runtime.js", {}, with);
  // Checks the layout using the escaping function itself. The literal comparison that follows
  // catches a mistake in that function, which this line would share on both sides.
  EXPECT_EQ(d.body, "window.frelobindings='" + EscapeSingleQuotedScript(description) + "';\n" + std::string(kRuntime));
  EXPECT_THAT(
      d.body,
      StartsWith(
          R"(window.frelobindings='{"jsbridge":{"jsbridge":{"AuthLink":{"name":"it\'s \\"a\\" \\\\ test"}}}}';)"));
  // With an empty description there is no binding line at all, so the script equals the runtime
  // text exactly.
  EXPECT_EQ(Serve("GET", "/frelo/runtime.js").body, kRuntime);
}

// Checks the path through middleware and fallback handler for a missing file and for a POST,
// including what each of them is shown.
TEST_F(AssetServerTest, FallbackHandlerAndMiddleware) {
  // Declared before the options and server because their callbacks hold references to it.
  std::vector<std::string> seen;
  Options options{TestTree(),
                  [&](HttpResponseWriter& w, const HttpRequest& r) {
                    seen.push_back(r.method + " " + r.path + " " + r.body);
                    (void)w.Write("from handler");
                  },
                  [&](HttpHandler next) -> HttpHandler {
                    // `next` is copied into the returned handler, which is called long after the
                    // middleware function has returned; a reference to the parameter would dangle.
                    return [next, &seen](HttpResponseWriter& w, const HttpRequest& r) {
                      seen.push_back("middleware " + r.path);
                      next(w, r);
                    };
                  }};
  auto server = MakeServer("", options);
  Delivered missing = Serve("GET", "/api/data?x=1", {}, server);
  // The handler never sets a status, so its first write implies 200.
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.body, "from handler");
  EXPECT_EQ(missing.header.Get("Content-Type"), "text/plain; charset=utf-8");  // sniffed on the first write

  // Built by hand because Serve cannot send a body. The answer is dropped; only what the handler
  // saw matters.
  webview::SimpleRequest post(
      "http://frelo.localhost/api/save", "POST", {{"Content-Type", "application/json"}}, std::string("{\"a\":1}"),
      [](int, const Header&, std::string) { return base::Ok(); }, shell_logger_);
  server->ProcessWebViewRequest(post);
  // Middleware runs before the handler on both requests. The query "?x=1" is not part of r.path,
  // and the trailing space in "GET /api/data " is the separator before an empty body.
  EXPECT_EQ(seen, (std::vector<std::string>{"middleware /api/data", "GET /api/data ", "middleware /api/save",
                                            "POST /api/save {\"a\":1}"}));
  // The log shows both names: the tree lookup uses the path without its leading slash, the handler
  // gets it with the slash.
  EXPECT_THAT(output_->Lines(),
              Contains("DEB [AssetHandler] File 'api/data' not found, serving '/api/data' by AssetHandler"));
  EXPECT_THAT(output_->Lines(), Contains("DEB [AssetHandler] No GET request, serving '/api/save' by AssetHandler"));
}

// Sends eight requests that may finish in any order and on different tasks, so the results are
// collected under a lock.
TEST_F(AssetServerTest, WebViewRequestsAreAnsweredOnTasksOfTheirOwn) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> statuses;
  constexpr int kRequests = 8;
  for (int i = 0; i < kRequests; ++i) {
    // Ownership moves to the server, since the request must live until its own task has answered
    // it, after this call has returned.
    server_->ServeWebViewRequest(std::make_unique<webview::SimpleRequest>(
        "http://frelo.localhost/assets/index.e0e4b9bb.js", "GET", std::vector<std::pair<std::string, std::string>>{},
        std::nullopt,
        [&](int status, const Header&, std::string) {
          // Notifying while the lock is held keeps the waiting test from waking, returning and
          // destroying the condition variable in the middle of notify_all.
          std::lock_guard lock(mu);
          statuses.push_back(status);
          cv.notify_all();
          return base::Ok();
        },
        shell_logger_));
  }
  std::unique_lock lock(mu);
  // The predicate also covers answers that arrived before the wait began, when their notifications
  // had no listener. The time limit turns a lost answer into a failure instead of a hang.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return statuses.size() == kRequests; }));
  EXPECT_EQ(statuses, std::vector<int>(kRequests, 200));
}

// An error while reading the request must still produce an answer, and the log line must name the
// path.
TEST_F(AssetServerTest, RequestFailuresAreAnswered500AndLogged) {
  // Fails only when its headers are read. URL and method succeed, so the server already knows the
  // path "/index.html", which would otherwise be answered with 200.
  class BrokenRequest : public webview::Request {
   public:
    BrokenRequest(webview::BufferedResponseWriter::Deliver d) : writer_(std::move(d), nullptr) {}
    base::Result<std::string> URL() override { return "http://frelo.localhost/index.html"; }
    base::Result<std::string> Method() override { return "GET"; }
    // The type is written with its namespace because inside this class the plain name Header means
    // this method.
    base::Result<assetserver::Header> Header() override { return base::Fail("GetIterator Error: broken"); }
    base::Result<webview::Body*> Body() override { return nullptr; }
    webview::ResponseWriter& Response() override { return writer_; }
    // Finishing the writer is what runs the delivery callback, so the test sees an answer only if
    // the server closes the request after the failure too.
    base::Status Close() override { return writer_.Finish(); }
    webview::BufferedResponseWriter writer_;
  };
  Delivered d;
  BrokenRequest req([&](int status, const assetserver::Header& h, std::string body) {
    d = Delivered{status, h, std::move(body)};
    return base::Ok();
  });
  server_->ProcessWebViewRequest(req);
  EXPECT_EQ(d.status, 500);
  // The body has the step's prefix and a final line break; the log line has the same error
  // followed by the status.
  EXPECT_EQ(d.body, "HTTP-Header: GetIterator Error: broken\n");
  EXPECT_THAT(output_->Lines(),
              Contains("ERR [AssetServer] Error processing request '/index.html': HTTP-Header: GetIterator "
                       "Error: broken (HttpResponse=500)"));
}

TEST(AssetServerCreationTest, RejectsInvalidOptionsWithTheirTexts) {
  auto logger = std::make_shared<logger::ShellLogger>(std::make_shared<CapturingLogger>(), logger::LogLevel::kError);
  RuntimeAssets runtime{kIpc, kRuntime};
  // MainPageOptions refers to this by raw pointer, so it has to stay alive while the server is
  // being created.
  Options new_style{TestTree(), nullptr, nullptr};

  // Both halves are valid on their own, so the failure can only come from using them together.
  auto both =
      AssetServer::NewAssetServerMainPage("", MainPageOptions{&new_style, TestTree(), nullptr}, logger, runtime);
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error().message(),
            "It's not possible to use the deprecated Assets and AssetsHandler options and the new AssetServer option "
            "at the same time. Please migrate all your Assets options to the AssetServer option.");

  auto none = AssetServer::NewAssetServerMainPage("", MainPageOptions{}, logger, runtime);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "AssetServer options invalid: either Assets, Handler or Middleware must be set");

  // The same older field that clashed above is accepted when it is the only one set.
  auto legacy = AssetServer::NewAssetServerMainPage("", MainPageOptions{nullptr, TestTree(), nullptr}, logger, runtime);
  EXPECT_TRUE(legacy.has_value());
}

// Checks how the served directory is chosen among several index pages, and the error text when
// there is none.
TEST(AssetServerCreationTest, FindsTheIndexPageDirectory) {
  auto logger = std::make_shared<logger::ShellLogger>(std::make_shared<CapturingLogger>(), logger::LogLevel::kError);
  RuntimeAssets runtime{kIpc, kRuntime};
  // Makes a view, not a copy. That works here because the string literals passed in live for the
  // whole program.
  auto bytes = [](std::string_view s) {
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  // The page texts are labels, not depths: "deep" and "shallow" both lie two folders down, and
  // "deeper" lies three down. Folders are listed as entries of their own, with no bytes and the
  // last value true.
  const std::vector<EmbeddedEntry> nested = {
      {"app", {}, 0, true},
      {"app/b", {}, 0, true},
      {"app/b/index.html", bytes("<p>deep</p>"), 0, false},
      {"app/zz", {}, 0, true},
      {"app/zz/index.html", bytes("<p>shallow</p>"), 0, false},
      {"app/zz/x", {}, 0, true},
      {"app/zz/x/index.html", bytes("<p>deeper</p>"), 0, false},
  };
  auto server =
      AssetServer::NewAssetServer("", Options{std::make_shared<EmbeddedFS>(nested), nullptr, nullptr}, logger, runtime);
  ASSERT_TRUE(server.has_value()) << server.error().message();
  MemoryWriter w;
  HttpRequest r;
  r.path = "/";
  (*server)->ServeHTTP(w, r);
  EXPECT_THAT(w.body(), HasSubstr("<p>deep</p>"));  // "app/b" and "app/zz" tie; the first in lexical order wins

  // Files exist but no index page does. Both lie in "frontend/dist", the folder the expected
  // message names.
  const std::vector<EmbeddedEntry> no_index = {
      {"frontend", {}, 0, true},
      {"frontend/dist", {}, 0, true},
      {"frontend/dist/app.js", bytes("1"), 0, false},
      {"frontend/dist/app.css", bytes("2"), 0, false},
  };
  auto missing = AssetServer::NewAssetServer("", Options{std::make_shared<EmbeddedFS>(no_index), nullptr, nullptr},
                                             logger, runtime);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "no 'index.html' could be found in the asset file tree, please make sure the embedded directory "
            "'frontend/dist' is correct and contains your assets");
}

TEST(EmbeddedTreeTest, KeepsBytesModificationTimesAndFolders) {
  // From here on names are relative to "frontend/dist", as they are when the server looks up a
  // request.
  SubFS fs(TestTree(), "frontend/dist");
  auto file = fs.Open("assets/index.e0e4b9bb.js");
  ASSERT_TRUE(file.has_value());
  auto info = (*file)->Stat();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->name, "index.e0e4b9bb.js");
  // The 22 bytes are the 21 characters of console.log("velmo"); and a line break, so this also
  // shows that the line ending was embedded unchanged.
  EXPECT_EQ(info->size, 22);
  EXPECT_GT(info->mod_time, std::chrono::system_clock::from_time_t(1600000000));  // a real file time, not zero

  std::vector<std::string> walked;
  // The callback adds a slash to folders so the list shows the kind of each entry. The walk starts
  // with the root as ".", gives a folder before its contents and sorts by byte value, which puts
  // "NOTICE" before "assets/".
  ASSERT_TRUE(WalkDir(fs, ".", [&](const std::string& p, bool dir) { walked.push_back(p + (dir ? "/" : "")); }));
  EXPECT_EQ(walked, (std::vector<std::string>{"./", "NOTICE", "assets/", "assets/index.e0e4b9bb.js", "assets/logo",
                                              "docs/", "docs/readme.txt", "index.html"}));
  EXPECT_TRUE(fs.Open("index.html").has_value());
  // Parent steps, a leading or trailing slash, an empty path element and an empty name give the
  // same "does not exist" error as a missing file, so a caller needs only one check.
  for (std::string bad : {"../index.html", "/index.html", "assets/", "assets//logo", "", "nope"}) {
    SCOPED_TRACE(bad);
    auto opened = fs.Open(bad);
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(opened.error().Is(ErrNotExist()));
  }
}

// A known extension decides without looking at the bytes; otherwise the content decides, and that
// answer is remembered under the name.
TEST(MimeTest, TableFirstThenDetectionCachedByName) {
  const std::string png = TestFile("assets/logo");
  struct Case {
    std::string name, data, type;
  };
  // Detected answers stick to their names, so names without a known extension must not be reused
  // with other content. The byte sample gives its length of 5 explicitly because it contains a
  // zero byte, where a plain literal would end.
  const Case cases[] = {
      {"assets/index.e0e4b9bb.js", "not javascript at all", "text/javascript; charset=utf-8"},
      {"x.css", "", "text/css; charset=utf-8"},
      {"deep/dir/app.JS", "let x = 1;\n", "text/plain; charset=utf-8"},  // not ".js": letter case counts
      {"x.mjs", "", "text/javascript; charset=utf-8"},
      {"x.wasm", "", "application/wasm"},
      {"x.svg", "", "image/svg+xml"},
      {"dir.js/blob", png, "image/png"},  // the extension is taken from the last path element only
      {"dir\\picture", png, "image/png"},
      {"report", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", "application/pdf"},
      {"notes", "just some text\n", "text/plain; charset=utf-8"},
      {"run", "#!/bin/sh\necho hi\n", "text/x-shellscript; charset=utf-8"},  // content signatures before sniffing
      {"bytes", std::string("\x01\x02\x03\x00\xFF", 5), "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetMimetype(c.name, c.data), c.type);
  }
  // The first detection for a name sticks, whatever bytes come later.
  EXPECT_EQ(GetMimetype("cached-name", png), "image/png");
  // The bytes are now plain text, yet the earlier answer comes back: the name alone is the cache
  // key.
  EXPECT_EQ(GetMimetype("cached-name", "plain text"), "image/png");
}

// Tests the signature step alone, without the extension table or the name cache, so samples can be
// added here freely.
TEST(MimeTest, ContentSignatures) {
  using namespace std::string_literals;
  // The answers are those the platform's content-signature library gave for the same bytes; an empty answer leaves
  // the decision to the sniffing rules.
  struct Case {
    // Used to label failures, because many samples are binary and unreadable in a test report.
    const char* what;
    std::string data;
    std::string type;
  };
  // The "s" suffix keeps the zero bytes inside these samples; without it the string would stop at
  // the first one. The four bytes added after this prefix decide between webp, wave and avi.
  const std::string riff = "RIFF\x24\0\0\0"s;
  // Shared by the icon and cursor samples, which differ in a single earlier byte, so that byte
  // must decide the type.
  const std::string icon_entry = "\x10\x10\0\0\x01\0\x20\0\x68\x04\0\0\x16\0\0\0\x28\0\0\0"s;
  const std::string sfnt_tables = "\0\x04\0\x40\0\x02\0\0OS/2\0\0\0\0\0\0\0\x64\0\0\0\x64"s;
  // The same page start serves four samples, so only the codec name after it can decide: vorbis
  // and OpusHead give audio, theora gives video, and an unknown name gives an empty answer.
  const std::string ogg_page = "OggS\0\x02"s + std::string(20, '\0') + "\x01\x1e"s;
  // Some literals are split after a hex escape because the escape takes every hex digit that
  // follows: "\x20" directly before "ftyp" would swallow the "f". Several rows are lookalikes that
  // must give no answer, such as text starting with "BM" or JSON without its closing brace. For
  // scripts the bytes also choose the charset: \xe9 gives iso-8859-1, while \x93 leaves the
  // charset out.
  const Case cases[] = {
      {"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
      {"jpeg", "\xff\xd8\xff\xe0\0\x10JFIF\0"s, "image/jpeg"},
      {"gif", "GIF89a\x01\0\x01\0"s, "image/gif"},
      {"gif 87", "GIF87a\x01\0\x01\0"s, "image/gif"},
      {"webp", riff + "WEBPVP8 \x18\0\0\0"s, "image/webp"},
      {"icon", "\0\0\x01\0\x01\0"s + icon_entry, "image/vnd.microsoft.icon"},
      {"cursor", "\0\0\x02\0\x01\0"s + icon_entry, "image/x-win-bitmap"},
      {"bmp", "BM\x36\x03\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x10\0"s, "image/bmp"},
      {"text starting with BM", "BMW cars and more\n", ""},
      {"woff", "wOFF\0\x01\0\0"s, "font/woff"},
      {"woff2", "wOF2\0\x01\0\0"s, "font/woff2"},
      {"truetype", "\0\x01\0\0"s + sfnt_tables, "font/sfnt"},
      {"opentype", "OTTO"s + sfnt_tables, "application/vnd.ms-opentype"},
      {"font collection", "ttcf\0\x01\0\0\0\0\0\x02"s, "font/ttf"},
      {"pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", "application/pdf"},
      {"postscript", "%!PS-Adobe-3.0\n", "application/postscript"},
      {"zip",
       "PK\x03\x04\x14\0\0\0\0\0\xcb\xb9\x8f];j\x01N\xfa\0\0\0\xfa\0\0\0\x05\0\0\0"
       "a.txthellohellohellohellohello"s,
       "application/zip"},
      {"empty zip", "PK\x05\x06"s + std::string(18, '\0'), "application/zip"},
      {"gzip", "\x1f\x8b\x08\0\0\0\0\0\0\x03"s, "application/gzip"},
      {"bzip2", "BZh91AY&SY", "application/x-bzip2"},
      {"xz",
       "\xfd"
       "7zXZ\0"s,
       "application/x-xz"},
      {"wasm", "\0asm\x01\0\0\0"s, "application/wasm"},
      {"mp3 with tag",
       "ID3\x04\0\0\0\0\0\x23TSSE\0\0\0\x0f\0\0\x03Lavf58.76.100\0"s + std::string(10, '\0') + "\xff\xfb\x90\x64"s +
           std::string(64, '\0'),
       "audio/mpeg"},
      {"mp3 frames", "\xff\xfb\x90\x64\0\0\0\0"s, "audio/mpeg"},
      {"ogg vorbis", ogg_page + "\x01vorbis\0\0\0\0\x02"s, "audio/ogg"},
      {"ogg opus", ogg_page + "OpusHead\x01\x02"s, "audio/ogg"},
      {"ogg theora", ogg_page + "\x80theora\x03\x02\x01"s, "video/ogg"},
      {"ogg unknown", ogg_page + "abcdefgh"s, ""},
      {"mp4",
       "\0\0\0\x20"
       "ftypisom\0\0\x02\0isomiso2avc1mp41"s,
       "video/mp4"},
      {"m4a",
       "\0\0\0\x1c"
       "ftypM4A \0\0\0\0M4A mp42isom"s,
       "audio/x-m4a"},
      {"quicktime",
       "\0\0\0\x14"
       "ftypqt  \0\0\x02\0qt  "s,
       "video/quicktime"},
      {"avif",
       "\0\0\0\x1c"
       "ftypavif\0\0\0\0avifmif1miaf"s,
       "image/avif"},
      {"webm", "\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm\x42\x87"s, "video/webm"},
      {"matroska", "\x1a\x45\xdf\xa3\xa3\x42\x86\x81\x01\x42\x82\x88matroska"s, "video/x-matroska"},
      {"midi", "MThd\0\0\0\x06\0\x01"s, "audio/midi"},
      {"wave", riff + "WAVEfmt ", "audio/x-wav"},
      {"avi", riff + "AVI LIST\x10\0\0\0hdrlavih"s, "video/x-msvideo"},
      {"shell script", "#!/bin/sh\necho hi\n", "text/x-shellscript; charset=utf-8"},
      {"bash through env", "#!/usr/bin/env bash\necho\n", "text/x-shellscript; charset=utf-8"},
      {"latin-1 script", "#!/bin/sh\necho caf\xe9\n", "text/x-shellscript; charset=iso-8859-1"},
      {"script with C1 bytes", "#!/bin/sh\necho \x93x\x94\n", "text/x-shellscript"},
      {"python", "#!/usr/bin/env python3\nprint(1)\n", "text/x-script.python; charset=utf-8"},
      {"perl", "#!/usr/bin/perl\nprint 1;\n", "text/x-perl; charset=utf-8"},
      {"node", "#!/usr/bin/env node\nconsole.log(1)\n", "application/javascript"},
      {"unknown interpreter", "#!/usr/bin/foo\nx\n", ""},
      {"html", "<!DOCTYPE html><html></html>\n", "text/html; charset=utf-8"},
      {"latin-1 html", "<!DOCTYPE html><p>caf\xe9</p>\n", "text/html; charset=iso-8859-1"},
      {"html after a comment", "<!-- c --><html></html>\n", "text/html; charset=utf-8"},
      {"a paragraph is not enough", "<p>x</p>\n", ""},
      {"xml", "<?xml version=\"1.0\"?>\n<root/>\n", "text/xml; charset=utf-8"},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n", "image/svg+xml"},
      {"svg with declaration", "<?xml version=\"1.0\"?>\n<svg></svg>\n", "image/svg+xml"},
      {"json", "[1, 2, {\"a\": null}]\n", "application/json"},
      {"broken json", "{\"a\": 1\n", ""},
      {"plain text", "just some text\n", ""},
      {"bytes", "\x01\x02\x03\0\xff"s, ""},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DetectSignature(c.data), c.type);
  }
}

// Compares whole output documents, because the rewriter parses the page and writes it out again
// instead of pasting text into it.
TEST(ProcessIndexHTMLTest, AwkwardDocumentsComeOutWellFormed) {
  struct Case {
    std::string html;
    std::string expected;
  };
  // Each expected page has this pair directly after the head tag, ahead of the page's own head
  // content.
  const std::string scripts = R"(<script src="/frelo/ipc.js"></script><script src="/frelo/runtime.js"></script>)";
  // Missing html, head and body tags are filled in, and attribute values come out in double
  // quotes. The pre case starts with two line breaks: parsing drops the first, so the writer must
  // add one back or each pass would lose a line. In the template case the inner head tag is
  // ignored, so the scripts land in the real head.
  const Case cases[] = {
      {"", "<html><head>" + scripts + "</head><body></body></html>"},
      {"<title>No head</title><p>text",
       "<html><head>" + scripts + "<title>No head</title></head><body><p>text</p></body></html>"},
      {"<!-- first --><!DOCTYPE html><html><head></head></html>",
       // The doctype is one of the document's children and keeps its place after the comment.
       "<!-- first --><!DOCTYPE html><html><head>" + scripts + "</head><body></body></html>"},
      {"<!DOCTYPE html><!--c--><html><head><meta charset=utf-8></head><body></body></html>",
       "<!DOCTYPE html><!--c--><html><head>" + scripts + "<meta charset=\"utf-8\"></head><body></body></html>"},
      {R"(<html><head></head><body><div title='say "hi"' data-x="a&amp;b" data-y="<&nbsp;>">x &lt; y &amp; z</div></body></html>)",
       "<html><head>" + scripts +
           R"(</head><body><div title="say &quot;hi&quot;" data-x="a&amp;b" data-y="&lt;&nbsp;&gt;">x &lt; y &amp; z</div></body></html>)"},
      {"<html><head><script>if (a < b && c > d) {}</script><style>p>a{}</style></head></html>",
       "<html><head>" + scripts +
           "<script>if (a < b && c > d) {}</script><style>p>a{}</style></head><body></body></html>"},
      {"<body><svg viewBox='0 0 1 1'><foreignObject><p>x</p></foreignObject><path "
       "xlink:href='#a'/></svg><br><pre>\n\nkeep</pre></body>",
       "<html><head>" + scripts +
           R"(</head><body><svg viewBox="0 0 1 1"><foreignObject><p>x</p></foreignObject><path xlink:href="#a"></path></svg><br><pre>)" +
           "\n\nkeep</pre></body></html>"},
      {"<head><template><head></head><b>t</b></template></head>",
       "<html><head>" + scripts + "<template><b>t</b></template></head><body></body></html>"},
      // The parser reads noscript content as markup; its text stays text, and nothing below it can end it early for
      // a reader that runs scripts (and so reads noscript as raw text).
      {"<body><noscript>&lt;/noscript&gt;&lt;img src=x onerror=alert(1)&gt;</noscript></body>",
       "<html><head>" + scripts +
           "</head><body><noscript>&lt;/noscript&gt;&lt;img src=x onerror=alert(1)&gt;</noscript></body></html>"},
      {"<body><noscript><style></NoScript><img src=x onerror=alert(1)></style><!--</noscript ><b>--><p>a</p>"
       "</noscript><style>a</noscript>b</style></body>",
       "<html><head>" + scripts +
           "</head><body><noscript><style>&lt;/NoScript><img src=x onerror=alert(1)></style><!--&lt;/noscript ><b>-->"
           "<p>a</p></noscript><style>a</noscript>b</style></body></html>"},
      // Misnested markup lands where the standard puts it: a second form start tag is ignored while the first is
      // open, and an end tag may carry white space.
      {"<body><form><form><input></form></form><form>second</form><svg></svg ><math></MATH></body>",
       "<html><head>" + scripts +
           "</head><body><form><input></form><form>second</form><svg></svg><math></math></body></html>"},
      // Names are written as the parser read them: a vertical tab belongs to the name, so this is no script.
      {"<body><SCRIPT\vx>alert(1)</script\vx><svg><foreignobject\vy>t</foreignobject\vy></svg></body>",
       "<html><head>" + scripts +
           "</head><body><script\vx>alert(1)</script\vx><svg><foreignobject\vy>t</foreignobject\vy></svg></body>"
           "</html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    auto out = ProcessIndexHTML(c.html);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(*out, c.expected);
    // Well-formed: parsing our output again and writing it back changes nothing.
    auto again = NormalizeHTML(*out);
    // Normalizing must not insert the scripts again, or this comparison would fail. A difference
    // would mean a browser could read our output as another document than the one we parsed.
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *out);
  }
}

// Checks the order rules of the writer: the first write fixes the status, the first Finish
// delivers, and later writes are refused.
TEST(WebViewWriterTest, FinishesOnceAndRefusesLateWrites) {
  int deliveries = 0;
  Delivered d;
  // The callback counts its calls and reports a failure, to show that Finish passes the error on
  // and still counts as done, with no second delivery.
  webview::BufferedResponseWriter w(
      [&](int status, const Header& h, std::string body) {
        ++deliveries;
        d = Delivered{status, h, std::move(body)};
        return base::Fail("Resp.PutStatusCode failed: gone");
      },
      nullptr);
  // Set followed by Add keeps both values in order, and the lookup below finds them under a
  // lower-case name.
  w.GetHeader().Set("X-One", "1");
  w.GetHeader().Add("X-One", "2");
  ASSERT_TRUE(w.Write("abc"));
  w.WriteHeader(404);  // too late: the first write already set 200
  auto finished = w.Finish();
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error().message(), "Resp.PutStatusCode failed: gone");
  EXPECT_TRUE(w.Finish().has_value());  // only the first call acts
  EXPECT_EQ(deliveries, 1);
  EXPECT_EQ(d.status, 200);
  EXPECT_EQ(d.body, "abc");
  EXPECT_EQ(d.header.Values("x-one"), (std::vector<std::string>{"1", "2"}));
  // A late write has to return an error, since the body was already handed over and the text could
  // not reach the web view.
  auto late = w.Write("more");
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().message(), "response has been finished");

  webview::StringBody body("data");
  char buf[8];
  // Closing twice is allowed. Reading afterwards fails even though none of the four bytes was
  // read, so a closed body is not mistaken for one that simply ended.
  ASSERT_TRUE(body.Close());
  ASSERT_TRUE(body.Close());
  auto read = body.Read(buf);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), "io: read/write on closed pipe");
}

}  // namespace
}  // namespace frelo::assetserver
