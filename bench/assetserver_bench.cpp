// Requests per second of the asset server's web view path: the index page (parse, insert the scripts, serialise)
// and a 100 KB script, each answered in full through the in-memory request adapter.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "shell/assetserver/assetserver.h"
#include "shell/runtimejs/runtimejs.h"

namespace {

using namespace frelo::assetserver;

// A view without a copy: the string must stay alive and unchanged for as long as the span is used.
std::span<const unsigned char> Bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// An index page shaped like the built interface's: a head with meta tags, a stylesheet and a module script.
std::string IndexPage() {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<title>Velmo</title>\n"
      "<link rel=\"icon\" href=\"/favicon.ico\">\n"
      "<script type=\"module\" crossorigin src=\"/assets/index.e0e4b9bb.js\"></script>\n"
      "<link rel=\"stylesheet\" href=\"/assets/index.5f1c2a9d.css\">\n</head>\n<body>\n<div id=\"app\">";
  // Twenty cards with character references give the parser and the serialiser a body to work
  // through, not just a head.
  for (int i = 0; i < 20; ++i)
    html += "<div class=\"card\"><p>Loading &amp; waiting&hellip;</p></div>";
  html += "</div>\n<noscript>This page needs scripts.</noscript>\n</body>\n</html>\n";
  return html;
}

// Appends small numbered functions until the text reaches 102400 bytes, then cuts it to exactly
// that. The cut may fall inside the last function, which does no harm because the script is only
// served and never run.
std::string Script100K() {
  std::string js;
  for (int i = 0; js.size() < 100 * 1024; ++i)
    js += "function f" + std::to_string(i) + "(a){return a*" + std::to_string(i) + "}\n";
  js.resize(100 * 1024);
  return js;
}

// The order of the members matters: `entries` holds spans into `index` and `script`, so both
// strings are declared, and therefore built, before it.
struct Fixture {
  std::string index = IndexPage();
  std::string script = Script100K();
  std::vector<EmbeddedEntry> entries{{"assets", {}, 1700000000, true},
                                     {"assets/index.e0e4b9bb.js", Bytes(script), 1700000000, false},
                                     {"index.html", Bytes(index), 1700000000, false}};
  std::shared_ptr<AssetServer> server;

  Fixture() {
    // At the error level, lower messages are filtered out and do not add output to the timed loop.
    auto logger = std::make_shared<frelo::logger::ShellLogger>(std::make_shared<frelo::logger::DefaultLogger>(),
                                                               frelo::logger::LogLevel::kError);
    auto created =
        AssetServer::NewAssetServer(R"({"jsbridge":{"jsbridge":{"AuthLink":{"name":"jsbridge.jsbridge.AuthLink"}}}})",
                                    Options{std::make_shared<EmbeddedFS>(entries), nullptr, nullptr}, logger,
                                    RuntimeAssets{frelo::runtimejs::IPC(), frelo::runtimejs::Runtime()});
    // A constructor has no benchmark state to report to, so a failed setup ends the program.
    if (!created)
      std::abort();
    server = *created;
  }
};

void Serve(benchmark::State& state, const std::string& url) {
  // Built on the first call, before the timed loop, and shared by both benchmarks.
  static Fixture fixture;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Starts at 0 in each pass, so a request that gets no answer fails the check below just like
    // one with a wrong status. The callback writes to locals by reference, so the answer has to
    // arrive before ProcessWebViewRequest returns.
    int status = 0;
    webview::SimpleRequest req(
        url, "GET", {{"Accept", "*/*"}}, std::nullopt,
        [&](int s, const Header&, std::string body) {
          status = s;
          // Counts the bytes handed out, not the file's size, so the scripts inserted into the
          // index page are included in the throughput.
          bytes += body.size();
          benchmark::DoNotOptimize(body.data());
          return base::Ok();
        },
        nullptr);
    fixture.server->ProcessWebViewRequest(req);
    if (status != 200)
      state.SkipWithError("not answered with 200");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_IndexPage(benchmark::State& state) {
  Serve(state, "http://frelo.localhost/");
}
// The path matches the entry in the fixture and the script that the index page names; all three
// must change together.
void BM_Script100K(benchmark::State& state) {
  Serve(state, "http://frelo.localhost/assets/index.e0e4b9bb.js");
}

BENCHMARK(BM_IndexPage);
BENCHMARK(BM_Script100K);

}  // namespace

BENCHMARK_MAIN();
