// The node library against a loopback heartbeat server, through its C interface only.
#include "node/velmonet.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <future>
#include <memory>
#include <random>
#include <thread>

#include "base/testing/env.h"
#include "node/testing/heartbeat_server.h"

namespace {

using velmonet::testing::Eventually;
using velmonet::testing::HeartbeatServer;

// A result of Start, released with free() as its contract says.
struct FreeText {
  // The text comes from malloc inside the library, so unique_ptr's default delete would not match
  // it. A null result, which means success, never reaches this deleter.
  void operator()(char* p) const { std::free(p); }
};
using StartResult = std::unique_ptr<char, FreeText>;

StartResult StartWith(const char* token) {
  return StartResult(Start(token));
}

// The node belongs to the process, not to the fixture, while the server belongs to one test. A
// node left running would be adopted by the next test's Start and keep sending to the old server's
// address.
class VelmonetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    // Settings are read only when Start creates a node, so both variables must be set before a
    // test's first Start.
    PointAt(server_.url());
    base::testing::SetEnv("VELMONET_HEARTBEAT_MS", "20");
  }
  // Runs before `server_` is destroyed, so the node's thread has ended by the time its server goes
  // away.
  void TearDown() override { Stop(); }
  static void PointAt(const std::string& url) { base::testing::SetEnv("VELMONET_URL", url.c_str()); }

  HeartbeatServer server_;
};

TEST_F(VelmonetTest, RejectsUnusableTokens) {
  struct Case {
    const char* name;
    const char* token;
    const char* want;
  } cases[] = {
      {"null", nullptr, "velmonet: start: the access token is empty"},
      {"empty", "", "velmonet: start: the access token is empty"},
      {"header break", "tok\r\nX-Other: 1", "velmonet: start: the access token holds control characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartResult err = StartWith(c.token);
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err.get(), c.want);
    EXPECT_EQ(IsRunning(), 0);
  }
}

TEST_F(VelmonetTest, HeartbeatsCarryACopyOfTheToken) {
  // The caller frees its text as soon as Start returns; the node must keep its own copy.
  char* token = static_cast<char*>(std::malloc(6));
  // Six bytes: five characters and the terminating zero. The memset below overwrites just the
  // five, so a node that had kept the pointer would be unlikely to go on sending "tok-1".
  std::memcpy(token, "tok-1", 6);
  EXPECT_EQ(StartWith(token), nullptr);
  std::memset(token, 'X', 5);
  std::free(token);

  EXPECT_NE(IsRunning(), 0);
  ASSERT_TRUE(server_.WaitForCount(3));
  for (const auto& auth : server_.authorizations())
    EXPECT_EQ(auth, "Bearer tok-1");

  // Starting a running node succeeds and keeps it running.
  EXPECT_EQ(StartWith("tok-1"), nullptr);
  EXPECT_NE(IsRunning(), 0);

  EXPECT_EQ(Stop(), 1u);
  EXPECT_EQ(IsRunning(), 0);
  const size_t after_stop = server_.count();
  // With no node left, Stop does nothing and returns 0.
  EXPECT_EQ(Stop(), 0u);
  // The thread is gone once Stop returns: no heartbeat can follow.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server_.count(), after_stop);
}

TEST_F(VelmonetTest, StopDoesNotWaitForAnUnansweredHeartbeat) {
  server_.Hold();
  ASSERT_EQ(StartWith("tok-1"), nullptr);
  // The server records a heartbeat before it holds back the answer, so from here on the node is
  // known to be waiting inside a request.
  ASSERT_TRUE(server_.WaitForCount(1));
  auto stopped = std::async(std::launch::async, [] { return Stop(); });
  // Well before the heartbeat's own time-out of ten seconds could end it.
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Lets a Stop that did wait for the answer finish too, so that `get` below returns and the test
  // fails instead of hanging.
  server_.Release();
  EXPECT_EQ(stopped.get(), 1u);
  EXPECT_EQ(IsRunning(), 0);
}

TEST_F(VelmonetTest, StartWithAnotherTokenSwitchesTheRunningNode) {
  ASSERT_EQ(StartWith("tok-a"), nullptr);
  ASSERT_TRUE(server_.WaitForCount(1));
  ASSERT_EQ(StartWith("tok-b"), nullptr);
  // Polled, because a heartbeat already under way still carries the old token. `back()` needs a
  // non-empty list, which the wait for the first heartbeat ensures.
  ASSERT_TRUE(Eventually([&] { return server_.authorizations().back() == "Bearer tok-b"; }));
  EXPECT_NE(IsRunning(), 0);
}

// Binds a port without listening, so connecting to it is refused; the port stays taken while this lives.
class RefusingPort {
 public:
  RefusingPort() {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    using socklen_t = int;
#endif
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one; getsockname then tells which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() {
#ifdef _WIN32
    ::closesocket(fd_);
    WSACleanup();
#else
    ::close(fd_);
#endif
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
  }

 private:
#ifdef _WIN32
  SOCKET fd_ = INVALID_SOCKET;
#else
  int fd_ = -1;
#endif
  int port_ = 0;
};

TEST_F(VelmonetTest, StopsByItselfAfterThreeFailedHeartbeatsInARow) {
  struct Case {
    const char* name;
    int status;         // 0: nothing listens
    bool late = false;  // the answer comes only after the heartbeat's time limit
  } cases[] = {{"unavailable", 503},
               {"unknown token", 401},
               {"server error", 500},
               {"no server", 0},
               {"no answer in time", 200, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefusingPort refusing;
    // The server counts across all cases, so each case compares with its own start: the last one
    // begins at 9 and ends at 12.
    const size_t before = server_.count();
    if (c.status == 0) {
      PointAt(refusing.url());
    } else {
      PointAt(server_.url());
      server_.SetStatus(c.status);
    }
    if (c.late) {
      // The status here is 200, so only the time limit can fail these heartbeats. Three limits of
      // 300 ms and two pauses of 20 ms end the node after about a second.
      base::testing::SetEnv("VELMONET_TIMEOUT_MS", "300");
      server_.Hold();
    }
    ASSERT_EQ(StartWith("tok-1"), nullptr);
    ASSERT_TRUE(Eventually([] { return IsRunning() == 0; }));
    if (c.status != 0) {
      EXPECT_EQ(server_.count() - before, 3u);
    }
    server_.Release();
    base::testing::UnsetEnv("VELMONET_TIMEOUT_MS");
  }

  // A node that gave up can be started again.
  PointAt(server_.url());
  server_.SetStatus(200);
  const size_t before = server_.count();
  ASSERT_EQ(StartWith("tok-1"), nullptr);
  // Five is more than the three failures that end a node, so reaching it shows that heartbeats
  // succeed again.
  ASSERT_TRUE(server_.WaitForCount(before + 5));
  EXPECT_NE(IsRunning(), 0);
}

TEST_F(VelmonetTest, OnlyFailuresInARowStopTheNode) {
  // The failure count runs 1, 2, 0 and repeats, never reaching 3, although eight of the twelve
  // heartbeats awaited below fail.
  server_.SetStatusCycle({503, 503, 200});
  ASSERT_EQ(StartWith("tok-1"), nullptr);
  ASSERT_TRUE(server_.WaitForCount(12));
  EXPECT_NE(IsRunning(), 0);
}

TEST_F(VelmonetTest, AcceptsConcurrentCallsFromAnyThread) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t] {
      // Seeded with the thread's number, so each thread repeats its own sequence of calls on every
      // run; only the interleaving varies.
      std::mt19937 rng(t);
      for (int i = 0; i < 150; ++i) {
        switch (rng() % 3) {
          case 0: {
            StartResult err = StartWith(rng() % 2 ? "tok-a" : "tok-b");
            EXPECT_EQ(err, nullptr);
            break;
          }
          case 1:
            Stop();
            break;
          default:
            IsRunning();
        }
      }
    });
  }
  for (auto& th : threads)
    th.join();
  // The threads may have left a node running or none; Start must succeed either way.
  ASSERT_EQ(StartWith("tok-a"), nullptr);
  const size_t before = server_.count();
  ASSERT_TRUE(server_.WaitForCount(before + 2));
  Stop();
  EXPECT_EQ(IsRunning(), 0);
}

}  // namespace
