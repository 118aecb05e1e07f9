#include "app/auth/auth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/token/token.h"
#include "base/files.h"
#include "base/http/http.h"
#include "base/http/testing/test_server.h"
#include "base/http/url.h"
#include "base/log.h"
#include "base/testing/subprocess.h"

namespace velmo::auth {
namespace {

using namespace std::chrono_literals;

class CaptureSink : public base::log::Sink {
 public:
  base::Status Write(std::string_view line) override {
    std::lock_guard lock(mu);
    lines.push_back(base::JsonParse(line).value());
    return base::Ok();
  }
  std::mutex mu;
  std::vector<base::Json> lines;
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
        std::lock_guard lock(log_->mu);
        token_requests_.push_back(req.body);
        token_headers_.push_back(req.get_header_value("Content-Type") + "|" + req.get_header_value("User-Agent"));
      }
      if (req.get_param_value("code") == "good-code") {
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
  }
  void TearDown() override { base::log::SetOutput(nullptr); }

  Settings MakeSettings() {
    return Settings{.identityURL = srv_.url(),
                    .clientSecret = "0123456789abcdef0123456789abcdef",
                    .startURL = "frelo://frelo.localhost/",
                    .execJS = [this](const base::Context& ctx, const std::string& script) {
                      std::lock_guard lock(log_->mu);
                      EXPECT_NE(ctx.ValueAs<int>("shell"), nullptr);
                      scripts_.push_back(script);
                    }};
  }
  Auth MakeAuth() {
    config::OAuth2Proxy cfg{srv_.url() + "/oauth2/userinfo", 15s, 96h};
    return Auth(std::make_shared<TokenOf<token::Token>>(store_), cfg, MakeSettings());
  }
  std::unique_ptr<Auth> MakeSignIn() {
    config::OAuth2Proxy cfg{srv_.url() + "/oauth2/userinfo", 15s, 96h};
    auto auth = std::make_unique<Auth>(std::make_shared<TokenOf<token::Token>>(store_), cfg, MakeSettings());
    auth->StartAuthentication(shell_ctx_);
    return auth;
  }
  std::vector<base::Json> Logged(const std::string& message) {
    std::lock_guard lock(log_->mu);
    std::vector<base::Json> out;
    for (const auto& l : log_->lines)
      if (l["message"] == message)
        out.push_back(l);
    return out;
  }
  std::vector<std::string> Scripts() {
    std::lock_guard lock(log_->mu);
    return scripts_;
  }

  base::Context shell_ctx_ = base::Context().WithValue("shell", 1);
  std::vector<std::string> token_requests_, token_headers_, scripts_;  // guarded by log_->mu
  std::atomic<int> minted_{0};

  base::testing::TempDir dir_;
  base::http::testing::TestServer srv_;
  std::atomic<int> hits_{0};
  std::shared_ptr<CaptureSink> log_ = std::make_shared<CaptureSink>();
  std::shared_ptr<token::Token> store_;
};

TEST_F(AuthTest, AcceptedTokenBecomesAuthenticated) {
  store_->SetAndStoreToken("good-token");
  Auth auth = MakeAuth();
  EXPECT_TRUE(auth.IsTokenValid());
  EXPECT_TRUE(store_->IsAuthenticated());
  ASSERT_EQ(log_->lines.size(), 1u);
  EXPECT_EQ(log_->lines[0]["level"], "info");
  EXPECT_EQ(log_->lines[0]["message"], "user authenticated successfully");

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
  ASSERT_EQ(log_->lines.size(), 1u);
  EXPECT_EQ(log_->lines[0]["level"], "error");
  EXPECT_EQ(log_->lines[0]["error"], "authenticate with token: oauth2proxy returned non-200 status: 401");
  EXPECT_EQ(log_->lines[0]["message"], "auth user in oauth2");

  // Each validation uses a fresh client, so a second call asks the server again instead of a cached failure.
  EXPECT_FALSE(auth.IsTokenValid());
  EXPECT_EQ(hits_.load(), 2);
}

TEST_F(AuthTest, EmptyTokenIsNotValidWithoutRequestOrLog) {
  Auth auth = MakeAuth();
  EXPECT_FALSE(auth.IsTokenValid());
  EXPECT_EQ(hits_.load(), 0);
  EXPECT_TRUE(log_->lines.empty());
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

std::string CallbackURL(Auth& auth, const std::string& code, const std::string& state) {
  base::http::Values q;
  if (!code.empty())
    q.Set("code", code);
  if (!state.empty())
    q.Set("state", state);
  // The listener binds 127.0.0.1, which "localhost" names.
  return auth.GetRedirectURL() + "?" + q.Encode();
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
    EXPECT_EQ(res->status_code, 400);
    EXPECT_EQ(res->body, "Invalid state\n");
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
  EXPECT_EQ(bad->body, "Exchange code for token\n");
  auto logged = Logged("exchange code for token");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["error"], "token endpoint returned status=400");
  EXPECT_EQ(store_->GetToken(), "old-token");
  // The token endpoint's error body is shown nowhere: not in the log, not to the web view.
  {
    std::lock_guard lock(log_->mu);
    for (const auto& l : log_->lines)
      EXPECT_EQ(l.dump().find("secret-detail"), std::string::npos) << l.dump();
  }

  auto good = Get(CallbackURL(*auth, "good-code", state));
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->status_code, 200);
  EXPECT_EQ(good->body, "");
  EXPECT_EQ(store_->GetToken(), "tok-1");
  EXPECT_TRUE(store_->IsAuthenticated());
  EXPECT_EQ(Scripts(), std::vector<std::string>{"location.replace('frelo://frelo.localhost/');"});
  // Stored encrypted: a fresh store over the same folder loads it, and the file does not hold it in the clear.
  token::Token reloaded(dir_.path());
  ASSERT_TRUE(reloaded.Load());
  EXPECT_EQ(reloaded.GetToken(), "tok-1");
  auto file = base::ReadFile(dir_.path() + "/token");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->find("tok-1"), std::string::npos);

  // The exchange's form: sorted keys, the client's identity and the current redirect URL.
  {
    std::lock_guard lock(log_->mu);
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
    std::lock_guard lock(log_->mu);
    EXPECT_NE(token_requests_.back().find(base::http::QueryEscape(second_redirect)), std::string::npos);
  }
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

}  // namespace
}  // namespace velmo::auth
