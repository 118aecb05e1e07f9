#include "app/auth/auth.h"

#include <gtest/gtest.h>

#include <atomic>

#include "app/token/token.h"
#include "base/http/testing/test_server.h"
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
    srv_.Start();
    base::log::SetOutput(log_);
    store_ = std::make_shared<token::Token>(dir_.path());
  }
  void TearDown() override { base::log::SetOutput(nullptr); }

  Auth MakeAuth() {
    config::OAuth2Proxy cfg{srv_.url() + "/oauth2/userinfo", 15s, 96h};
    return Auth(std::make_shared<TokenOf<token::Token>>(store_), cfg);
  }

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

}  // namespace
}  // namespace velmo::auth
