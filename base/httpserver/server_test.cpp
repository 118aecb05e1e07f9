#include "base/httpserver/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/http/http.h"

namespace base::httpserver {
namespace {

using namespace std::chrono_literals;

struct Running {
  std::shared_ptr<Server> server;
  std::future<Status> serving;
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server->port()) + path; }
};

Running Start(std::function<void(Server&)> routes) {
  Running r;
  r.server = Server::Listen("127.0.0.1", 0, Options{}).value();
  routes(*r.server);
  r.serving = std::async(std::launch::async, [s = r.server] { return s->Serve(); });
  return r;
}

Result<http::Response> Get(const std::string& url) {
  http::Client client;
  http::Request req;
  req.url = url;
  return client.Do(Context::Background().WithTimeout(10s).first, req);
}

TEST(HttpServerTest, RoutesExactPathsAndDecodesQuery) {
  Running r = Start([](Server& s) {
    s.Route("/callback", [](const Request& req, Response& res) {
      res.header.emplace("Content-Type", "text/plain");
      res.body = req.method + " code=" + req.QueryValue("code") + " state=" + req.QueryValue("state");
    });
  });
  EXPECT_GT(r.server->port(), 0);
  auto ok = Get(r.Url("/callback?code=a%2Fb+c&state=s1&code=second")).value();
  EXPECT_EQ(ok.status_code, 200);
  EXPECT_EQ(ok.body, "GET code=a/b c state=s1");
  auto missing = Get(r.Url("/callback/extra")).value();
  EXPECT_EQ(missing.status_code, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");
  ASSERT_TRUE(r.server->Shutdown(Context::Background()));
  EXPECT_TRUE(r.serving.get().error().Is(ErrServerClosed()));
}

TEST(HttpServerTest, ShutdownLetsRequestsFinishThenRefuses) {
  std::promise<void> entered;
  std::atomic<bool> release{false};
  Running r = Start([&](Server& s) {
    s.Route("/slow", [&](const Request&, Response& res) {
      entered.set_value();
      while (!release)
        std::this_thread::sleep_for(5ms);
      res.body = "done";
    });
  });
  auto slow = std::async(std::launch::async, [&] { return Get(r.Url("/slow")); });
  entered.get_future().wait();

  // A deadline that ends while the request still runs fails the shutdown with the context's error.
  auto [short_ctx, cancel] = Context::Background().WithTimeout(50ms);
  auto early = r.server->Shutdown(short_ctx);
  ASSERT_FALSE(early.has_value());
  EXPECT_TRUE(early.error().Is(Context::ErrDeadlineExceeded()));
  cancel();

  auto full = std::async(std::launch::async, [&] { return r.server->Shutdown(Context::Background()); });
  release = true;
  EXPECT_TRUE(full.get().has_value());
  auto answer = slow.get();
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(answer->body, "done");
  EXPECT_TRUE(r.serving.get().error().Is(ErrServerClosed()));
  EXPECT_FALSE(Get(r.Url("/slow")).has_value());  // refused
}

}  // namespace
}  // namespace base::httpserver
