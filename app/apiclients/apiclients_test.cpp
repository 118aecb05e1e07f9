// The client frame against a loopback server that answers with whatever the test sets.
#include <gtest/gtest.h>

#include "app/apiclients/dashboardapi/dashboardapi.h"
#include "app/apiclients/pointsservice_api/pointsservice_api.h"
#include "app/apiclients/referral_api/referral_api.h"
#include "app/apiclients/testing/canned_server.h"

namespace velmo::apiclients {
namespace {

using base::Context;

using testing::CannedServer;

// Checks how base URLs and operation paths combine: `InitClient` adds a missing final slash, and
// `BuildRequest` then resolves each operation path beneath the base path instead of at the host
// root.
TEST(ClientFrameTest, ServerGetsTrailingSlashAndKeepsItsPath) {
  struct Case {
    std::string server, want;
  } cases[] = {{"", "/"}, {"http://h/dashboard", "http://h/dashboard/"}, {"http://h/x/", "http://h/x/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    // `value()` is read without a check because these servers pass through `InitClient` unparsed;
    // a base URL is first parsed when a request is built or when `WithBaseURL` sets it.
    EXPECT_EQ(dashboardapi::NewClient(c.server).value()->Server, c.want);
  }

  CannedServer srv;
  // The base goes in as `/dashboard` and becomes `/dashboard/`, so `./earnings` resolves to
  // `/dashboard/earnings`; without the added slash the last segment would be replaced, giving
  // `/earnings`.
  auto dash = dashboardapi::NewClientWithResponses(srv.url() + "/dashboard").value();
  ASSERT_TRUE(dash->GetEarningsWithResponse(Context::Background()).has_value());
  auto points = pointsservice_api::NewClientWithResponses(srv.url() + "/pointsservice").value();
  ASSERT_TRUE(points->GetDailyRewardStatusWithResponse(Context::Background()).has_value());
  auto referral = referralservice::NewClientWithResponses(srv.url() + "/referralservice/").value();
  // The code is one path segment, so its `/`, space and `?` must arrive escaped; a raw `?` would
  // start the query and a raw `/` would split the segment.
  ASSERT_TRUE(referral->GetPublicAccountValidateReferralCode(Context::Background(), "a/b c?").has_value());
  // In a query value a space becomes `+`, not `%20` as in the path, and `&` becomes `%26` so that
  // it can't begin another field.
  ASSERT_TRUE(referral->GetReferrals(Context::Background(), {.UserId = "u 1&x"}).has_value());

  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].target, "/dashboard/earnings");
  EXPECT_EQ(seen[1].target, "/pointsservice/daily_reward/status");
  EXPECT_EQ(seen[2].target, "/referralservice/public/account/validate/a%2Fb%20c%3F");
  EXPECT_EQ(seen[3].target, "/referralservice/referrals?user_id=u+1%26x");

  // The request builder is called directly, so no client is made and nothing is sent: the parse
  // error of the server text comes back from `BuildRequest`.
  auto bad = dashboardapi::NewGetEarningsRequest("http://h:port/");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "parse \"http://h:port/\": invalid port \":port\" after host");
}

// `BuildRequest` sets Content-Type and the body together, and only when it gets a content type, so
// a GET without a body must show no such header.
TEST(ClientFrameTest, OnlyBodyOperationsCarryContentType) {
  CannedServer srv;
  auto points = pointsservice_api::NewClient(srv.url() + "/pointsservice").value();
  ASSERT_TRUE(points->PostRewardsClaim(Context::Background(), {.RewardType = "daily"}).has_value());
  ASSERT_TRUE(points->GetTasks(Context::Background()).has_value());
  auto referral = referralservice::NewClient(srv.url()).value();
  ASSERT_TRUE(referral->PostAccountCreateWithBody(Context::Background(), "text/plain", "raw").has_value());

  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/pointsservice/rewards/claim");
  EXPECT_EQ(seen[0].get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].body, R"({"reward_type":"daily"})");
  EXPECT_FALSE(seen[1].has_header("Content-Type"));
  EXPECT_EQ(seen[2].get_header_value("Content-Type"), "text/plain");
  EXPECT_EQ(seen[2].body, "raw");
}

// Covers the path through `Send`: client-wide editors first, per-call editors next, then the
// sender, with the first error ending the call.
TEST(ClientFrameTest, EditorsRunInOrderAndCanStopTheRequest) {
  CannedServer srv;
  std::vector<std::string> order;
  // `order` is captured by reference and must outlive the client that keeps this editor; `name` is
  // copied into each one.
  auto tag = [&](std::string name) -> RequestEditorFn {
    return [&order, name](const Context&, base::http::Request& req) {
      order.push_back(name);
      req.header.Set("X-Last", name);
      return base::Ok();
    };
  };
  ClientOption opts[] = {WithRequestEditorFn(tag("client"))};
  auto dash = dashboardapi::NewClient(srv.url(), opts).value();
  RequestEditorFn per_call[] = {tag("call"), BearerAndUserAgent("tok", "Velmo dapp linux 2.17.0")};
  ASSERT_TRUE(dash->GetEarnings(Context::Background(), per_call).has_value());
  EXPECT_EQ(order, (std::vector<std::string>{"client", "call"}));
  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].get_header_value("X-Last"), "call");
  EXPECT_EQ(seen[0].get_header_value("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].get_header_value("User-Agent"), "Velmo dapp linux 2.17.0");

  RequestEditorFn failing[] = {
      [](const Context&, base::http::Request&) -> base::Status { return base::Fail("editor says no"); }};
  // The client-wide editor still runs before the per-call one fails; the error returns from `Send`
  // ahead of the sender, so the server's count stays at 1.
  auto res = dash->GetEarnings(Context::Background(), failing);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message(), "editor says no");
  EXPECT_EQ(srv.seen().size(), 1u);

  // `WithBaseURL` parses its text while the client is being built, so a bad URL fails construction
  // instead of the first request.
  ClientOption bad_opts[] = {WithBaseURL("::")};
  auto bad = dashboardapi::NewClientWithResponses("http://h", bad_opts);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "parse \"::\": missing protocol scheme");
}

// Which typed field an answer fills, per operation, status and content type.
TEST(ClientFrameTest, StatusAndContentTypeChooseTheField) {
  CannedServer srv;
  auto dash = dashboardapi::NewClientWithResponses(srv.url()).value();
  auto points = pointsservice_api::NewClientWithResponses(srv.url()).value();
  auto referral = referralservice::NewClientWithResponses(srv.url()).value();
  const Context ctx;

  // Rows follow the matching rules of `ParseResponse`. For earnings, 404 has its own field and 401
  // falls to the default; for status, 400 matches no declared answer and fills nothing.
  // `application/problem+json; charset=utf-8` counts as JSON because it contains `json`, while
  // `Application/JSON` doesn't, as the search is case-sensitive.
  struct Case {
    std::string op;
    CannedServer::Answer answer;
    std::string want;  // the field set, "" for none
  } cases[] = {
      {"earnings", {200, "application/json", R"({"uptime":5})"}, "JSONDefault"},
      {"earnings", {404, "application/json", R"({"msg":"no data"})"}, "JSON404"},
      {"earnings", {401, "application/json", R"({"msg":"no"})"}, "JSONDefault"},
      {"earnings", {200, "text/plain", R"({"uptime":5})"}, ""},
      {"earnings", {200, "application/problem+json; charset=utf-8", "{}"}, "JSONDefault"},
      {"earnings", {200, "Application/JSON", "{}"}, ""},
      {"status", {200, "application/json", R"({"status":"claimed"})"}, "JSON200"},
      {"status", {401, "application/json", R"({"msg":"a"})"}, "JSON401"},
      {"status", {500, "application/json", R"({"msg":"b"})"}, "JSON500"},
      {"status", {400, "application/json", R"({"msg":"c"})"}, ""},
      {"status", {401, "text/html", R"({"msg":"a"})"}, ""},
      {"claim", {200, "application/json", R"({"streak_day":2})"}, "JSON200"},
      {"claim", {400, "application/json", R"({"msg":"not available"})"}, ""},
      {"referral", {401, "application/json", R"({"msg":"x"})"}, "JSON401"},
      {"referral", {500, "application/json", R"({"referral_link":"abc"})"}, "JSONDefault"},
      {"validate", {404, "application/json", R"({"msg":"unknown code"})"}, "JSON404"},
      {"validate", {200, "application/json", R"({})"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " " + std::to_string(c.answer.status) + " " + c.answer.content_type);
    srv.Set(c.answer);
    std::vector<std::string> set;
    std::string body, status;
    int code = 0;
    // Gathers the names of the filled fields in a list, so that a second field filled by mistake
    // also fails the comparison below.
    auto note = [&](bool has, const char* name) {
      if (has)
        set.push_back(name);
    };
    if (c.op == "earnings") {
      auto r = dash->GetEarningsWithResponse(ctx).value();
      note(r.JSON404.has_value(), "JSON404");
      note(r.JSONDefault.has_value(), "JSONDefault");
      body = r.Body, status = r.Status(), code = r.StatusCode();
    } else if (c.op == "status") {
      auto r = points->GetDailyRewardStatusWithResponse(ctx).value();
      note(r.JSON200.has_value(), "JSON200");
      note(r.JSON401.has_value(), "JSON401");
      note(r.JSON500.has_value(), "JSON500");
      body = r.Body, status = r.Status(), code = r.StatusCode();
    } else if (c.op == "claim") {
      auto r = points->PostRewardsClaimWithResponse(ctx, {.RewardType = "daily"}).value();
      note(r.JSON200.has_value(), "JSON200");
      body = r.Body, status = r.Status(), code = r.StatusCode();
    } else if (c.op == "referral") {
      auto r = referral->GetPublicAccountReferralInfoWithResponse(ctx).value();
      note(r.JSON401.has_value(), "JSON401");
      note(r.JSONDefault.has_value(), "JSONDefault");
      body = r.Body, status = r.Status(), code = r.StatusCode();
    } else {
      auto r = referral->GetPublicAccountValidateReferralCodeWithResponse(ctx, "abc").value();
      note(r.JSON404.has_value(), "JSON404");
      body = r.Body, status = r.Status(), code = r.StatusCode();
    }
    EXPECT_EQ(set, c.want.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want});
    // The raw body, the code and the status text are kept even for rows that fill no typed field.
    EXPECT_EQ(body, c.answer.body);
    EXPECT_EQ(code, c.answer.status);
    EXPECT_TRUE(status.starts_with(std::to_string(c.answer.status) + " ")) << status;
  }
}

TEST(ClientFrameTest, DecodedRecordsAndDecodingErrors) {
  CannedServer srv;
  auto dash = dashboardapi::NewClientWithResponses(srv.url()).value();
  // The nested `extra` member is unknown to the record; decoding must skip it and still succeed.
  srv.Set({200, "application/json",
           R"({"bonus_earning":1.5,"epoch_earnings":2,"today_earnings":0.1,"uptime":3600,"uptime_today":60,)"
           R"("extra":{"deep":[1,{"x":null}]}})"});
  auto ok = dash->GetEarningsWithResponse(Context::Background());
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  ASSERT_TRUE(ok->JSONDefault.has_value());
  EXPECT_FLOAT_EQ(ok->JSONDefault->BonusEarning, 1.5f);
  EXPECT_FLOAT_EQ(ok->JSONDefault->TodayEarnings, 0.1f);
  EXPECT_EQ(ok->JSONDefault->Uptime, 3600);
  EXPECT_EQ(ok->JSONDefault->UptimeToday, 60);

  // Each body is sent with status 200 and a JSON content type, so decoding is reached and its
  // error fails the whole call. `uptime` takes whole numbers, so both `"long"` and `1.5` are
  // refused with the field's name in the message.
  struct Case {
    std::string body, error;
  } cases[] = {
      {R"({"uptime":"long"})", "json: field \"uptime\": "},
      {R"({"uptime":1.5})", "json: field \"uptime\": "},
      {R"([1,2])", ""},
      {R"({"uptime":1} trailing)", "invalid JSON"},
      {"", "invalid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    srv.Set({200, "application/json", c.body});
    auto res = dash->GetEarningsWithResponse(Context::Background());
    ASSERT_FALSE(res.has_value());
    EXPECT_TRUE(res.error().message().starts_with(c.error)) << res.error().message();
  }
}

// Transport failures happen inside `Do`, before there is a response to parse, so `TRY` hands them
// to the caller as they are.
TEST(ClientFrameTest, TransportErrorsPassThroughUnchanged) {
  int port;
  {
    // The server lives just for this block; its port number is kept, and the request goes out
    // after the server is gone.
    CannedServer gone;
    // The last colon is the one before the port; the first belongs to the scheme.
    port = std::stoi(gone.url().substr(gone.url().rfind(':') + 1));
  }
  auto dash = dashboardapi::NewClientWithResponses("http://127.0.0.1:" + std::to_string(port) + "/dashboard").value();
  auto res = dash->GetEarningsWithResponse(Context::Background());
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(
      res.error().message().starts_with("GET \"http://127.0.0.1:" + std::to_string(port) + "/dashboard/earnings\": "))
      << res.error().message();

  auto [ctx, cancel] = Context::Background().WithCancel();
  cancel();
  auto cancelled = dash->GetEarningsWithResponse(ctx);
  ASSERT_FALSE(cancelled.has_value());
  // Compared with `Is` rather than by text, so the cancellation must stay recognizable through
  // whatever the transport adds to it.
  EXPECT_TRUE(cancelled.error().Is(Context::ErrCanceled()));
}

}  // namespace
}  // namespace velmo::apiclients
