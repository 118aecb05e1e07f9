// The whole client program at start-up on a display, against the development stack on its default ports (the
// addresses built into the client). Each run uses a copy of the program, which the self-update may replace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/testing/client_process.h"
#include "app/token/token.h"
#include "base/http/http.h"
#include "base/json.h"
#include "base/testing/subprocess.h"
#include "devstack/testing/devstack_process.h"

namespace velmo::devstack {
namespace {

using base::testing::TempDir;
using velmo::testing::ClientInstall;
using velmo::testing::ClientProcess;
using velmo::testing::FindLogEntry;

// Heartbeats of the node library every 200 ms, so uptime accrues within a test.
const std::map<std::string, std::string> kFastNode = {{"VELMONET_HEARTBEAT_MS", "200"}};

base::Json AdminUser(const testing::DevstackProcess& stack, const std::string& user) {
  base::http::Request req;
  req.url = stack.url("admin") + "/admin/users/" + user;
  auto res = base::http::DefaultClient().Do(base::Context::Background(), req);
  if (!res || res->status_code != 200)
    return base::Json();
  return base::JsonParse(res->body).value_or(base::Json());
}

// Starts a copy of the client with `token` stored, waits for `until` in its log, and ends it; returns the log.
std::vector<base::Json> RunClientWithToken(const std::string& token, const std::string& until) {
  ClientInstall install(VELMOAPP_PATH);
  TempDir home;
  EXPECT_TRUE(token::SaveTokenToFile(home.path() + "/velmoapp/token", token).has_value());
  ClientProcess client(install.program(), {}, home.path());
  EXPECT_TRUE(client.WaitForLog(until)) << client.output();
  EXPECT_EQ(client.Stop(), 0) << client.output();
  return client.Log();
}

TEST(ClientStartupTest, StoredTokenIsCheckedWithTheIdentityServer) {
  {
    SCOPED_TRACE("identity server down");
    auto log = RunClientWithToken("dev-anything", "token from config is not valid");
    const base::Json* failed = FindLogEntry(log, "auth user in oauth2");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ((*failed)["level"], "error");
    EXPECT_TRUE((*failed)["error"].get<std::string>().starts_with("authenticate with token: execute request: "))
        << failed->dump();
    EXPECT_EQ(FindLogEntry(log, "user authenticated successfully"), nullptr);
    EXPECT_EQ(FindLogEntry(log, "StartSDK called - beginning"), nullptr);
  }

  testing::DevstackProcess stack({}, testing::DevstackProcess::Ports::kDefault);
  ASSERT_TRUE(stack.ok()) << stack.error();
  {
    SCOPED_TRACE("unknown token");
    auto log = RunClientWithToken("dev-unknown", "token from config is not valid");
    const base::Json* failed = FindLogEntry(log, "auth user in oauth2");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ((*failed)["error"], "authenticate with token: oauth2proxy returned non-200 status: 401");
  }
}

// A signed-in start: the node runs and earns while the client runs, start at login is switched on, and the newer
// release from the store is installed beside the running program.
TEST(ClientStartupTest, SignedInStartRunsTheBackgroundTasks) {
  testing::DevstackProcess stack({}, testing::DevstackProcess::Ports::kDefault);
  ASSERT_TRUE(stack.ok()) << stack.error();
  base::http::Request mint;
  mint.method = "POST";
  mint.url = stack.url("admin") + "/admin/users";
  mint.body = R"({"user":"ann","email":"ann@velmo.test","password":"pw"})";
  auto minted = base::http::DefaultClient().Do(base::Context::Background(), mint);
  ASSERT_TRUE(minted.has_value());
  const std::string token = base::JsonParse(minted->body).value()["token"];

  ClientInstall install(VELMOAPP_PATH);
  TempDir home;
  ASSERT_TRUE(token::SaveTokenToFile(home.path() + "/velmoapp/token", token).has_value());
  ClientProcess client(install.program(), {}, home.path(), kFastNode);
  ASSERT_TRUE(client.WaitForLog("user authenticated successfully")) << client.output();
  EXPECT_TRUE(client.WaitForLog("StartSDK: C.Start() succeeded, returning true"));
  EXPECT_TRUE(client.WaitForLog("autostart enabled by default"));
  EXPECT_TRUE(client.WaitForLog("update installed and waiting for application restart"));

  // Earnings follow the node: uptime grows while the client runs.
  int64_t uptime = 0;
  for (int i = 0; i < 300 && uptime < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uptime = AdminUser(stack, "ann").value("uptime", int64_t{0});
  }
  EXPECT_GE(uptime, 2);
  EXPECT_EQ(client.Stop(), 0) << client.output();

  auto log = client.Log();
  EXPECT_EQ(FindLogEntry(log, "token from config is not valid"), nullptr);
  EXPECT_EQ(FindLogEntry(log, "update app"), nullptr);

  std::ifstream entry(home.path() + "/autostart/velmoapp.desktop");
  std::stringstream text;
  text << entry.rdbuf();
  EXPECT_NE(text.str().find(install.program()), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("--minimized"), std::string::npos) << text.str();

  // The swap put the new program in place and kept the old one aside.
  EXPECT_TRUE(std::filesystem::exists(install.program()));
  EXPECT_TRUE(std::filesystem::exists(install.folder() + "/libvelmonet.so"));
  EXPECT_FALSE(std::filesystem::exists(install.program() + ".new"));
}

}  // namespace
}  // namespace velmo::devstack
