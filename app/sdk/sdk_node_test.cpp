// The controller with the real node library, heartbeating to a loopback server.
#include <gtest/gtest.h>

#include <mutex>

#include "app/sdk/sdk.h"
#include "app/testing/fixed_token.h"
#include "base/json.h"
#include "base/log.h"
#include "base/testing/env.h"
#include "base/testing/log_capture.h"
#include "node/testing/heartbeat_server.h"

namespace velmo::sdk {
namespace {

using velmonet::testing::Eventually;
using velmonet::testing::HeartbeatServer;

using FixedToken = velmo::testing::FixedToken<Token>;

// A token store whose token the test replaces, as a sign-in does.
class SwitchableToken : public Token {
 public:
  explicit SwitchableToken(std::string t) : token_(std::move(t)) {}
  std::string GetToken() const override {
    std::lock_guard lock(mu_);
    return token_;
  }
  void Set(std::string t) {
    std::lock_guard lock(mu_);
    token_ = std::move(t);
  }

 private:
  // Mutable because `GetToken` is const and still has to lock.
  mutable std::mutex mu_;
  std::string token_;
};

class SdkNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    // The settings must be in the environment before a test starts the node, which happens in the
    // test bodies.
    base::testing::SetEnv("VELMONET_URL", server_.url().c_str());
    base::testing::SetEnv("VELMONET_HEARTBEAT_MS", "20");
    base::log::SetOutput(sink_);
  }
  // The running node belongs to the library, not to a controller: destroying an `sdk` does not
  // stop it. Without this call the next test would find the node running and its `StartSDK` would
  // return early.
  void TearDown() override { NodeLibrary().Stop(); }

  std::shared_ptr<sdk> Make(std::string token) {
    auto s = sdk::New(std::make_shared<FixedToken>(std::move(token)),
                      [this](const base::Context&, const std::string& event) {
                        // The controller emits on the thread of its caller and holds no lock of
                        // its own then, so the list needs one.
                        std::lock_guard lock(mu_);
                        events_.push_back(event);
                      });
    // Without a shell context `updateUI` emits nothing and `events()` would stay at 0.
    s->SetContext(base::Context());
    return s;
  }
  size_t events() {
    std::lock_guard lock(mu_);
    return events_.size();
  }

  HeartbeatServer server_;
  std::shared_ptr<base::testing::LogCapture> sink_ = std::make_shared<base::testing::LogCapture>();
  std::mutex mu_;
  std::vector<std::string> events_;
};

TEST_F(SdkNodeTest, StartsHeartbeatsAndStops) {
  auto s = Make("tok-live");
  ASSERT_FALSE(s->IsSDKRunning());
  ASSERT_TRUE(s->StartSDK());
  EXPECT_TRUE(s->IsSDKRunning());
  // Two arrivals show that the heartbeat repeats and is not just sent once at the start.
  ASSERT_TRUE(server_.WaitForCount(2));
  EXPECT_EQ(server_.authorizations().front(), "Bearer tok-live");

  // A second start finds the node running.
  EXPECT_TRUE(s->StartSDK());
  EXPECT_EQ(sink_->Entries().back()["message"], "StartSDK: SDK already running, returning true");

  s->StopSDK();
  EXPECT_FALSE(s->IsSDKRunning());
  // One event each for the first start, the start that found the node running, and the stop;
  // `IsSDKRunning` emits none.
  EXPECT_EQ(events(), 3u);
}

TEST_F(SdkNodeTest, ASignInWithAnotherTokenMovesTheHeartbeatsToIt) {
  auto token = std::make_shared<SwitchableToken>("tok-first");
  // An empty emitter is allowed: `updateUI` tests it before the call.
  auto s = sdk::New(token, nullptr);
  ASSERT_TRUE(s->StartSDK());
  ASSERT_TRUE(server_.WaitForCount(1));
  EXPECT_EQ(server_.authorizations().front(), "Bearer tok-first");

  token->Set("tok-second");
  // The node runs, but `startedWith_` holds "tok-first", so the controller stops it and starts it
  // with the new token.
  EXPECT_TRUE(s->RunWithStoredToken());
  EXPECT_TRUE(s->IsSDKRunning());
  // A heartbeat that was under way when the node stopped may still arrive; the node's own go out with the new token.
  ASSERT_TRUE(Eventually([&] { return server_.authorizations().back() == "Bearer tok-second"; }));
  // Counts from the present total, so two further heartbeats must arrive before the last token is
  // looked at again.
  ASSERT_TRUE(server_.WaitForCount(server_.count() + 2));
  EXPECT_EQ(server_.authorizations().back(), "Bearer tok-second");
}

TEST_F(SdkNodeTest, TheLibrarysRefusalIsLoggedAndReleased) {
  auto s = Make("");
  EXPECT_FALSE(s->StartSDK());
  EXPECT_FALSE(s->IsSDKRunning());
  bool found = false;
  // The refusal is searched for by its message because the start logs other lines around it.
  for (const auto& line : sink_->Entries()) {
    if (line["message"] != "starting sdk failed")
      continue;
    found = true;
    EXPECT_EQ(line["level"], "error");
    EXPECT_EQ(line["response"], "velmonet: start: the access token is empty");
  }
  EXPECT_TRUE(found);
}

TEST_F(SdkNodeTest, TheNodeStoppingByItselfShowsInIsSDKRunning) {
  auto s = Make("tok-live");
  ASSERT_TRUE(s->StartSDK());
  // Failing answers make the node give up by itself. No `StopSDK` is called, so the change can
  // show only through the library's own answer, which is polled.
  server_.SetStatus(503);
  EXPECT_TRUE(Eventually([&] { return !s->IsSDKRunning(); }));
}

}  // namespace
}  // namespace velmo::sdk
