// The whole client program at start-up on a display, against the development stack on its default ports (the
// addresses built into the client). Each run uses a copy of the program, which the self-update may replace.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

bool AdminPost(const testing::DevstackProcess& stack, const std::string& path, const std::string& body) {
  base::http::Request req;
  req.method = "POST";
  req.url = stack.url("admin") + path;
  req.body = body;
  auto res = base::http::DefaultClient().Do(base::Context::Background(), req);
  return res && res->status_code == 200;
}

std::string MintToken(const testing::DevstackProcess& stack, const std::string& user) {
  base::http::Request mint;
  mint.method = "POST";
  mint.url = stack.url("admin") + "/admin/users";
  mint.body = R"({"user":")" + user + R"(","email":")" + user + R"(@velmo.test","password":"pw"})";
  auto minted = base::http::DefaultClient().Do(base::Context::Background(), mint);
  if (!minted || minted->status_code != 200)
    return "";
  return base::JsonParse(minted->body).value().value("token", "");
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

ino_t Inode(const std::string& path) {
  struct stat st = {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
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

// A copy of the client signed in as a fresh user of a development stack on the default ports.
class SignedInClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(stack_.ok()) << stack_.error(); }

  // Mints `user` and stores its token for the client.
  void SignIn(const std::string& user) {
    const std::string token = MintToken(stack_, user);
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(token::SaveTokenToFile(home_.path() + "/velmoapp/token", token).has_value());
  }
  std::unique_ptr<ClientProcess> Start() {
    return std::make_unique<ClientProcess>(install_.program(), std::vector<std::string>{}, home_.path(), kFastNode);
  }

  testing::DevstackProcess stack_{{}, testing::DevstackProcess::Ports::kDefault};
  ClientInstall install_{VELMOAPP_PATH};
  const ino_t installed_ = Inode(install_.program());
  TempDir home_;
};

// A signed-in start: the node runs and earns while the client runs, start at login is switched on, and the newer
// release from the store is installed beside the running program.
TEST_F(SignedInClientTest, BackgroundTasksRun) {
  SignIn("ann");
  auto client = Start();
  ASSERT_TRUE(client->WaitForLog("user authenticated successfully")) << client->output();
  EXPECT_TRUE(client->WaitForLog("StartSDK: C.Start() succeeded, returning true"));
  EXPECT_TRUE(client->WaitForLog("autostart enabled by default"));
  EXPECT_TRUE(client->WaitForLog("update installed and waiting for application restart"));

  // Earnings follow the node: uptime grows while the client runs.
  int64_t uptime = 0;
  for (int i = 0; i < 300 && uptime < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uptime = AdminUser(stack_, "ann").value("uptime_today", int64_t{0});
  }
  EXPECT_GE(uptime, 2);
  EXPECT_EQ(client->Stop(), 0) << client->output();

  auto log = client->Log();
  EXPECT_EQ(FindLogEntry(log, "token from config is not valid"), nullptr);
  EXPECT_EQ(FindLogEntry(log, "update app"), nullptr);

  const std::string entry = FileBytes(home_.path() + "/autostart/velmoapp.desktop");
  EXPECT_NE(entry.find(install_.program()), std::string::npos) << entry;
  EXPECT_NE(entry.find("--minimized"), std::string::npos) << entry;

  // The swap put the archive's program and node library in place of the copy's: a new file, with the bytes the
  // release store packed (the build's own program and library).
  EXPECT_NE(Inode(install_.program()), installed_);
  EXPECT_TRUE(FileBytes(install_.program()) == FileBytes(VELMOAPP_PATH));
  EXPECT_TRUE(FileBytes(install_.folder() + "/libvelmonet.so") ==
              FileBytes(std::filesystem::path(VELMOAPP_PATH).parent_path() / "libvelmonet.so"));
  EXPECT_FALSE(std::filesystem::exists(install_.program() + ".new"));

  // The next start of the updated copy runs.
  auto next = Start();
  EXPECT_TRUE(next->WaitForLog("StartSDK called - beginning")) << next->output();
  EXPECT_EQ(next->Stop(), 0) << next->output();
}

// A release store that fails does not close the client: the failure is logged and the client runs on.
TEST_F(SignedInClientTest, FailingReleaseStoreLeavesTheClientRunning) {
  ASSERT_TRUE(AdminPost(stack_, "/admin/faults", R"({"service":"release","status":503})"));
  SignIn("bea");
  auto client = Start();
  ASSERT_TRUE(client->WaitForLog("update app")) << client->output();
  auto log = client->Log();
  EXPECT_EQ((*FindLogEntry(log, "update app"))["level"], "error");
  // Still running: the node keeps going and the program ends only when asked to.
  EXPECT_TRUE(client->WaitForLog("StartSDK: C.Start() succeeded, returning true"));
  EXPECT_EQ(client->Stop(), 0) << client->output();
  EXPECT_EQ(Inode(install_.program()), installed_);
}

}  // namespace
}  // namespace velmo::devstack
