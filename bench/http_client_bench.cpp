// One GET through the HTTP client against a loopback server, with connections reused.
#include <benchmark/benchmark.h>

#include "base/http/http.h"
#include "base/http/testing/test_server.h"
#include "base/http/url.h"

namespace {

// Client and server are built once, before the timed loop, so their set-up is not counted.
void BM_HttpGetLoopback(benchmark::State& state) {
  base::http::testing::TestServer srv;
  const std::string payload(static_cast<size_t>(state.range(0)), 'x');
  srv->Get("/x", [&](const httplib::Request&, httplib::Response& res) { res.set_content(payload, "text/plain"); });
  srv.Start();
  base::http::Client client;
  base::http::Request req;
  req.url = srv.url() + "/x";
  for (auto _ : state) {
    auto res = client.Do(base::Context::Background(), req);
    // A shortened body counts as a failure too, since the size must equal the payload's.
    if (!res || res->body.size() != payload.size())
      state.SkipWithError("request failed");
    benchmark::DoNotOptimize(res);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Bodies of 64 and 65536 bytes. Real time is used because the server answers on other threads,
// whose work the caller's CPU time would leave out.
BENCHMARK(BM_HttpGetLoopback)->Arg(64)->Arg(64 << 10)->UseRealTime();

void BM_FormEncode(benchmark::State& state) {
  base::http::Values v;
  v.Set("client_id", "desktop-app");
  v.Set("redirect_uri", "http://localhost:41234/callback");
  v.Set("response_type", "code");
  // The space here, and the colons and slashes in redirect_uri, need escaping; the hex state value
  // does not.
  v.Set("scope", "openid profile email");
  v.Set("state", "0123456789abcdef0123456789abcdef");
  for (auto _ : state)
    benchmark::DoNotOptimize(v.Encode());
}
BENCHMARK(BM_FormEncode);

}  // namespace

BENCHMARK_MAIN();
