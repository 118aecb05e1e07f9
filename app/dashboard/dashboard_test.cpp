/*
 * Runs the earnings component against a local server with preset answers and checks both
 * directions: what the request carried, and which record or error came back. The fixture's token
 * object is shared with every Dashboard it makes, so a test changes the token between calls
 * without building a new one.
 */
#include "app/dashboard/dashboard.h"

#include <gtest/gtest.h>

#include "app/apiclients/testing/canned_server.h"
#include "app/config/config.h"
#include "app/testing/fixed_token.h"
#include "app/testing/user_agent.h"

namespace velmo::dashboard {
namespace {

using apiclients::testing::CannedServer;

using FixedToken = velmo::testing::FixedToken<Token>;

class DashboardTest : public ::testing::Test {
 protected:
  // Earnings puts the user-agent text into its request, so the text has to be formed before any
  // call.
  void SetUp() override { config::InitUserAgent(); }
  std::unique_ptr<Dashboard> Make(const std::string& server) {
    return Dashboard::New(server, "http://web.example.test", token_).value();
  }
  std::shared_ptr<FixedToken> token_ = std::make_shared<FixedToken>();
};

// The answer lists its fields in the same order as the marshalled record, so the same text serves
// as input and as expected output.
TEST_F(DashboardTest, EarningsRequestCarriesTokenAndUserAgentAndNoBody) {
  CannedServer srv;
  srv.Set({200, "application/json",
           R"({"bonus_earning":1.25,"epoch_earnings":10,"today_earnings":0.5,"uptime":7200,"uptime_today":600})"});
  token_->value = "tok-1";
  auto dash = Make(srv.url() + "/dashboard");
  auto earnings = dash->Earnings();
  ASSERT_TRUE(earnings.has_value()) << earnings.error().message();
  EXPECT_EQ(base::JsonMarshal(ToJson(*earnings)),
            R"({"bonus_earning":1.25,"epoch_earnings":10,"today_earnings":0.5,"uptime":7200,"uptime_today":600})");

  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // The method's own "/earnings" is appended to the path already in the server address.
  EXPECT_EQ(seen[0].target, "/dashboard/earnings");
  EXPECT_EQ(seen[0].get_header_value("Authorization"), "Bearer tok-1");
  EXPECT_EQ(seen[0].get_header_value("User-Agent"), velmo::testing::kUserAgent);
  // A GET without a body must not announce a content type either.
  EXPECT_FALSE(seen[0].has_header("Content-Type"));
  EXPECT_TRUE(seen[0].body.empty());
}

// One Dashboard serves all rows, so a failed call must not affect the next. The two JSON error
// rows differ on purpose: the 404 becomes an error holding the body, while the 401 body is read as
// a record in which no known field is present, so every number is 0.
TEST_F(DashboardTest, FailureTable) {
  CannedServer srv;
  struct Case {
    std::string name;
    std::string token;
    CannedServer::Answer answer;
    std::string want_error;   // exact text, or a prefix when it ends with "*"
    std::string want_record;  // the record as written, when no error
  } cases[] = {
      {"token empty", "", {}, "token is empty", ""},
      {"record",
       "t",
       {200, "application/json", R"({"uptime":5})"},
       "",
       R"({"bonus_earning":0,"epoch_earnings":0,"today_earnings":0,"uptime":5,"uptime_today":0})"},
      {"404 json error", "t", {404, "application/json", R"({"msg":"no data"})"}, R"({"msg":"no data"})", ""},
      {"401 json error",
       "t",
       {401, "application/json", R"({"msg":"unauthorized"})"},
       "",
       R"({"bonus_earning":0,"epoch_earnings":0,"today_earnings":0,"uptime":0,"uptime_today":0})"},
      {"invalid json", "t", {200, "application/json", "{oops"}, "invalid JSON*", ""},
      {"wrong type", "t", {500, "application/json", R"({"uptime":"x"})"}, "json: field \"uptime\"*", ""},
      {"not json", "t", {200, "text/plain", "maintenance"}, "maintenance", ""},
      {"not json empty", "t", {502, "text/html", ""}, "", ""},
  };
  auto dash = Make(srv.url() + "/dashboard");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the row with no recorded requests, so the count checked at its end belongs to this
    // row alone.
    srv.Clear();
    srv.Set(c.answer);
    token_->value = c.token;
    auto res = dash->Earnings();
    // Two empty expectations still mean an error: the 502 row with an empty body must fail with an
    // empty text. Testing want_error alone would take that row for a success.
    if (!c.want_error.empty() || c.want_record.empty()) {
      ASSERT_FALSE(res.has_value());
      // A trailing "*" is cut off and the rest compared as a prefix: "invalid JSON*" accepts any
      // message that starts with "invalid JSON".
      if (c.want_error.ends_with('*')) {
        EXPECT_TRUE(res.error().message().starts_with(c.want_error.substr(0, c.want_error.size() - 1)))
            << res.error().message();
      } else {
        EXPECT_EQ(res.error().message(), c.want_error);
      }
    } else {
      ASSERT_TRUE(res.has_value()) << res.error().message();
      EXPECT_EQ(base::JsonMarshal(ToJson(*res)), c.want_record);
    }
    // An empty token must stop the call before it reaches the server; every other row sends
    // exactly one request, so nothing is retried.
    EXPECT_EQ(srv.seen().size(), c.token.empty() ? 0u : 1u);
  }
  // The table compares only the text; this checks that the error equals ErrTokenEmpty itself,
  // which callers can test for.
  token_->value = "";
  auto err = dash->Earnings();
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error(), ErrTokenEmpty());
}

TEST_F(DashboardTest, TransportErrorsAndContext) {
  token_->value = "t";
  const std::string closed = apiclients::testing::ClosedUrl();
  auto dash = Make(closed + "/dashboard");
  auto res = dash->Earnings();
  // With no answer to report, the error names the method and the full address requested.
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(res.error().message().starts_with("GET \"" + closed + "/dashboard/earnings\": "))
      << res.error().message();

  CannedServer srv;
  auto live = Make(srv.url());
  // The context is cancelled before the call, so the error must match ErrCanceled and the server
  // must see nothing.
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  live->SetContext(ctx);
  cancel();
  auto cancelled = live->Earnings();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().Is(base::Context::ErrCanceled()));
  EXPECT_TRUE(srv.seen().empty());
}

TEST_F(DashboardTest, DashboardLinkNeedsNoTokenAndBadUrlFailsConstruction) {
  // Nothing has to listen at this address, because the link is the stored text and no request is
  // made.
  auto dash = Make("http://127.0.0.1:1/dashboard");
  EXPECT_EQ(dash->DashboardLink(), "http://web.example.test");
  // Without SetContext a component works under the background context, which is never cancelled.
  EXPECT_TRUE(dash->GetContext().IsBackground());

  // Construction does not parse the address; the first call reports it.
  token_->value = "t";
  // The inner value() needs construction to succeed, so the error comes from Earnings. Its text
  // shows "::bad/" because a slash is added to the server address before parsing.
  auto bad = Dashboard::New("::bad", "w", token_).value()->Earnings();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "parse \"::bad/\": missing protocol scheme");
}

}  // namespace
}  // namespace velmo::dashboard
