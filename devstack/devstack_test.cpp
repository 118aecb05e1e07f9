// The development stack as a program, and the client's components against it.
#include <gtest/gtest.h>

#include <set>

#include "app/config/config.h"
#include "app/dashboard/dashboard.h"
#include "app/pointsservice/pointsservice.h"
#include "app/referral/referral.h"
#include "app/testing/fixed_token.h"
#include "base/http/http.h"
#include "base/testing/subprocess.h"
#include "devstack/testing/devstack_process.h"

namespace velmo::devstack {
namespace {

using base::Json;
using testing::DevstackProcess;

// What came back from one request, in a form the tests can compare directly. A status of -1 means
// that no response arrived.
struct Answer {
  int status = 0;
  std::string content_type;
  Json json;  // null when the body is not JSON
  std::string body;
};

// Sends one request with a deadline of 30 seconds. An empty body sends no Content-Type and an
// empty token sends no Authorization header, which is how the tests make calls without a sign-in.
Answer Call(const std::string& method,
            const std::string& url,
            const std::string& body = {},
            const std::string& token = {}) {
  base::http::Request req;
  req.method = method;
  req.url = url;
  req.body = body;
  if (!body.empty())
    req.header.Set("Content-Type", "application/json");
  if (!token.empty())
    req.header.Set("Authorization", "Bearer " + token);
  auto [ctx, cancel] = base::Context::Background().WithTimeout(std::chrono::seconds(30));
  auto res = base::http::DefaultClient().Do(ctx, req);
  cancel();
  // The transport error goes into the body, so a failed status check that prints the body also
  // shows the cause.
  if (!res)
    return Answer{-1, "", nullptr, res.error().message()};
  auto j = base::JsonParse(res->body);
  return Answer{res->status_code, res->header.Get("Content-Type"), j ? *j : Json(nullptr), res->body};
}

using FixedToken = velmo::testing::FixedToken<apiclients::Token>;

// Each test gets a new fixture and with it a new stack, so users, faults and settings do not carry
// over from one test to the next.
class DevstackTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on a running
  // stack.
  void SetUp() override {
    config::InitUserAgent();
    ASSERT_TRUE(stack_.ok()) << stack_.error();
  }
  // Creates the user through the admin API and returns its token. The name goes into the JSON
  // without escaping, so it must not hold quotes or backslashes.
  std::string Mint(const std::string& user) {
    auto a = Call("POST", stack_.url("admin") + "/admin/users", R"({"user":")" + user + R"(","password":"pw"})");
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json.value("token", "");
  }
  // Reports to the node service as the token's user. An empty body leaves the number of seconds to
  // the server.
  Answer Heartbeat(const std::string& token, const std::string& body = {}) {
    return Call("POST", stack_.url("node") + "/heartbeat", body, token);
  }

  DevstackProcess stack_;
};

TEST_F(DevstackTest, ListensOnSixPortsAndAnswersUnknownRoutesWithGenericError) {
  std::set<int> ports;
  for (const char* s : {"identity", "account", "webapp", "release", "node", "admin"})
    ports.insert(stack_.port(s));
  // The set drops duplicates, so a size of six proves that no two services share a port.
  EXPECT_EQ(ports.size(), 6u);
  EXPECT_FALSE(ports.contains(0));
  EXPECT_NE(stack_.Output().find("velmo-devstack ready\n"), std::string::npos) << stack_.Output();

  auto page = Call("GET", stack_.url("webapp") + "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<h1>Velmo dashboard</h1>"), std::string::npos);

  // A known path with the wrong method is also a 404, as the DELETE case shows. The two POST cases
  // send no body and are refused for what is missing.
  struct Case {
    std::string method, url;
    int status;
  } cases[] = {
      {"GET", stack_.url("release") + "/desktopapp/manifest.json", 404},
      {"GET", stack_.url("account") + "/dashboard/nothing", 404},
      {"DELETE", stack_.url("account") + "/dashboard/earnings", 404},
      {"POST", stack_.url("admin") + "/admin/users", 400},  // no user
      {"POST", stack_.url("admin") + "/admin/faults", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.url);
    auto a = Call(c.method, c.url);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.content_type, "application/json");
    // Whatever the cause, an error is a JSON object with a non-empty msg string.
    EXPECT_TRUE(a.json.is_object() && a.json["msg"].is_string() && !a.json["msg"].get<std::string>().empty()) << a.body;
  }
}

TEST_F(DevstackTest, MintedTokensAreKnownToTheIdentityServer) {
  const std::string token = Mint("ann");
  ASSERT_FALSE(token.empty());
  auto info = Call("GET", stack_.url("identity") + "/oauth2/userinfo", {}, token);
  EXPECT_EQ(info.status, 200);
  // Mint sends no email, so this address is one the server made from the user name.
  EXPECT_EQ(info.json, (Json{{"user", "ann"}, {"email", "ann@velmo.test"}}));

  // An unknown token and a missing one get the same answer.
  EXPECT_EQ(Call("GET", stack_.url("identity") + "/oauth2/userinfo", {}, "nope").status, 401);
  EXPECT_EQ(Call("GET", stack_.url("identity") + "/oauth2/userinfo").status, 401);

  // A reset forgets every minted token.
  EXPECT_EQ(Call("POST", stack_.url("admin") + "/admin/reset").status, 200);
  EXPECT_EQ(Call("GET", stack_.url("identity") + "/oauth2/userinfo", {}, token).status, 401);
  // The test never creates demo, so this user has to be present after a reset without anyone
  // minting it.
  EXPECT_EQ(Call("GET", stack_.url("admin") + "/admin/users/demo").status, 200);
}

TEST_F(DevstackTest, HeartbeatsGrowEarningsSeenThroughTheDashboard) {
  auto token = std::make_shared<FixedToken>();
  // The clients get this shared token object, while direct calls pass its value by hand; both act
  // as the same user.
  token->value = Mint("bob");
  auto dash = dashboard::Dashboard::New(stack_.url("account") + "/dashboard", stack_.url("webapp"), token).value();
  auto before = dash->Earnings();
  ASSERT_TRUE(before.has_value()) << before.error().message();
  EXPECT_EQ(before->Uptime, 0);

  EXPECT_EQ(Heartbeat("unknown").status, 401);
  // Claims two minutes at once, so the test need not wait. The second heartbeat adds the real time
  // since this one, which is why the check below asks for at least 120 and not exactly 120.
  auto hb = Heartbeat(token->value, R"({"seconds":120})");
  ASSERT_EQ(hb.status, 200) << hb.body;
  ASSERT_EQ(Heartbeat(token->value).status, 200);  // no body: time since the last one

  auto after = dash->Earnings();
  ASSERT_TRUE(after.has_value()) << after.error().message();
  // Today's figures grow; the totals of the epoch's earlier days stay as they were.
  EXPECT_GE(after->UptimeToday, 120);
  EXPECT_EQ(after->Uptime, 0);
  EXPECT_GT(after->TodayEarnings, 0.f);
  EXPECT_FLOAT_EQ(after->EpochEarnings, 0.f);

  // While this setting is on, even a good heartbeat with a known token gets a 503.
  ASSERT_EQ(Call("POST", stack_.url("admin") + "/admin/settings", R"({"heartbeat_fail":true})").status, 200);
  EXPECT_EQ(Heartbeat(token->value).status, 503);
  // Has to be off again before the checks that follow, which expect a 200 and then a 400 for bad
  // input.
  ASSERT_EQ(Call("POST", stack_.url("admin") + "/admin/settings", R"({"heartbeat_fail":false})").status, 200);
  EXPECT_EQ(Heartbeat(token->value).status, 200);
  // Valid JSON with the wrong type is refused just like text that is not JSON.
  EXPECT_EQ(Heartbeat(token->value, R"({"seconds":"many"})").status, 400);
  EXPECT_EQ(Heartbeat(token->value, "{broken").status, 400);
}

TEST_F(DevstackTest, DailyRewardUnlocksWithConnectionTimeAndClaimsOncePerDay) {
  auto token = std::make_shared<FixedToken>();
  token->value = Mint("cat");
  auto points = pointsservice::PointsService::New(stack_.url("account") + "/pointsservice", token).value();
  // Fixes the threshold at 300 seconds, so the test does not depend on the default. The refusal
  // message below quotes the same number.
  ASSERT_EQ(Call("POST", stack_.url("admin") + "/admin/settings", R"({"reward_unlock_seconds":300})").status, 200);

  auto locked = points->StatusDailyReward();
  ASSERT_TRUE(locked.has_value()) << locked.error().message();
  EXPECT_EQ(locked->Status, "locked");
  // The streak already stands at day 1 before anything is claimed.
  EXPECT_EQ(locked->StreakDay, 1);
  EXPECT_GE(locked->Week, 1);
  EXPECT_LE(locked->Week, 52);
  auto refused = points->ClaimDailyReward();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "daily reward is locked: keep your node connected for 300 seconds today");

  // Reports exactly the threshold, so this also shows that reaching 300 seconds is enough.
  ASSERT_EQ(Heartbeat(token->value, R"({"seconds":300})").status, 200);
  EXPECT_EQ(points->StatusDailyReward()->Status, "not_claimed");
  auto claim = points->ClaimDailyReward();
  ASSERT_TRUE(claim.has_value()) << claim.error().message();
  ASSERT_TRUE(claim->PointsRewarded.has_value());
  // The amount is not fixed: any value from 300 to 800, both included, passes.
  EXPECT_GE(*claim->PointsRewarded, 300);
  EXPECT_LE(*claim->PointsRewarded, 800);
  EXPECT_FALSE(claim->BoostDurationInSeconds.has_value());
  EXPECT_FALSE(claim->SpecialReward);
  EXPECT_EQ(claim->StreakDay, 1);

  // The second claim must fail and leave the status at claimed.
  auto again = points->ClaimDailyReward();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "daily reward already claimed today");
  EXPECT_EQ(points->StatusDailyReward()->Status, "claimed");

  // Sent directly instead of through the client, to give a reward type that the service must
  // refuse.
  auto bad = Call("POST", stack_.url("account") + "/pointsservice/rewards/claim", R"({"reward_type":5})", token->value);
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.json.contains("msg"));
}

TEST_F(DevstackTest, ReferralLinkCarriesTheUsersCode) {
  auto token = std::make_shared<FixedToken>();
  token->value = Mint("dan");
  auto user = Call("GET", stack_.url("admin") + "/admin/users/dan");
  // The expected code is read through the admin API, apart from the referral client under test.
  const std::string code = user.json.value("referral_code", "");
  ASSERT_EQ(code.size(), 8u) << user.body;
  // The last argument becomes the front of the link, as the next check shows.
  auto ref =
      referral::Referral::New(stack_.url("account") + "/referralservice", token, "http://id.example.test").value();
  EXPECT_EQ(ref->ReferralLink().value(), "http://id.example.test/registration?referral_code=" + code);

  const std::string base = stack_.url("account") + "/referralservice";
  EXPECT_EQ(Call("GET", base + "/public/account/validate/" + code, {}, token->value).status, 200);
  EXPECT_EQ(Call("GET", base + "/public/account/validate/NOSUCHCODE", {}, token->value).status, 404);
  // Registers eve with dan's code, which is what puts her in dan's list of referrals below.
  EXPECT_EQ(Call("POST", base + "/account/create", R"({"id":"eve","email":"e@x","referral_code":")" + code + "\"}",
                 token->value)
                .status,
            200);
  // The expected value is {"referrals":["eve"]}; the inner braces make a list with one entry.
  EXPECT_EQ(Call("GET", base + "/referrals?user_id=dan", {}, token->value).json, (Json{{"referrals", {"eve"}}}));
  // Leaving out user_id is an error; the server does not fall back to the caller.
  EXPECT_EQ(Call("GET", base + "/referrals", {}, token->value).status, 400);
}

TEST_F(DevstackTest, ForcedAnswersAndDelays) {
  auto token = std::make_shared<FixedToken>();
  token->value = Mint("fay");
  auto dash = dashboard::Dashboard::New(stack_.url("account") + "/dashboard", "", token).value();
  const std::string faults = stack_.url("admin") + "/admin/faults";

  // A fault for one method and path, with times set to 1: the first call gets it and the second
  // reaches the real route.
  ASSERT_EQ(Call("POST", faults,
                 R"({"service":"account","method":"GET","path":"/dashboard/earnings","status":404,)"
                 R"("body":"{\"msg\":\"no data\"}","times":1})")
                .status,
            200);
  auto forced = dash->Earnings();
  ASSERT_FALSE(forced.has_value());
  // The dashboard client gives the raw response body as its error text, not just the msg inside
  // it.
  EXPECT_EQ(forced.error().message(), R"({"msg":"no data"})");
  EXPECT_TRUE(dash->Earnings().has_value());  // used up

  ASSERT_EQ(
      Call("POST", faults, R"({"service":"account","status":502,"content_type":"text/plain","body":"bad gw"})").status,
      200);
  // This fault has no path and no times, so it hits call after call until it is deleted.
  for (int i = 0; i < 2; ++i) {
    auto res = dash->Earnings();
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().message(), "bad gw");
  }
  ASSERT_EQ(Call("DELETE", faults).status, 200);
  EXPECT_TRUE(dash->Earnings().has_value());

  // A delay longer than the caller's deadline.
  ASSERT_EQ(Call("POST", faults, R"({"service":"identity","delay_ms":3000,"times":1})").status, 200);
  // Built by hand because Call has a fixed deadline of 30 seconds. Here the caller gives up after
  // 200 ms, well before the delay of 3000 ms is over.
  base::http::Request req;
  req.url = stack_.url("identity") + "/oauth2/userinfo";
  auto [ctx, cancel] = base::Context::Background().WithTimeout(std::chrono::milliseconds(200));
  auto res = base::http::DefaultClient().Do(ctx, req);
  cancel();
  ASSERT_FALSE(res.has_value());
  // The error must be recognisable as a passed deadline, not just as some failed request.
  EXPECT_TRUE(res.error().Is(base::Context::ErrDeadlineExceeded()));

  auto bad = Call("POST", faults, R"({"service":"mail","status":500})");
  EXPECT_EQ(bad.status, 400);
  // The admin service is not in this list, so a forced fault cannot be set on the API that removes
  // faults.
  EXPECT_EQ(bad.json["msg"], "service must be one of identity, account, webapp, release, node");
}

// Uses no fixture, as the program should end by itself on bad options. A bad value gets a message
// of its own and an unknown option gets the usage text, both on the error stream.
TEST(DevstackCommandLineTest, BadOptionsEndWithStatusTwo) {
  auto run = base::testing::RunProcess({DevstackProcess::Path(), "--port-base", "x"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("--port-base needs a number"), std::string::npos) << run.err;
  auto unknown = base::testing::RunProcess({DevstackProcess::Path(), "--nope"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("Usage: velmo-devstack"), std::string::npos);
}

}  // namespace
}  // namespace velmo::devstack
