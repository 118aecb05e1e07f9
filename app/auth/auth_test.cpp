#include "app/auth/auth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>

#include "app/token/token.h"
#include "base/files.h"
#include "base/http/http.h"
#include "base/http/testing/test_server.h"
#include "base/http/url.h"
#include "base/httpserver/testing/peer.h"
#include "base/log.h"
#include "base/testing/log_capture.h"
#include "base/testing/subprocess.h"

namespace velmo::auth {
namespace {

using namespace std::chrono_literals;

// Codes for which the token endpoint answers with an access token that holds a control character.
const std::map<std::string, std::string> kControlTokens = {
    {"crlf-code", "abc\r\nX-Injected: yes"},
    {"nul-code", std::string("abc\0def", 7)},
    {"del-code", "abc\x7f"},
};

// Stands in for the node controller: records the stored token at each request to run the node with it, and can
// hold a request until the test releases it, as a library call that hangs would.
class RecordingNode : public Node {
 public:
  explicit RecordingNode(std::shared_ptr<token::Token> store) : store_(std::move(store)) {}
  bool RunWithStoredToken() override {
    std::unique_lock lock(mu_);
    seen_.push_back(store_->GetToken());
    cv_.wait(lock, [this] { return !held_; });
    ++finished_;
    cv_.notify_all();
    return true;
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  int finished() {
    std::lock_guard lock(mu_);
    return finished_;
  }
  void Hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  // Lets held requests go on and waits until they have finished.
  bool ReleaseAndWait() {
    std::unique_lock lock(mu_);
    held_ = false;
    cv_.notify_all();
    return cv_.wait_for(lock, 30s, [this] { return finished_ == static_cast<int>(seen_.size()); });
  }

 private:
  std::shared_ptr<token::Token> store_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> seen_;
  int finished_ = 0;
  bool held_ = false;
};

class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_->Get("/oauth2/userinfo", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits_;
      if (req.get_header_value("Authorization") == "Bearer good-token") {
        res.set_content(R"({"user":"u-1","email":"ann@example.test"})", "application/json");
      } else {
        res.status = 401;
      }
    });
    srv_->Post(kTokenPath, [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        token_requests_.push_back(req.body);
        token_headers_.push_back(req.get_header_value("Content-Type") + "|" + req.get_header_value("User-Agent"));
      }
      const std::string code = req.get_param_value("code");
      if (const auto bad = kControlTokens.find(code); bad != kControlTokens.end()) {
        res.set_content(base::Json{{"access_token", bad->second}, {"token_type", "Bearer"}}.dump(), "application/json");
      } else if (code == "good-code") {
        res.set_content(R"({"access_token":"tok-)" + std::to_string(++minted_) +
                            R"(","expires_in":300,"token_type":"Bearer","not-before-policy":0,"extra":[1]})",
                        "application/json");
      } else {
        res.status = 400;
        res.set_content(R"({"error":"invalid_grant","error_description":"secret-detail"})", "application/json");
      }
    });
    srv_.Start();
    config::InitUserAgent();
    base::log::SetOutput(log_);
    store_ = std::make_shared<token::Token>(dir_.path());
    node_ = std::make_shared<RecordingNode>(store_);
  }
  void TearDown() override { base::log::SetOutput(nullptr); }

  Settings MakeSettings() {
    return Settings{.identityURL = srv_.url(),
                    .clientSecret = "0123456789abcdef0123456789abcdef",
                    .startURL = "frelo://frelo.localhost/",
                    .execJS = [this](const base::Context& ctx, const std::string& script) {
                      const int node_starts = node_ ? node_->finished() : 0;
                      std::lock_guard lock(mu_);
                      EXPECT_NE(ctx.ValueAs<int>("shell"), nullptr);
                      scripts_.push_back(script);
                      node_starts_at_script_.push_back(node_starts);
                    }};
  }
  Auth MakeAuth() {
    config::OAuth2Proxy cfg{srv_.url() + "/oauth2/userinfo", 15s, 96h};
    return Auth(std::make_shared<TokenOf<token::Token>>(store_), cfg, MakeSettings());
  }
  std::unique_ptr<Auth> MakeSignIn() {
    config::OAuth2Proxy cfg{srv_.url() + "/oauth2/userinfo", 15s, 96h};
    auto auth = std::make_unique<Auth>(std::make_shared<TokenOf<token::Token>>(store_), cfg, MakeSettings(), node_);
    auth->StartAuthentication(shell_ctx_);
    return auth;
  }
  std::vector<base::Json> Logged(const std::string& message) {
    std::vector<base::Json> out;
    for (const auto& l : log_->Entries())
      if (l["message"] == message)
        out.push_back(l);
    return out;
  }
  std::vector<std::string> Scripts() {
    std::lock_guard lock(mu_);
    return scripts_;
  }
  // How many node starts had finished when each script was run.
  std::vector<int> NodeStartsAtScript() {
    std::lock_guard lock(mu_);
    return node_starts_at_script_;
  }

  base::Context shell_ctx_ = base::Context().WithValue("shell", 1);
  std::mutex mu_;
  std::vector<std::string> token_requests_, token_headers_, scripts_;  // guarded by mu_
  std::vector<int> node_starts_at_script_;                             // guarded by mu_
  std::atomic<int> minted_{0};

  base::testing::TempDir dir_;
  base::http::testing::TestServer srv_;
  std::atomic<int> hits_{0};
  std::shared_ptr<base::testing::LogCapture> log_ = std::make_shared<base::testing::LogCapture>();
  std::shared_ptr<token::Token> store_;
  std::shared_ptr<RecordingNode> node_;
};

TEST_F(AuthTest, AcceptedTokenBecomesAuthenticated) {
  store_->SetAndStoreToken("good-token");
  Auth auth = MakeAuth();
  EXPECT_TRUE(auth.IsTokenValid());
  EXPECT_TRUE(store_->IsAuthenticated());
  const auto logged = log_->Entries();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["level"], "info");
  EXPECT_EQ(logged[0]["message"], "user authenticated successfully");

  // Once confirmed, the store answers without asking the server again.
  EXPECT_TRUE(auth.IsTokenValid());
  EXPECT_EQ(hits_.load(), 1);
}

TEST_F(AuthTest, RejectedTokenStaysButIsNotAuthenticated) {
  store_->SetAndStoreToken("stale-token");
  Auth auth = MakeAuth();
  EXPECT_FALSE(auth.IsTokenValid());
  EXPECT_FALSE(store_->IsAuthenticated());
  EXPECT_EQ(store_->GetToken(), "stale-token");
  const auto logged = log_->Entries();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["level"], "error");
  EXPECT_EQ(logged[0]["error"], "authenticate with token: oauth2proxy returned non-200 status: 401");
  EXPECT_EQ(logged[0]["message"], "auth user in oauth2");

  // Each validation uses a fresh client, so a second call asks the server again instead of a cached failure.
  EXPECT_FALSE(auth.IsTokenValid());
  EXPECT_EQ(hits_.load(), 2);
}

TEST_F(AuthTest, EmptyTokenIsNotValidWithoutRequestOrLog) {
  Auth auth = MakeAuth();
  EXPECT_FALSE(auth.IsTokenValid());
  EXPECT_EQ(hits_.load(), 0);
  EXPECT_TRUE(log_->Entries().empty());
}

base::http::Request Req(const std::string& method, const std::string& url) {
  base::http::Request req;
  req.method = method;
  req.url = url;
  return req;
}

// A GET on a fresh connection, as the web view would send it to the callback.
base::Result<base::http::Response> Get(const std::string& url) {
  base::http::Client client(base::http::Client::Options{.timeout = 20s, .max_redirects = 0});
  return client.Do(base::Context(), Req("GET", url));
}

std::string CallbackURL(Auth& auth, const std::string& code, const std::string& state, const std::string& error = "") {
  base::http::Values q;
  if (!code.empty())
    q.Set("code", code);
  if (!state.empty())
    q.Set("state", state);
  if (!error.empty())
    q.Set("error", error);
  // The listener holds both loopback addresses that "localhost" may name.
  return auth.GetRedirectURL() + "?" + q.Encode();
}

// A failed callback keeps its status and text, and its page goes back to the start page on its own, with a link for
// the impatient.
void ExpectFailurePage(const base::http::Response& res, int status, const std::string& text) {
  EXPECT_EQ(res.status_code, status);
  EXPECT_EQ(res.header.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(res.body.find("<p>" + text + "</p>"), std::string::npos) << res.body;
  EXPECT_NE(res.body.find("setTimeout(function () { location.replace('frelo://frelo.localhost/'); }, 3000);"),
            std::string::npos)
      << res.body;
  EXPECT_NE(res.body.find("<a href=\"frelo://frelo.localhost/\">"), std::string::npos) << res.body;
}

TEST_F(AuthTest, StateMustMatchTheLatestLink) {
  auto auth = MakeSignIn();
  const std::string stale = auth->NewAuthState();
  const std::string latest = auth->NewAuthState();
  ASSERT_EQ(latest.size(), 32u);
  EXPECT_EQ(latest.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct Case {
    const char* name;
    std::string state;
  } cases[] = {{"missing", ""}, {"forged", "0123456789abcdef0123456789abcdef"}, {"earlier link", stale}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = Get(CallbackURL(*auth, "good-code", c.state));
    ASSERT_TRUE(res) << res.error().message();
    ExpectFailurePage(*res, 400, "Invalid state");
  }
  EXPECT_EQ(Logged("invalid state received").size(), 3u);
  EXPECT_TRUE(token_requests_.empty());
  EXPECT_EQ(store_->GetToken(), "");
  EXPECT_FALSE(store_->IsAuthenticated());
  EXPECT_TRUE(Scripts().empty());
}

TEST_F(AuthTest, RejectedCodeLeavesTheListenerForAGoodOneThenTheStateIsSpent) {
  store_->SetAndStoreToken("old-token");
  auto auth = MakeSignIn();
  const std::string state = auth->NewAuthState();

  auto bad = Get(CallbackURL(*auth, "used-code", state));
  ASSERT_TRUE(bad) << bad.error().message();
  EXPECT_EQ(bad->status, "500 Internal Server Error");
  ExpectFailurePage(*bad, 500, "Exchange code for token");
  EXPECT_TRUE(node_->seen().empty());
  auto logged = Logged("exchange code for token");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["error"], "token endpoint returned status=400");
  EXPECT_EQ(store_->GetToken(), "old-token");
  // The token endpoint's error body is shown nowhere: not in the log, not to the web view.
  {
    for (const auto& l : log_->Entries())
      EXPECT_EQ(l.dump().find("secret-detail"), std::string::npos) << l.dump();
  }

  auto good = Get(CallbackURL(*auth, "good-code", state));
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->status_code, 200);
  // The answer's page goes back to the start page by itself too, in case the window's script ran too early.
  EXPECT_EQ(good->header.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(good->body.find("setTimeout(function () { location.replace('frelo://frelo.localhost/'); }, 0);"),
            std::string::npos)
      << good->body;
  EXPECT_EQ(store_->GetToken(), "tok-1");
  EXPECT_TRUE(store_->IsAuthenticated());
  EXPECT_EQ(Scripts(), std::vector<std::string>{"location.replace('frelo://frelo.localhost/');"});
  // The node controller was asked to run the node with the new token once it was stored, and that had finished
  // before the window went back to the start page, whose first question is whether the node runs.
  EXPECT_EQ(node_->seen(), std::vector<std::string>{"tok-1"});
  EXPECT_EQ(NodeStartsAtScript(), std::vector<int>{1});
  // Stored encrypted: a fresh store over the same folder loads it, and the file does not hold it in the clear.
  token::Token reloaded(dir_.path());
  ASSERT_TRUE(reloaded.Load());
  EXPECT_EQ(reloaded.GetToken(), "tok-1");
  auto file = base::ReadFile(dir_.path() + "/token");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->find("tok-1"), std::string::npos);

  // The exchange's form: sorted keys, the client's identity and the current redirect URL.
  {
    std::lock_guard lock(mu_);
    ASSERT_EQ(token_requests_.size(), 2u);
    EXPECT_EQ(token_requests_[1],
              "client_id=desktop-app&client_secret=0123456789abcdef0123456789abcdef&code=good-code&"
              "grant_type=authorization_code&redirect_uri=" +
                  base::http::QueryEscape(auth->GetRedirectURL()));
    EXPECT_EQ(token_headers_[1], "application/x-www-form-urlencoded|" + config::UserAgent());
  }

  // The same callback again (a replay while the listener still runs) stores nothing.
  auto replay = Get(CallbackURL(*auth, "good-code", state));
  ASSERT_TRUE(replay) << replay.error().message();
  EXPECT_EQ(replay->status_code, 400);
  EXPECT_EQ(store_->GetToken(), "tok-1");
  EXPECT_EQ(minted_.load(), 1);
  EXPECT_EQ(node_->seen().size(), 1u);
}

TEST_F(AuthTest, FailedCallbacksLeadBackToTheStartPageAndKeepTheState) {
  store_->SetAndStoreToken("old-token");
  auto auth = MakeSignIn();
  const std::string state = auth->NewAuthState();
  struct Case {
    const char* name;
    std::string code;
    std::string error;
    std::string want_logged;
    bool want_exchange;
  } cases[] = {
      {"refused code", "used-code", "", "token endpoint returned status=400", true},
      // The user declined on the identity server's consent page: no code, nothing to exchange.
      {"consent denied", "", "access_denied", "authorization failed: error=access_denied", false},
      {"error beside a code", "good-code", "server_error", "authorization failed: error=server_error", false},
      {"no code", "", "", "authorization failed: no code in callback", false},
      {"line break in token", "crlf-code", "", "exchange code: access token holds a control character", true},
      {"NUL in token", "nul-code", "", "exchange code: access token holds a control character", true},
      {"DEL in token", "del-code", "", "exchange code: access token holds a control character", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t exchanges_before;
    {
      std::lock_guard lock(mu_);
      exchanges_before = token_requests_.size();
    }
    auto res = Get(CallbackURL(*auth, c.code, state, c.error));
    ASSERT_TRUE(res) << res.error().message();
    ExpectFailurePage(*res, 500, "Exchange code for token");
    auto logged = Logged("exchange code for token");
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back()["error"], c.want_logged);
    {
      std::lock_guard lock(mu_);
      EXPECT_EQ(token_requests_.size(), exchanges_before + (c.want_exchange ? 1 : 0));
    }
    EXPECT_EQ(store_->GetToken(), "old-token");
    EXPECT_FALSE(store_->IsAuthenticated());
  }
  EXPECT_TRUE(Scripts().empty());
  EXPECT_TRUE(node_->seen().empty());

  // Every failure put the state back, so the user's next attempt with the same link completes.
  auto good = Get(CallbackURL(*auth, "good-code", state));
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->status_code, 200);
  EXPECT_EQ(store_->GetToken(), "tok-1");
}

TEST_F(AuthTest, ConcurrentCallbacksWithOneStateMakeOneExchange) {
  // The token endpoint holds every exchange until the test has seen each callback either answered or waiting here,
  // so that callbacks which passed the state check before any exchange ended would all be counted.
  std::mutex gate_mu;
  std::condition_variable gate_cv;
  int waiting = 0, answered = 0;
  bool open = false;
  base::http::testing::TestServer gated;
#ifndef _WIN32  // the Windows test server serves every connection on a thread of its own already
  gated->new_task_queue = [] { return new httplib::ThreadPool(32); };
#endif
  gated->Post(kTokenPath, [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::unique_lock lock(gate_mu);
      ++waiting;
      gate_cv.notify_all();
      gate_cv.wait_for(lock, 60s, [&] { return open; });
    }
    EXPECT_EQ(req.get_param_value("code"), "good-code");
    res.set_content(R"({"access_token":"tok-)" + std::to_string(++minted_) + R"("})", "application/json");
  });
  gated.Start();

  Settings settings = MakeSettings();
  settings.identityURL = gated.url();
  config::OAuth2Proxy cfg{srv_.url() + "/oauth2/userinfo", 15s, 96h};
  Auth auth(std::make_shared<TokenOf<token::Token>>(store_), cfg, settings, node_);
  auth.StartAuthentication(shell_ctx_);
  const std::string url = CallbackURL(auth, "good-code", auth.NewAuthState());

  // Fewer than the listener's connection cap, so that every callback is answered however many arrive at once.
  constexpr int kCallbacks = 12;
  std::vector<int> statuses(kCallbacks, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCallbacks; ++i) {
    threads.emplace_back([&, i] {
      auto res = Get(url);
      statuses[i] = res ? res->status_code : -1;
      std::lock_guard lock(gate_mu);
      ++answered;
      gate_cv.notify_all();
    });
  }
  bool all_seen;
  {
    std::unique_lock lock(gate_mu);
    all_seen = gate_cv.wait_for(lock, 60s, [&] { return waiting + answered >= kCallbacks; });
    open = true;
    gate_cv.notify_all();
  }
  for (auto& t : threads)
    t.join();
  ASSERT_TRUE(all_seen);

  EXPECT_EQ(waiting, 1);
  EXPECT_EQ(minted_.load(), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 400), kCallbacks - 1);
  EXPECT_EQ(Logged("invalid state received").size(), static_cast<size_t>(kCallbacks - 1));
  EXPECT_EQ(store_->GetToken(), "tok-1");
  EXPECT_EQ(node_->seen(), std::vector<std::string>{"tok-1"});
}

TEST_F(AuthTest, ANodeStartThatHangsDelaysTheWayBackOnlyForAMoment) {
  Settings settings = MakeSettings();
  settings.nodeStartWait = 200ms;
  config::OAuth2Proxy cfg{srv_.url() + "/oauth2/userinfo", 15s, 96h};
  Auth auth(std::make_shared<TokenOf<token::Token>>(store_), cfg, settings, node_);
  auth.StartAuthentication(shell_ctx_);
  node_->Hold();

  auto good = Get(CallbackURL(auth, "good-code", auth.NewAuthState()));
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->status_code, 200);
  EXPECT_EQ(store_->GetToken(), "tok-1");
  EXPECT_EQ(Scripts(), std::vector<std::string>{"location.replace('frelo://frelo.localhost/');"});
  EXPECT_EQ(NodeStartsAtScript(), std::vector<int>{0});
  EXPECT_EQ(Logged("sign-in: the node has not started yet, going on without it").size(), 1u);
  // The start goes on by itself once the library answers.
  EXPECT_TRUE(node_->ReleaseAndWait());
  EXPECT_EQ(node_->seen(), std::vector<std::string>{"tok-1"});
}

// Polls until the address refuses connections, with a generous bound.
bool RefusedWithin(const std::string& url, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (!Get(url))
      return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST_F(AuthTest, ListenerClosesAfterSignInAndOpensOnANewPortAfterLogout) {
  auto auth = MakeSignIn();
  const std::string state = auth->NewAuthState();
  const std::string first_redirect = auth->GetRedirectURL();
  auto good = Get(CallbackURL(*auth, "good-code", state));
  ASSERT_TRUE(good) << good.error().message();
  ASSERT_EQ(good->status_code, 200);
  // Still accepting right after the sign-in...
  auto probe = Get(first_redirect);
  ASSERT_TRUE(probe) << probe.error().message();
  EXPECT_EQ(probe->status_code, 400);
  // ...and refusing once the delayed shutdown has run.
  EXPECT_TRUE(RefusedWithin(first_redirect, 30s));
  EXPECT_TRUE(Logged("shutdown server").empty());
  EXPECT_TRUE(Logged("serve").empty());

  // Sign out (the bound Logout: forget the token, open the listener again) and sign in once more.
  store_->Logout();
  auth->StartLocalServer();
  auth->StartLocalServer();  // a second call keeps the running listener
  const std::string second_redirect = auth->GetRedirectURL();
  EXPECT_NE(second_redirect, first_redirect);
  auto again = Get(CallbackURL(*auth, "good-code", auth->NewAuthState()));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->status_code, 200);
  EXPECT_EQ(store_->GetToken(), "tok-2");
  EXPECT_EQ(Scripts().size(), 2u);
  {
    std::lock_guard lock(mu_);
    EXPECT_NE(token_requests_.back().find(base::http::QueryEscape(second_redirect)), std::string::npos);
  }
}

// A logout right after signing in, while the first listener still waits to close: the next link leads to a
// listener of its own, which stays open after the first one has closed.
TEST_F(AuthTest, LogoutRightAfterSignInOpensAListenerOfItsOwn) {
  auto auth = MakeSignIn();
  const std::string first_redirect = auth->GetRedirectURL();
  auto good = Get(CallbackURL(*auth, "good-code", auth->NewAuthState()));
  ASSERT_TRUE(good) << good.error().message();
  ASSERT_EQ(good->status_code, 200);

  store_->Logout();
  auth->StartLocalServer();
  const std::string second_redirect = auth->GetRedirectURL();
  EXPECT_NE(second_redirect, first_redirect);
  const std::string state = auth->NewAuthState();
  EXPECT_TRUE(RefusedWithin(first_redirect, 30s));
  auto again = Get(CallbackURL(*auth, "good-code", state));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->status_code, 200);
  EXPECT_EQ(store_->GetToken(), "tok-2");
  // Its own delayed shutdown closes it in turn.
  EXPECT_TRUE(RefusedWithin(second_redirect, 30s));
}

TEST_F(AuthTest, OtherPathsAreNotFound) {
  auto auth = MakeSignIn();
  const std::string base = auth->GetRedirectURL().substr(0, auth->GetRedirectURL().size() - 9);
  auto res = Get(base + "/callback/extra");
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->status_code, 404);
}

TEST_F(AuthTest, ValidTokenOpensNoListener) {
  store_->SetAndStoreToken("good-token");
  auto auth = MakeSignIn();
  EXPECT_EQ(auth->GetRedirectURL(), "http://localhost:0/callback");
}

TEST_F(AuthTest, ExchangeFailures) {
  srv_->Post("/bad-json" + std::string(kTokenPath),
             [](const httplib::Request&, httplib::Response& res) { res.set_content("{not json", "application/json"); });
  srv_->Post("/wrong-type" + std::string(kTokenPath), [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"access_token":42})", "application/json");
  });
  base::http::testing::TestServer closed;
  closed.Start();
  const std::string closed_url = closed.url();
  closed.Stop();
  // Answers whose bodies break off after the status line and headers.
  base::http::testing::RawServer refused_cut("HTTP/1.1 400 Bad Request\r\nContent-Length: 100\r\n\r\n{\"error\"");
  base::http::testing::RawServer granted_cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"access_token\"");
  struct Case {
    const char* name;
    std::string identity_url;
    std::string code;
    std::string want_prefix;
    bool exact = false;
  } cases[] = {
      {"error status", srv_.url(), "bad-code", "token endpoint returned status=400", true},
      {"malformed body", srv_.url() + "/bad-json", "good-code", "decode token response: "},
      {"wrong member type", srv_.url() + "/wrong-type", "good-code",
       "decode token response: json: field \"access_token\""},
      {"unreachable", closed_url, "good-code", "exchange code: "},
      {"error answer cut short", refused_cut.url(), "good-code",
       "read token response: POST \"" + refused_cut.url() + std::string(kTokenPath) + "\": "},
      {"token answer cut short", granted_cut.url(), "good-code",
       "decode token response: POST \"" + granted_cut.url() + std::string(kTokenPath) + "\": "},
      {"bad base URL", "no url\x01", "good-code", "create token request: "},
      {"control character in token", srv_.url(), "crlf-code", "exchange code: access token holds a control character",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings = MakeSettings();
    settings.identityURL = c.identity_url;
    Auth auth(std::make_shared<TokenOf<token::Token>>(store_), config::OAuth2Proxy{}, settings);
    auto res = auth.exchangeCodeForToken(c.code);
    ASSERT_FALSE(res);
    EXPECT_TRUE(res.error().message().starts_with(c.want_prefix)) << res.error().message();
    if (c.exact) {
      EXPECT_EQ(res.error().message(), c.want_prefix);
    }
  }
}

TEST_F(AuthTest, ExchangeDecodesTheTokenRecord) {
  Auth auth = MakeAuth();
  auto res = auth.exchangeCodeForToken("good-code");
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->AccessToken, "tok-1");
  EXPECT_EQ(res->ExpiresIn, 300);
  EXPECT_EQ(res->TokenType, "Bearer");
  EXPECT_EQ(res->RefreshToken, "");
}

// "localhost" in the redirect URL may lead the web view to ::1 or to 127.0.0.1: the callback is ours on both, so
// that no other local program can sit on the other address with our port and receive the code.
TEST_F(AuthTest, CallbackIsReachedOnBothLoopbackAddresses) {
#ifdef _WIN32
  GTEST_SKIP() << "the WinHTTP client as wine has it cannot connect to an IPv6 address in a URL ([::1])";
#endif
  if (!base::httpserver::testing::HasIpv6Loopback())
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  auto auth = MakeSignIn();
  const std::string port = base::http::ParseUrl(auth->GetRedirectURL()).value().Port();
  for (const std::string host : {"127.0.0.1", "[::1]"}) {
    SCOPED_TRACE(host);
    auto res = Get("http://" + host + ":" + port + "/callback?state=forged");
    ASSERT_TRUE(res) << res.error().message();
    ExpectFailurePage(*res, 400, "Invalid state");
  }
}

}  // namespace
}  // namespace velmo::auth
