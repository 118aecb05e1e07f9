/*
 * Sends calls as a page would, in message text, through the dispatcher and the bindings into the
 * bridge, then checks the callback text that comes back. One fake stands behind the bridge and
 * logs each call, so a test can compare both the reply and the exact list of component calls.
 * Fixed answers serve the success cases, a map of planned errors the failure cases, and a gate
 * inside StartSDK the concurrent case. The logout test puts a real token store in place of the
 * fake token, so it can also look at the file on disk.
 */
#include "app/jsbridge/jsbridge.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "app/token/token.h"
#include "base/files.h"
#include "base/testing/subprocess.h"
#include "shell/dispatcher/dispatcher.h"
#include "shell/testing/recording_frontend.h"
#include "shell/testing/recording_logger.h"

namespace velmo::jsbridge {
namespace {

using base::Json;

// Every component at once: records each call ("sdk.StartSDK") and answers fixed values, or the error set for that
// call in `failures`.
class FakeComponents : public Token,
                       public Dashboard,
                       public Links,
                       public SDK,
                       public Referral,
                       public Auth,
                       public PointService,
                       public Tray,
                       public Autostart {
 public:
  // The comma operator runs Record first and then yields the value, so a getter can log and answer
  // in one return statement.
  bool IsAuthenticated() const override { return Record("token.IsAuthenticated"), true; }
  void Logout() override { Record("token.Logout"); }
  std::string DashboardLink() const override { return Record("dashboard.DashboardLink"), "http://127.0.0.1:9/app"; }
  base::Result<dashboardapi::Earnings> Earnings() override {
    // Answer logs the call and looks up a planned error; TRY leaves with that error, so the fixed
    // value below is returned only on success.
    TRY(Answer("dashboard.Earnings"));
    // The five values all differ, so two swapped fields would show up in the JSON that the table
    // test expects.
    return dashboardapi::Earnings{0, 12.5, 1.25, 90061, 59};
  }
  std::string AuthLink() override { return Record("links.AuthLink"), "http://127.0.0.1:9/auth?state=1"; }
  std::string LogoutURL() override { return Record("links.LogoutURL"), "http://127.0.0.1:9/logout"; }
  std::string RegisterLink() override { return Record("links.RegisterLink"), "http://127.0.0.1:9/register"; }
  bool IsSDKRunning() override { return Record("sdk.IsSDKRunning"), true; }
  bool StartSDK() override {
    // Must come before the lock below: Record takes mu_ itself, and locking a std::mutex twice on
    // one thread is undefined and usually hangs.
    Record("sdk.StartSDK");
    // Holds each call until `start_gate` calls are inside at once (or a generous bound passes).
    std::unique_lock lock(mu_);
    ++inside_;
    max_inside = std::max(max_inside, inside_);
    cv_.notify_all();
    // Waiting releases mu_, which lets the next caller in. With a gate of 2, the first call sets
    // max_inside to 1 and sleeps; the second sets it to 2 and wakes the first. The condition reads
    // max_inside and not inside_, because the first call to leave lowers inside_ to 1 and would
    // otherwise trap the other one until the time runs out.
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return max_inside >= start_gate; });
    --inside_;
    return true;
  }
  void StopSDK() override { Record("sdk.StopSDK"); }
  base::Result<std::string> ReferralLink() override {
    TRY(Answer("referral.ReferralLink"));
    return std::string("http://127.0.0.1:9/register?code=ABC");
  }
  void StartLocalServer() override {
    Record("auth.StartLocalServer");
    // The hook is optional, and calling an empty std::function throws. Record has released mu_ by
    // now, so the hook may use the fake's own methods.
    if (on_start_local_server)
      on_start_local_server();
  }
  base::Result<pointsapi::ClaimRewardResponse> ClaimDailyReward() override {
    TRY(Answer("points.ClaimDailyReward"));
    // The empty first field has no counterpart in the JSON the table test expects, so that test
    // also pins that an absent value is left out of the reply and not sent as null.
    return pointsapi::ClaimRewardResponse{std::nullopt, 500, false, 3, 2};
  }
  base::Result<pointsapi::DailyRewardStatus> StatusDailyReward() override {
    TRY(Answer("points.StatusDailyReward"));
    return pointsapi::DailyRewardStatus{"not_claimed", 3, 2};
  }
  void Hide() override { Record("tray.Hide"); }
  void Show() override { Record("tray.Show"); }
  void Toggle() override { Record("tray.Toggle"); }
  base::Status Disable() const override { return Answer("autostart.Disable"); }
  base::Status Enable() const override { return Answer("autostart.Enable"); }
  base::Result<bool> IsEnabled() const override {
    TRY(Answer("autostart.IsEnabled"));
    return true;
  }

  std::vector<std::string> Calls() const {
    // Hands out a copy made under the lock, so a test can compare it while other threads still
    // record.
    std::lock_guard lock(mu_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }

  // Keyed by the recorded call name, such as "autostart.Enable". Answer reads it without holding
  // mu_, so fill it before making calls, not while one runs.
  std::map<std::string, std::string> failures;
  std::function<void()> on_start_local_server;
  // With 1, a lone call opens the gate by its own entry and never waits.
  int start_gate = 1;
  int max_inside = 0;

 private:
  // Const because several of the component methods that record are const; the mutex and the list
  // are mutable for the same reason.
  void Record(const std::string& call) const {
    std::lock_guard lock(mu_);
    calls_.push_back(call);
  }
  base::Status Answer(const std::string& call) const {
    Record(call);
    if (auto it = failures.find(call); it != failures.end())
      return base::Fail(it->second);
    return base::Ok();
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  mutable std::vector<std::string> calls_;
  int inside_ = 0;
};

// The page's path to the bridge: the real binding registry and message dispatcher, fed "C" messages.
class JsBridgeTest : public ::testing::Test {
 protected:
  JsBridgeTest() { hub.AddFrontend(host); }

  virtual std::shared_ptr<Token> token() { return fake; }

  // Calls `method` as the page does and answers the callback message.
  Json Call(const std::string& method) {
    // Call("Hide") sends C{"name":"jsbridge.jsbridge.Hide","args":[],"callbackID":"cb-Hide"}. The
    // name is pasted in without escaping, so it must be a plain identifier.
    std::string message =
        R"(C{"name":"jsbridge.jsbridge.)" + method + R"(","args":[],"callbackID":"cb-)" + method + R"("})";
    frelo::dispatcher::Reply reply = dispatcher->ProcessMessage(message, host.get());
    EXPECT_FALSE(reply.error.has_value()) << reply.error->message();
    EXPECT_TRUE(reply.result.starts_with("c")) << reply.result;
    // EXPECT_TRUE notes a failure and carries on, and ASSERT_TRUE can't be used in a function that
    // returns a value, so this second check keeps text of the wrong form away from the parser.
    if (!reply.result.starts_with("c"))
      return nullptr;
    Json callback = Json::parse(reply.result.substr(1));
    // The request spells the key callbackID and the reply callbackid; the value must come back
    // unchanged for the page to match a reply to its call.
    EXPECT_EQ(callback["callbackid"], "cb-" + method);
    return callback;
  }

  // The bridge is built here and not in the constructor because token() is virtual: during base
  // construction the override in LogoutTest would not be chosen, and its store would not exist
  // yet.
  void SetUp() override {
    // The same object fills eight parameters, converting to a different interface for each; only
    // the token can be replaced by a derived fixture.
    bridge = std::make_shared<jsbridge>(token(), fake, fake, fake, fake, fake, fake, fake, fake);
    bindings = std::make_unique<frelo::binding::Bindings>(&log, std::vector{Bind(bridge)},
                                                          std::vector<frelo::binding::MethodIdentity>{});
    // Takes plain pointers to log, bindings and hub, so those must outlive it. It is the last
    // member declared and therefore the first destroyed. The lambda runs the function it is given
    // at once, on the calling thread.
    dispatcher = std::make_unique<frelo::dispatcher::Dispatcher>(&log, bindings.get(), &hub, base::Context(), nullptr,
                                                                 [](std::function<void()> fn) { fn(); });
  }

  std::shared_ptr<FakeComponents> fake = std::make_shared<FakeComponents>();
  std::shared_ptr<frelo::testing::RecordingLogger> out = std::make_shared<frelo::testing::RecordingLogger>();
  // Uses out above and is pointed to by hub below; members are initialised in declaration order,
  // so keep these three in this sequence.
  frelo::logger::ShellLogger log{out, frelo::logger::LogLevel::kTrace};
  frelo::events::Events hub{&log};
  std::shared_ptr<frelo::testing::RecordingFrontend> host = std::make_shared<frelo::testing::RecordingFrontend>();
  std::shared_ptr<jsbridge> bridge;
  std::unique_ptr<frelo::binding::Bindings> bindings;
  std::unique_ptr<frelo::dispatcher::Dispatcher> dispatcher;
};

// Key order aside, the two values are equal.
void ExpectSameJson(const Json& got, const Json& want) {
  // Going through text into plain nlohmann::json, which keeps object keys sorted, makes
  // {"a":1,"b":2} equal to {"b":2,"a":1}.
  EXPECT_EQ(nlohmann::json::parse(got.dump()), nlohmann::json::parse(want.dump())) << got.dump();
}

TEST_F(JsBridgeTest, EveryMethodReachesItsComponentAndAnswersThePage) {
  struct Case {
    std::string method;
    std::string component_call;
    Json result;
  };
  const std::vector<Case> cases = {
      {"AuthLink", "links.AuthLink", "http://127.0.0.1:9/auth?state=1"},
      {"ClaimDailyReward", "points.ClaimDailyReward",
       Json::parse(R"({"points_rewarded":500,"special_reward":false,"streak_day":3,"week":2})")},
      {"DashboardLink", "dashboard.DashboardLink", "http://127.0.0.1:9/app"},
      {"DisableAutoStart", "autostart.Disable", nullptr},
      {"EnableAutoStart", "autostart.Enable", nullptr},
      {"Earnings", "dashboard.Earnings",
       Json::parse(R"({"bonus_earning":0,"epoch_earnings":12.5,"today_earnings":1.25,"uptime":90061,
                       "uptime_today":59})")},
      {"Hide", "tray.Hide", nullptr},
      {"IsAuthenticated", "token.IsAuthenticated", true},
      {"IsAutoStartEnabled", "autostart.IsEnabled", true},
      {"IsSDKRunning", "sdk.IsSDKRunning", true},
      {"LogoutURL", "links.LogoutURL", "http://127.0.0.1:9/logout"},
      {"ReferralLink", "referral.ReferralLink", "http://127.0.0.1:9/register?code=ABC"},
      {"RegisterLink", "links.RegisterLink", "http://127.0.0.1:9/register"},
      {"Show", "tray.Show", nullptr},
      {"StartSDK", "sdk.StartSDK", true},
      {"StatusDailyReward", "points.StatusDailyReward",
       Json::parse(R"({"status":"not_claimed","streak_day":3,"week":2})")},
      {"StopSDK", "sdk.StopSDK", nullptr},
      {"Toggle", "tray.Toggle", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // The fake is shared by all rows, so the log is emptied to leave just this row's call for the
    // comparison below.
    fake->ClearCalls();
    Json callback = Call(c.method);
    ExpectSameJson(callback["result"], c.result);
    EXPECT_TRUE(callback["error"].is_null()) << callback.dump();
    // Compares the whole list, so an additional component call fails the row as surely as a
    // missing one.
    EXPECT_EQ(fake->Calls(), std::vector<std::string>{c.component_call});
  }
}

TEST_F(JsBridgeTest, ComponentErrorsRejectTheCallWithTheirText) {
  struct Case {
    std::string method;
    std::string component_call;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"Earnings", "dashboard.Earnings", "404 page not found"},
      {"ClaimDailyReward", "points.ClaimDailyReward", "reward already claimed"},
      {"StatusDailyReward", "points.StatusDailyReward", "unexpected error: <html>"},
      {"ReferralLink", "referral.ReferralLink", "token is empty"},
      {"DisableAutoStart", "autostart.Disable", "remove entry: permission denied"},
      {"EnableAutoStart", "autostart.Enable", "write entry: read-only file system"},
      {"IsAutoStartEnabled", "autostart.IsEnabled", "read entry: input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Assignment replaces the map, so the previous row's error is gone and one call alone is set
    // to fail.
    fake->failures = {{c.component_call, c.error}};
    Json callback = Call(c.method);
    EXPECT_EQ(callback["error"], c.error);
    EXPECT_TRUE(callback["result"].is_null()) << callback.dump();
  }
}

TEST_F(JsBridgeTest, StartSDKCalledTwiceAtOnceReachesTheNodeControllerTwice) {
  fake->start_gate = 2;
  // Each thread writes its own element and the test reads them after both joins, so no lock is
  // needed. Call isn't used here because it would give both requests the same callback ID.
  std::string replies[2];
  std::thread first([&] {
    replies[0] =
        dispatcher->ProcessMessage(R"(C{"name":"jsbridge.jsbridge.StartSDK","args":[],"callbackID":"a"})", host.get())
            .result;
  });
  std::thread second([&] {
    replies[1] =
        dispatcher->ProcessMessage(R"(C{"name":"jsbridge.jsbridge.StartSDK","args":[],"callbackID":"b"})", host.get())
            .result;
  });
  first.join();
  second.join();

  // Both calls were inside the controller at the same time: the bridge serialises nothing.
  EXPECT_EQ(fake->max_inside, 2);
  EXPECT_EQ(fake->Calls(), (std::vector<std::string>{"sdk.StartSDK", "sdk.StartSDK"}));
  // Compared as exact text, which also fixes the key order and the lack of spaces.
  EXPECT_EQ(replies[0], R"(c{"result":true,"error":null,"callbackid":"a"})");
  EXPECT_EQ(replies[1], R"(c{"result":true,"error":null,"callbackid":"b"})");
}

// Logout over the real token store in a temporary app folder.
class LogoutTest : public JsBridgeTest {
 protected:
  // Each call makes a new adapter, but all of them share store, so the test sees what the bridge
  // changes.
  std::shared_ptr<Token> token() override { return std::make_shared<TokenOf<token::Token>>(store); }

  base::testing::TempDir dir;
  // Needs dir's path, so it has to be declared after dir.
  std::shared_ptr<token::Token> store = std::make_shared<token::Token>(dir.path());
};

TEST_F(LogoutTest, ClearsTheStoreAndFileThenReopensTheSignInListener) {
  const std::string token_file = dir.path() + "/token";
  store->SetAndStoreToken("access-token-1");
  store->SetAuthenticated();
  // Proves that the file exists first; otherwise the later checks that it is gone could pass
  // without logout doing anything.
  ASSERT_TRUE(base::PathExists(token_file).value());
  ASSERT_EQ(Call("IsAuthenticated")["result"], true);

  // What the sign-in component sees when it is asked to listen again.
  bool file_gone_at_restart = false;
  // Starts with a value other than the expected empty text, so the test fails if the hook never
  // runs.
  std::string token_at_restart = "unset";
  fake->on_start_local_server = [&] {
    file_gone_at_restart = !base::PathExists(token_file).value();
    token_at_restart = store->GetToken();
  };

  Json callback = Call("Logout");
  EXPECT_TRUE(callback["result"].is_null());
  EXPECT_TRUE(callback["error"].is_null());

  // Token calls go to the real store and leave no trace in this list, so the listener restart is
  // the one entry expected.
  EXPECT_EQ(fake->Calls(), std::vector<std::string>{"auth.StartLocalServer"});
  EXPECT_TRUE(file_gone_at_restart);
  EXPECT_EQ(token_at_restart, "");
  // Looks again after the call has finished, in case something wrote the file back after the hook
  // ran.
  EXPECT_FALSE(base::PathExists(token_file).value());
  EXPECT_EQ(Call("IsAuthenticated")["result"], false);
  // Logging out neither stops the node nor moves the page.
  EXPECT_TRUE(host->Texts().empty());
}

}  // namespace
}  // namespace velmo::jsbridge
