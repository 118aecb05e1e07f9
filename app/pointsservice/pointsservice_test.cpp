/*
 * Drives the daily reward operations against a canned HTTP server and checks both the requests
 * sent and the results returned. A test sets the answer, calls the service and then reads the
 * result or the recorded requests. The failure table runs the same answers through both
 * operations, since they report errors differently. Transport failures use a closed address and a
 * raw server that stops in the middle of a body.
 */
#include "app/pointsservice/pointsservice.h"

#include <gtest/gtest.h>

#include "app/apiclients/testing/canned_server.h"
#include "app/config/config.h"
#include "app/testing/fixed_token.h"
#include "app/testing/user_agent.h"
#include "base/http/http.h"
#include "base/http/testing/test_server.h"

namespace velmo::pointsservice {
namespace {

using apiclients::testing::CannedServer;

using FixedToken = velmo::testing::FixedToken<Token>;

// The fixture and the service share token_, so a test can change the token after the service is
// built and the next call uses the new value.
class PointsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Needed before the first operation, because the service reads config::UserAgent() on each
    // call.
    config::InitUserAgent();
    token_->value = "tok-2";
    // The base URL carries a path, which lets the tests check that the operation paths are
    // appended to it rather than replacing it.
    svc_ = PointsService::New(srv_.url() + "/pointsservice", token_).value();
  }
  CannedServer srv_;
  std::shared_ptr<FixedToken> token_ = std::make_shared<FixedToken>();
  std::unique_ptr<PointsService> svc_;
};

TEST_F(PointsServiceTest, RequestsCarryHeadersAndOnlyTheClaimHasABody) {
  srv_.Set({200, "application/json", R"({"status":"not_claimed","streak_day":3,"week":12})"});
  auto status = svc_->StatusDailyReward();
  ASSERT_TRUE(status.has_value()) << status.error().message();
  // Converting the record back to JSON compares all its fields in one step and shows that nothing
  // was added.
  EXPECT_EQ(base::JsonMarshal(ToJson(*status)), R"({"status":"not_claimed","streak_day":3,"week":12})");

  srv_.Set({200, "application/json",
            R"({"boost_duration_in_seconds":3600,"special_reward":true,"streak_day":7,"week":12})"});
  auto claim = svc_->ClaimDailyReward();
  ASSERT_TRUE(claim.has_value()) << claim.error().message();
  // The answer has no points field: it must stay unset rather than become 0, and be left out again
  // when the record is written as JSON below.
  EXPECT_EQ(claim->PointsRewarded, std::nullopt);
  EXPECT_EQ(base::JsonMarshal(ToJson(*claim)),
            R"({"boost_duration_in_seconds":3600,"special_reward":true,"streak_day":7,"week":12})");

  auto seen = srv_.seen();
  // One request per operation, in call order. This must be an ASSERT because the lines below index
  // both entries.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/pointsservice/daily_reward/status");
  // The status request has no body and so must not declare a content type.
  EXPECT_FALSE(seen[0].has_header("Content-Type"));
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].target, "/pointsservice/rewards/claim");
  EXPECT_EQ(seen[1].get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].body, R"({"reward_type":"daily"})");
  for (const auto& req : seen) {
    EXPECT_EQ(req.get_header_value("Authorization"), "Bearer tok-2");
    EXPECT_EQ(req.get_header_value("User-Agent"), velmo::testing::kUserAgent);
  }
}

// Each row answers both operations the same way.
TEST_F(PointsServiceTest, FailureTable) {
  // The expectations differ where the operations do. A 401 with {"msg":"token expired"} gives the
  // whole body for the status but the bare message for the claim. With {"msg":5} the status
  // reports the decoding error, while the claim falls back to "unexpected error: " and the body.
  struct Case {
    std::string name;
    CannedServer::Answer answer;
    std::string status_result;  // "ok" for a record, otherwise the error text ("*" ends a prefix)
    std::string claim_result;
  } cases[] = {
      {"200 record", {200, "application/json", R"({"status":"claimed","streak_day":2,"week":1})"}, "ok", "ok"},
      {"200 without json type", {200, "text/plain", R"({"streak_day":2})"}, R"({"streak_day":2})", "ok"},
      {"200 not a record",
       {200, "application/json", R"({"streak_day":"two"})"},
       "json: field \"streak_day\"*",
       "json: field \"streak_day\"*"},
      {"200 malformed", {200, "application/json", "{"}, "invalid JSON*", "invalid JSON*"},
      {"401 json error",
       {401, "application/json", R"({"msg":"token expired"})"},
       R"({"msg":"token expired"})",
       "token expired"},
      {"500 json error", {500, "application/json", R"({"msg":"db down"})"}, R"({"msg":"db down"})", "db down"},
      {"400 json error",
       {400, "application/json", R"({"msg":"reward not available"})"},
       R"({"msg":"reward not available"})",
       "reward not available"},
      {"400 empty msg", {400, "application/json", R"({"msg":""})"}, R"({"msg":""})", R"(unexpected error: {"msg":""})"},
      {"503 html", {503, "text/html", "<h1>down</h1>"}, "<h1>down</h1>", "unexpected error: <h1>down</h1>"},
      {"500 msg wrong type",
       {500, "application/json", R"({"msg":5})"},
       "json: field \"msg\"*",
       R"(unexpected error: {"msg":5})"},
      {"502 empty", {502, "text/plain", ""}, "", "unexpected error: "},
  };
  // A generic lambda, since the two operations return different result types. It returns nothing,
  // as ASSERT_FALSE requires, and a failed assertion leaves only the lambda, so the remaining rows
  // still run.
  auto check = [](const auto& res, const std::string& want) {
    if (want == "ok") {
      EXPECT_TRUE(res.has_value()) << res.error().message();
      return;
    }
    ASSERT_FALSE(res.has_value());
    if (want.ends_with('*')) {
      // The star is cut off before comparing: "invalid JSON*" accepts any text starting with
      // "invalid JSON", which leaves the parser's details open.
      EXPECT_TRUE(res.error().message().starts_with(want.substr(0, want.size() - 1))) << res.error().message();
    } else {
      EXPECT_EQ(res.error().message(), want);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer is set once per row and has to serve both calls that follow.
    srv_.Set(c.answer);
    check(svc_->StatusDailyReward(), c.status_result);
    check(svc_->ClaimDailyReward(), c.claim_result);
  }
}

TEST_F(PointsServiceTest, EmptyTokenAndTransportErrors) {
  token_->value = "";
  for (auto res : {svc_->StatusDailyReward().error(), svc_->ClaimDailyReward().error()}) {
    // The error comes back unwrapped, so it equals the shared value and its text has no prefix.
    EXPECT_EQ(res, ErrTokenEmpty());
    EXPECT_EQ(res.message(), "token is empty");
    // One error value for every account component, so a caller can test for it without knowing which one failed.
    EXPECT_TRUE(res.Is(apiclients::ErrTokenEmpty()));
  }
  // The token is checked before sending, so the server saw neither operation.
  EXPECT_TRUE(srv_.seen().empty());

  // A non-empty token is needed to get past that check and reach the network.
  token_->value = "t";
  const std::string closed = apiclients::testing::ClosedUrl();
  auto svc = PointsService::New(closed + "/pointsservice", token_).value();
  auto status = svc->StatusDailyReward();
  ASSERT_FALSE(status.has_value());
  // The status error starts with the method and full URL, with no prefix from the service.
  EXPECT_TRUE(status.error().message().starts_with("GET \"" + closed + "/pointsservice/daily_reward/status\": "));
  auto claim = svc->ClaimDailyReward();
  ASSERT_FALSE(claim.has_value());
  // The claim looks the same here: a failed connection is not a body read failure, so "read
  // response body" is not added.
  EXPECT_TRUE(claim.error().message().starts_with("POST \"" + closed + "/pointsservice/rewards/claim\": "));
}

// A body cut short is a failure to read it for the claim, and a reading error returned as it is for the status.
TEST_F(PointsServiceTest, BodyCutShort) {
  // Announces 100 bytes but sends 11, so the status line arrives intact and the failure comes
  // while reading the body.
  base::http::testing::RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"success\":");
  auto svc = PointsService::New(server.url() + "/pointsservice", token_).value();
  auto claim = svc->ClaimDailyReward();
  ASSERT_FALSE(claim.has_value());
  EXPECT_TRUE(claim.error().message().starts_with("read response body: POST \"" + server.url() +
                                                  "/pointsservice/rewards/claim\": "))
      << claim.error().message();
  // The added label must not hide the cause, which callers can still test for.
  EXPECT_TRUE(claim.error().Is(base::http::ErrBodyRead()));
  auto status = svc->StatusDailyReward();
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().message().starts_with("GET \"" + server.url() + "/pointsservice/daily_reward/status\": "))
      << status.error().message();
}

}  // namespace
}  // namespace velmo::pointsservice
