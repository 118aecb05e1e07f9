// The controller and the real node library against the development stack: a minted user's earnings and uptime grow
// while the node heartbeats, and a node whose heartbeats fail stops by itself.
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/sdk/sdk.h"
#include "app/testing/fixed_token.h"
#include "base/json.h"
#include "base/log.h"
#include "base/testing/subprocess.h"
#include "node/testing/heartbeat_server.h"

namespace velmo::sdk {
namespace {

using velmonet::testing::Eventually;

// Keeps the polling below out of the test's output.
class DiscardSink : public base::log::Sink {
 public:
  base::Status Write(std::string_view) override { return base::Ok(); }
};

using FixedToken = velmo::testing::FixedToken<Token>;

// The development stack on system-chosen ports, ended (by its process id) when this goes.
class Devstack {
 public:
  explicit Devstack(const std::string& dir)
      : ports_file_(dir + "/ports.json"),
        child_(std::make_unique<base::testing::ChildProcess>(
            std::vector<std::string>{VELMO_DEVSTACK_PATH, "--port-base", "0", "--ports-file", ports_file_})) {}
  ~Devstack() {
    child_->Signal(SIGTERM);
    child_->Wait();
  }

  // Waits for the stack to write its ports; false when it does not within the bound.
  bool WaitReady() {
    if (child_->pid() <= 0)
      return false;
    return Eventually([&] {
      std::ifstream in(ports_file_);
      std::stringstream text;
      text << in.rdbuf();
      auto ports = base::JsonParse(text.str());
      if (!ports || !ports->is_object())
        return false;
      ports_ = *ports;
      return true;
    });
  }
  // The port of "identity", "account", "node", "admin" ...
  int Port(const char* service) const {
    if (ports_.contains(service) && ports_[service].is_number_integer())
      return ports_[service].get<int>();
    ADD_FAILURE() << "no " << service << " port in " << ports_.dump();
    return 0;
  }

 private:
  std::string ports_file_;
  std::unique_ptr<base::testing::ChildProcess> child_;
  base::Json ports_;
};

TEST(SdkDevstackTest, EarningsFollowTheNodeAndFailingHeartbeatsStopIt) {
  base::log::SetOutput(std::make_shared<DiscardSink>());
  base::testing::TempDir dir;
  Devstack stack(dir.path());
  ASSERT_TRUE(stack.WaitReady()) << "velmo-devstack did not write its ports file";
  httplib::Client admin("127.0.0.1", stack.Port("admin"));
  httplib::Client account("127.0.0.1", stack.Port("account"));
  const int node_port = stack.Port("node");

  auto minted = admin.Post("/admin/users", R"({"user":"node-test"})", "application/json");
  ASSERT_TRUE(minted) << httplib::to_string(minted.error());
  ASSERT_EQ(minted->status, 200) << minted->body;
  auto user = base::JsonParse(minted->body);
  ASSERT_TRUE(user && user->contains("token")) << minted->body;
  const std::string token = (*user)["token"];

  setenv("VELMONET_URL", ("http://127.0.0.1:" + std::to_string(node_port)).c_str(), 1);
  // The stack credits whole seconds between heartbeats.
  setenv("VELMONET_HEARTBEAT_MS", "1100", 1);
  auto node = sdk::New(std::make_shared<FixedToken>(token), {});
  ASSERT_TRUE(node->StartSDK());

  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  base::Json first, last;
  auto earnings = [&]() -> base::Json {
    auto res = account.Get("/dashboard/earnings", auth);
    if (!res || res->status != 200)
      return {};
    return base::JsonParse(res->body).value_or(base::Json{});
  };
  ASSERT_TRUE(Eventually([&] {
    first = earnings();
    return first.is_object() && first.value("uptime_today", 0) > 0;
  })) << first.dump();
  ASSERT_TRUE(Eventually([&] {
    last = earnings();
    return last.is_object() && last.value("uptime_today", 0) > first.value("uptime_today", 0) &&
           last.value("today_earnings", 0.0) > first.value("today_earnings", 0.0);
  })) << first.dump()
      << " then " << last.dump();
  EXPECT_TRUE(node->IsSDKRunning());

  auto fail = admin.Post("/admin/settings", R"({"heartbeat_fail":true})", "application/json");
  ASSERT_TRUE(fail && fail->status == 200);
  EXPECT_TRUE(Eventually([&] { return !node->IsSDKRunning(); }));
}

}  // namespace
}  // namespace velmo::sdk
