#include "base/httpserver/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <thread>

#include "base/http/http.h"
#include "base/httpserver/testing/peer.h"

namespace base::httpserver {
namespace {

using namespace std::chrono_literals;
using testing::Peer;
using testing::Within;
using tcp = boost::asio::ip::tcp;

// Short enough that a test waits for them, long enough that a request sent in one piece always makes it.
constexpr Options kShort{.read_timeout = 500ms, .write_timeout = 500ms, .idle_timeout = 500ms};
// Longer than any test runs: only the behaviour under test can end a connection.
constexpr Options kLong{.read_timeout = 1h, .write_timeout = 1h, .idle_timeout = 1h};

struct Running {
  std::shared_ptr<Server> server;
  std::future<Status> serving;
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server->port()) + path; }
  tcp::endpoint Endpoint() const {
    return {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(server->port())};
  }
};

Running Serve(std::shared_ptr<Server> server, const std::function<void(Server&)>& routes) {
  Running r;
  r.server = std::move(server);
  routes(*r.server);
  r.serving = std::async(std::launch::async, [s = r.server] { return s->Serve(); });
  return r;
}

Running Start(const std::function<void(Server&)>& routes, Options options = Options{}) {
  return Serve(Server::Listen("127.0.0.1", 0, options).value(), routes);
}

void Hello(Server& s) {
  s.Route("/hello", [](const Request&, Response& res) { res.body = "hello"; });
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
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

  auto full = std::async(std::launch::async, [&] { return r.server->Shutdown(Context::Background()); });
  release = true;
  EXPECT_TRUE(full.get().has_value());
  auto answer = slow.get();
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(answer->body, "done");
  EXPECT_TRUE(r.serving.get().error().Is(ErrServerClosed()));
  EXPECT_FALSE(Get(r.Url("/slow")).has_value());  // refused
}

// Peers that start a request or a kept-alive connection and then stall. Each must be closed by the server on its
// own; a server that only sets socket time-outs and then blocks in a read keeps all of them open for good.
TEST(HttpServerTest, StalledPeersAreClosedByTheTimeOuts) {
  struct Case {
    const char* name;
    std::string sent;     // at once, after connecting
    std::string trickle;  // then one byte of this every few milliseconds, for as long as the server listens
    bool read_answer;     // the request is whole: read its answer, then stay idle
  };
  const std::string post = "POST /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
  const Case cases[] = {
      {"silent", "", "", false},
      {"half a header", "GET /hello HTTP/1.1\r\nHost: x\r\n", "", false},
      {"trickling header", "GET /hello HTTP/1.1\r\n", std::string(100000, 'X'), false},
      {"half a body", post + std::string(10, 'a'), "", false},
      {"trickling body", post, std::string(100000, 'a'), false},
      {"kept-alive idle", "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n", "", true},
  };
  Running r = Start(Hello, kShort);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer(r.Endpoint());
    peer.Send(c.sent);
    if (c.read_answer) {
      EXPECT_NE(peer.ReadSome(10s).find("hello"), std::string::npos);
    }
    EXPECT_TRUE(peer.WaitForEnd(10s, c.trickle)) << "the server kept the connection open";
  }
  auto stopped = Within(10s, [s = r.server] { return s->Shutdown(Context::Background()); });
  ASSERT_TRUE(stopped.has_value()) << "shutdown did not return";
  EXPECT_TRUE(stopped->has_value());
}

// A graceful shutdown waits for a request in progress, but no longer than the request may take to arrive.
TEST(HttpServerTest, ShutdownReturnsWhileAPeerTrickles) {
  Running r = Start(Hello, kShort);
  Peer peer(r.Endpoint());
  peer.Send("POST /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n");
  // Answered on a later connection: by now the server is reading the trickler's request, which the shutdown must
  // then wait for instead of closing it as idle.
  auto barrier = Get(r.Url("/hello"));
  ASSERT_TRUE(barrier.has_value()) << barrier.error().message();
  auto stopped = Within(10s, [s = r.server] { return s->Shutdown(Context::Background()); });
  auto ended = std::async(std::launch::async, [&] { return peer.WaitForEnd(10s, std::string(100000, 'a')); });
  ASSERT_TRUE(stopped.has_value()) << "shutdown did not return";
  EXPECT_TRUE(stopped->has_value());
  EXPECT_TRUE(ended.get());
  ASSERT_EQ(r.serving.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(r.serving.get().error().Is(ErrServerClosed()));
}

// When the caller's context ends first, the busy connections are closed and Shutdown returns its error: a peer
// reading slowly, one sending slowly and a handler that does not return must not hold the server.
TEST(HttpServerTest, ShutdownWhoseContextEndsClosesBusyConnections) {
  std::promise<void> entered;
  std::atomic<bool> release{false};
  Running r = Start(
      [&](Server& s) {
        s.Route("/slow", [&](const Request&, Response& res) {
          entered.set_value();
          while (!release)
            std::this_thread::sleep_for(5ms);
          res.body = "done";
        });
      },
      kLong);
  Peer trickler(r.Endpoint());
  trickler.Send("POST /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n");
  Peer waiting(r.Endpoint());
  waiting.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

  auto [ctx, cancel] = Context::Background().WithTimeout(100ms);
  auto stopped = Within(10s, [s = r.server, ctx] { return s->Shutdown(ctx); });
  cancel();
  ASSERT_TRUE(stopped.has_value()) << "shutdown did not return";
  ASSERT_FALSE(stopped->has_value());
  EXPECT_TRUE(stopped->error().Is(Context::ErrDeadlineExceeded()));
  auto ended = std::async(std::launch::async, [&] { return trickler.WaitForEnd(10s, std::string(100000, 'a')); });
  EXPECT_TRUE(waiting.WaitForEnd(10s)) << "the connection of the running handler stayed open";
  EXPECT_TRUE(ended.get()) << "the trickling connection stayed open";
  EXPECT_FALSE(Get(r.Url("/hello")).has_value());  // refused

  // The handler still runs; Serve ends once it has.
  release = true;
  ASSERT_EQ(r.serving.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(r.serving.get().error().Is(ErrServerClosed()));
}

// A flood of connections costs the server no more than a few: those beyond the cap are closed at once, the ones
// held are served, and a request that comes later is answered.
TEST(HttpServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  constexpr int kFlood = 1000;
  const Options options = kLong;
  Running r = Start(Hello, options);
  auto io = std::make_shared<boost::asio::io_context>();
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < kFlood; ++i)
    peers.push_back(std::make_unique<Peer>(io, r.Endpoint()));
  const int refused = testing::CountEnded(peers, kFlood - options.max_connections, 30s);
  ASSERT_EQ(refused, kFlood - options.max_connections);

  int answered = 0;
  for (auto& peer : peers) {
    if (peer->ended())
      continue;
    peer->Send("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    answered += peer->ReadAll(10s).find("hello") != std::string::npos;
  }
  EXPECT_EQ(answered, options.max_connections);

  auto later = Get(r.Url("/hello"));
  ASSERT_TRUE(later.has_value()) << later.error().message();
  EXPECT_EQ(later->body, "hello");
  EXPECT_TRUE(r.server->Shutdown(Context::Background()).has_value());
}

TEST(HttpServerTest, LoopbackListenerServesBothAddresses) {
#ifdef _WIN32
  GTEST_SKIP() << "the WinHTTP client as wine has it cannot connect to an IPv6 address in a URL ([::1])";
#endif
  if (!testing::HasIpv6Loopback())
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  Running r = Serve(Server::ListenLoopback(0, Options{}).value(), Hello);
  for (const std::string host : {"127.0.0.1", "[::1]", "localhost"}) {
    SCOPED_TRACE(host);
    auto res = Get("http://" + host + ":" + std::to_string(r.server->port()) + "/hello");
    ASSERT_TRUE(res.has_value()) << res.error().message();
    EXPECT_EQ(res->body, "hello");
  }
  EXPECT_TRUE(r.server->Shutdown(Context::Background()).has_value());
  EXPECT_FALSE(Get("http://[::1]:" + std::to_string(r.server->port()) + "/hello").has_value());  // refused
}

// Another program holding ::1 with a port would receive what a browser sends to "localhost" there, so that port is
// never ours on 127.0.0.1 alone.
TEST(HttpServerTest, LoopbackListenerAvoidsAPortTakenOnIpv6) {
#ifdef _WIN32
  GTEST_SKIP() << "the WinHTTP client as wine has it cannot connect to an IPv6 address in a URL ([::1])";
#endif
  if (!testing::HasIpv6Loopback())
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  boost::asio::io_context io;
  tcp::acceptor squatter(io);
  squatter.open(tcp::v6());
  squatter.set_option(boost::asio::ip::v6_only(true));
  squatter.bind({boost::asio::ip::address_v6::loopback(), 0});
  squatter.listen();
  const int taken = squatter.local_endpoint().port();

  auto refused = Server::ListenLoopback(taken, Options{});
  ASSERT_FALSE(refused.has_value()) << "listening on 127.0.0.1 alone while another holds [::1]";
  EXPECT_EQ(refused.error().message(), "listen tcp [::1]:" + std::to_string(taken) + ": Address already in use");
  // The IPv4 half was given back.
  tcp::acceptor v4(io, {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(taken)});
  v4.close();

  // A port of the system's choosing is one the listener holds on both addresses: a client sent to [::1] reaches it
  // and not the squatter.
  Running r = Serve(Server::ListenLoopback(0, Options{}).value(), Hello);
  EXPECT_NE(r.server->port(), taken);
  auto res = Get("http://[::1]:" + std::to_string(r.server->port()) + "/hello");
  ASSERT_TRUE(res.has_value()) << res.error().message();
  EXPECT_EQ(res->body, "hello");
  EXPECT_TRUE(r.server->Shutdown(Context::Background()).has_value());
}

}  // namespace
}  // namespace base::httpserver
