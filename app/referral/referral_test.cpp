/*
 * Runs the referral component against a canned server and checks both the request it sends and the
 * link or error it makes of the answer. The fixture builds one component per test on a token that
 * the test can still change; a test sets the server's answer first and then calls `ReferralLink`.
 * Failures are covered at three levels: the answer, the empty token and the connection.
 */
#include "app/referral/referral.h"

#include <gtest/gtest.h>

#include "app/apiclients/testing/canned_server.h"
#include "app/config/config.h"
#include "app/testing/fixed_token.h"
#include "app/testing/user_agent.h"
#include "velmo/build_settings.h"

namespace velmo::referral {
namespace {

using apiclients::testing::CannedServer;

using FixedToken = velmo::testing::FixedToken<Token>;

class ReferralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `referralCode` reads the user agent when it builds a request, so it is set up before a test
    // asks for a link.
    config::InitUserAgent();
    token_->value = "tok-3";
    ref_ = Referral::New(srv_.url() + "/referralservice", token_).value();
  }
  // Declared first and therefore destroyed last: the server outlives the client held by `ref_`.
  CannedServer srv_;
  // Shared with `ref_`, so a new `value` takes effect on the next call without building the
  // component again.
  std::shared_ptr<FixedToken> token_ = std::make_shared<FixedToken>();
  std::unique_ptr<Referral> ref_;
};

TEST_F(ReferralTest, LinkFromTheReportedCode) {
  srv_.Set({200, "application/json", R"({"pending_referrals":1,"referral_link":"ABC123","referrals":4})"});
  auto link = ref_->ReferralLink();
  ASSERT_TRUE(link.has_value()) << link.error().message();
  // `SetUp` passes no identity URL, so `New` falls back to the one of the build.
  EXPECT_EQ(*link, std::string(build::kIdentityUrl) + "/registration?referral_code=ABC123");

  auto seen = srv_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/referralservice/public/account/referral_info");
  EXPECT_EQ(seen[0].get_header_value("Authorization"), "Bearer tok-3");
  EXPECT_EQ(seen[0].get_header_value("User-Agent"), velmo::testing::kUserAgent);
  EXPECT_FALSE(seen[0].has_header("Content-Type"));
  EXPECT_TRUE(seen[0].body.empty());
}

TEST_F(ReferralTest, FailureTable) {
  const std::string prefix = std::string(build::kIdentityUrl) + "/registration?referral_code=";
  struct Case {
    std::string name;
    CannedServer::Answer answer;
    bool link;         // whether a link is expected
    std::string want;  // the code in the link, or the error ("*" ends a prefix)
  } cases[] = {
      {"200 record", {200, "application/json", R"({"referral_link":"xyz"})"}, true, "xyz"},
      {"code with url characters", {200, "application/json", R"({"referral_link":"a&b=c #d"})"}, true, "a&b=c #d"},
      {"401 json error", {401, "application/json", R"({"msg":"unauthorized"})"}, false, R"({"msg":"unauthorized"})"},
      {"500 json without code", {500, "application/json", R"({"msg":"db"})"}, true, ""},
      {"200 json empty object", {200, "application/json", "{}"}, true, ""},
      {"malformed json", {200, "application/json", "{"}, false, "invalid JSON*"},
      {"wrong type", {200, "application/json", R"({"referral_link":7})"}, false, "json: field \"referral_link\"*"},
      {"not json", {200, "text/plain", "ABC"}, false, "ABC"},
      {"401 not json", {401, "text/html", "<p>no</p>"}, false, "<p>no</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    srv_.Set(c.answer);
    auto link = ref_->ReferralLink();
    if (c.link) {
      ASSERT_TRUE(link.has_value()) << link.error().message();
      EXPECT_EQ(*link, prefix + c.want);
    } else {
      ASSERT_FALSE(link.has_value());
      // The star is cut off before comparing: "invalid JSON*" has 13 characters, and the message
      // must start with the first 12. The parser's own details after that are left open.
      if (c.want.ends_with('*')) {
        EXPECT_TRUE(link.error().message().starts_with(c.want.substr(0, c.want.size() - 1))) << link.error().message();
      } else {
        EXPECT_EQ(link.error().message(), c.want);
      }
    }
  }
}

TEST_F(ReferralTest, EmptyTokenAndTransportErrors) {
  token_->value = "";
  auto empty = ref_->ReferralLink();
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), ErrTokenEmpty());
  // The empty token is refused before anything is sent, so the server has seen no request.
  EXPECT_TRUE(srv_.seen().empty());

  token_->value = "t";
  const std::string closed = apiclients::testing::ClosedUrl();
  auto link = Referral::New(closed + "/referralservice", token_).value()->ReferralLink();
  ASSERT_FALSE(link.has_value());
  // The error names the method and the full address; what follows is the transport's own text and
  // is not compared.
  EXPECT_TRUE(
      link.error().message().starts_with("GET \"" + closed + "/referralservice/public/account/referral_info\": "))
      << link.error().message();
}

}  // namespace
}  // namespace velmo::referral
