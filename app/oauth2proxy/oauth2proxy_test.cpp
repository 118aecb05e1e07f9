/*
 * Runs the token validation client against a local HTTP server whose answer is chosen by the
 * bearer token, so a test picks a scenario by picking a token. The server counts requests per
 * token, and those counts show whether an answer came from the cache or the network. Other tests
 * cover a deadline, a malformed URL and a body that ends early, the last with a raw server that
 * sends fixed bytes. The final test works on the cache template directly, without a client.
 */
#include "app/oauth2proxy/oauth2proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "base/http/testing/test_server.h"
#include "base/testing/log_capture.h"

namespace velmo::oauth2proxy {
namespace {

using namespace std::chrono_literals;

// A user-info endpoint whose answer depends on the bearer token.
class UserInfoServer {
 public:
  UserInfoServer() {
    // The handler captures this and runs on the server's threads, so the members it shares with
    // the test are used under mu_.
    srv_->Get("/oauth2/userinfo", [this](const httplib::Request& req, httplib::Response& res) {
      std::string auth = req.get_header_value("Authorization");
      // "Bearer " is 7 characters long, so "Bearer good" yields "good". A header of another form
      // is counted under the empty token.
      std::string token = auth.starts_with("Bearer ") ? auth.substr(7) : "";
      {
        // Counted before the answer is chosen, so a "slow" request registers even though its
        // client gives up. The inner scope releases mu_ before the branch below locks it again.
        std::lock_guard lock(mu_);
        ++hits_[token];
      }
      if (token == "slow") {
        std::unique_lock lock(mu_);
        // Holds the answer back until the destructor sets released_, or for 20 seconds at most.
        // Waiting gives up mu_, so hits() and the destructor can still take it.
        cv_.wait_for(lock, 20s, [&] { return released_; });
        return;
      }
      static const std::map<std::string, std::pair<int, std::string>> answers = {
          {"good", {200, R"({"user":"u-1","email":"ann@example.test","name":"Ann","roles":["a"]})"}},
          {"empty-email", {200, R"({"user":"u-1","email":""})"}},
          {"no-email", {200, R"({"user":"u-1"})"}},
          {"number-email", {200, R"({"user":"u-1","email":5})"}},
          {"empty-user", {200, R"({"user":"","email":"ann@example.test"})"}},
          {"no-user", {200, R"({"email":"ann@example.test"})"}},
          {"not-json", {200, "<html>hi</html>"}},
          {"array", {200, "[1]"}},
      };
      auto it = answers.find(token);
      // Tokens outside the table, such as "unknown", are refused with a 401.
      if (it == answers.end()) {
        res.status = 401;
        res.set_content(R"({"error":"invalid_token"})", "application/json");
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, "application/json");
    });
    srv_.Start();
  }
  ~UserInfoServer() {
    {
      // The flag is set under the mutex and before the notification, so a waiting handler cannot
      // miss it. Releasing handlers ahead of Stop lets a held "slow" request finish instead of
      // sitting out its 20 seconds.
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
    // srv_ is declared first and therefore destroyed last, after the mutex and map its handler
    // uses. Stopping it here happens while they still exist.
    srv_.Stop();
  }
  std::string url() const { return srv_.url() + "/oauth2/userinfo"; }
  int hits(const std::string& token) {
    std::lock_guard lock(mu_);
    // Looking up a token that was never sent inserts a zero, which is why this method is not
    // const.
    return hits_[token];
  }

 private:
  base::http::testing::TestServer srv_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  std::map<std::string, int> hits_;
};

// Uses the default configuration, which drops debug messages, and leaves the caller a sink in
// which to look for output.
std::shared_ptr<ApiLogger> QuietLogger(std::shared_ptr<base::testing::LogCapture> sink) {
  LoggerConfig cfg = DefaultLoggerConfig();
  cfg.FileWriter = std::move(sink);
  return InitLogger(cfg);
}

TEST(OauthProxyTest, AnswersAndErrors) {
  UserInfoServer server;
  auto sink = std::make_shared<base::testing::LogCapture>();
  // Failure caching is on, but each token is used once in this test, so the errors come from the
  // server's answers and not from the cache.
  auto proxy = OauthProxy::New(server.url(), 10s, 96h, true, QuietLogger(sink));

  auto ok = proxy->AuthenticateWithToken("good");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(ok->userID, "u-1");
  EXPECT_EQ(ok->email, "ann@example.test");

  // Expected texts include the "authenticate with token: " prefix that the outer method puts
  // before doRequest's error. The "number-email" row shows that a value of the wrong type is
  // reported as missing, not as empty.
  struct Case {
    std::string token, error;
  } cases[] = {
      {"empty-email", "authenticate with token: email is empty in oauth2proxy response"},
      {"no-email", "authenticate with token: email missing in oauth2proxy response"},
      {"number-email", "authenticate with token: email missing in oauth2proxy response"},
      {"empty-user", "authenticate with token: userId is empty in oauth2proxy response"},
      {"no-user", "authenticate with token: userId missing in oauth2proxy response"},
      {"unknown", "authenticate with token: oauth2proxy returned non-200 status: 401"},
      {"array", "authenticate with token: json response: cannot use array as object, body: [1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    auto res = proxy->AuthenticateWithToken(c.token);
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().message(), c.error);
  }
  // Kept out of the table because the middle of the message is the JSON parser's own wording; only
  // its start and end are compared.
  auto not_json = proxy->AuthenticateWithToken("not-json");
  ASSERT_FALSE(not_json.has_value());
  EXPECT_TRUE(not_json.error().message().starts_with("authenticate with token: json response: invalid JSON: "))
      << not_json.error().message();
  EXPECT_TRUE(not_json.error().message().ends_with(", body: <html>hi</html>"));

  // Under the program's own logger configuration the client prints nothing.
  EXPECT_TRUE(sink->Lines().empty());
}

TEST(OauthProxyTest, CacheAnswersBothWaysWithoutRequest) {
  UserInfoServer server;
  auto logger = QuietLogger(std::make_shared<base::testing::LogCapture>());
  auto proxy = OauthProxy::New(server.url(), 10s, 96h, true, logger);

  ASSERT_TRUE(proxy->AuthenticateWithToken("good").has_value());
  auto again = proxy->AuthenticateWithToken("good");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->userID, "u-1");
  EXPECT_EQ(again->email, "ann@example.test");
  // Two calls but one request: the second answer came from the cache.
  EXPECT_EQ(server.hits("good"), 1);

  ASSERT_FALSE(proxy->AuthenticateWithToken("unknown").has_value());
  auto cached = proxy->AuthenticateWithToken("unknown");
  ASSERT_FALSE(cached.has_value());
  // The cached failure has its own text, without the "authenticate with token: " prefix or the 401
  // of the first call.
  EXPECT_EQ(cached.error().message(), "error authentication from cache");
  EXPECT_EQ(server.hits("unknown"), 1);

  // Without failure caching a rejected token is asked about again; a new client starts with an empty cache.
  auto uncached = OauthProxy::New(server.url(), 10s, 96h, false, logger);
  ASSERT_FALSE(uncached->AuthenticateWithToken("unknown").has_value());
  auto asked = uncached->AuthenticateWithToken("unknown");
  ASSERT_FALSE(asked.has_value());
  EXPECT_EQ(asked.error().message(), "authenticate with token: oauth2proxy returned non-200 status: 401");
  // One request from the caching client plus two from this one make 3.
  EXPECT_EQ(server.hits("unknown"), 3);

  // An expired entry is not used.
  auto short_lived = OauthProxy::New(server.url(), 10s, 1ms, true, logger);
  ASSERT_TRUE(short_lived->AuthenticateWithToken("good").has_value());
  // 20 ms outlasts the 1 ms lifetime, so the next call finds the entry expired.
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(short_lived->AuthenticateWithToken("good").has_value());
  // The first client asked once and the short-lived one twice, its second call finding no usable
  // entry.
  EXPECT_EQ(server.hits("good"), 3);
}

TEST(OauthProxyTest, TimeOutAndUnreachableServer) {
  UserInfoServer server;
  auto logger = QuietLogger(std::make_shared<base::testing::LogCapture>());
  // The client's 200 ms limit runs out long before the handler's 20 second wait.
  auto proxy = OauthProxy::New(server.url(), 200ms, 96h, true, logger);
  auto slow = proxy->AuthenticateWithToken("slow");
  ASSERT_FALSE(slow.has_value());
  // The cause must still be recognisable through both wrappers, "execute request" and
  // "authenticate with token", so callers need not compare texts.
  EXPECT_TRUE(slow.error().Is(base::Context::ErrDeadlineExceeded()));
  EXPECT_EQ(slow.error().message(),
            "authenticate with token: execute request: GET \"" + server.url() + "\": context deadline exceeded");

  // New does not check the URL; the error appears on the first call. It lacks the "authenticate
  // with token: " prefix because it arises before doRequest.
  auto bad_url = OauthProxy::New("://nowhere", 1s, 96h, true, logger)->AuthenticateWithToken("good");
  ASSERT_FALSE(bad_url.has_value());
  EXPECT_EQ(bad_url.error().message(), "create request: parse \"://nowhere\": missing protocol scheme");
}

TEST(OauthProxyTest, BodyCutShortIsAFailureToReadIt) {
  // The header promises 100 bytes but only 13 follow, so reading the body fails although the
  // status is 200.
  base::http::testing::RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"user\":\"u-1\"");
  auto proxy = OauthProxy::New(server.url() + "/oauth2/userinfo", 5s, 96h, true,
                               QuietLogger(std::make_shared<base::testing::LogCapture>()));
  auto res = proxy->AuthenticateWithToken("good");
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(res.error().message().starts_with("authenticate with token: read response body: GET \"" + server.url() +
                                                "/oauth2/userinfo\": "))
      << res.error().message();
  EXPECT_TRUE(res.error().Is(base::http::ErrBodyRead()));
  // A single request shows that the failed read was not retried.
  EXPECT_EQ(server.requests(), 1);
}

TEST(ExpiringCacheTest, SweepRemovesOnlyExpiredEntries) {
  // Both caches get a sweep interval of 0s and the test calls DeleteExpired itself. The count
  // checked after the sleep relies on no sweep having run before that.
  ExpiringCache<int> cache(1h, 0s);
  cache.Set("kept", 1);
  ExpiringCache<int> short_cache(1ms, 0s);
  short_cache.Set("gone", 2);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(short_cache.Get("gone"), std::nullopt);
  // Get hides an expired entry but leaves it stored; removal is DeleteExpired's work.
  EXPECT_EQ(short_cache.ItemCount(), 1u);
  short_cache.DeleteExpired();
  EXPECT_EQ(short_cache.ItemCount(), 0u);
  cache.DeleteExpired();
  // The same sweep leaves an entry with an hour to live in place.
  EXPECT_EQ(cache.Get("kept"), 1);
}

}  // namespace
}  // namespace velmo::oauth2proxy
