// The whole client program at start-up, against the development stack on its default ports (the addresses built
// into the client).
#include <gtest/gtest.h>

#include <fstream>

#include "app/token/token.h"
#include "base/http/http.h"
#include "base/json.h"
#include "base/testing/subprocess.h"
#include "devstack/testing/devstack_process.h"

namespace velmo::devstack {
namespace {

using base::testing::RunProcess;
using base::testing::TempDir;

// Runs the client with its own configuration folder holding `token`; returns the log's entries.
std::vector<base::Json> RunClientWithToken(const std::string& token) {
  TempDir home;
  auto saved = token::SaveTokenToFile(home.path() + "/velmoapp/token", token);
  EXPECT_TRUE(saved.has_value());
  auto run = RunProcess({VELMOAPP_PATH}, {{"XDG_CONFIG_HOME", home.path()}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The validation logger writes only debug entries, which its "info" level drops.
  EXPECT_EQ(run.out, "");
  std::vector<base::Json> entries;
  std::ifstream log(home.path() + "/velmoapp/log.log");
  for (std::string line; std::getline(log, line);) {
    auto j = base::JsonParse(line);
    EXPECT_TRUE(j.has_value()) << line;
    if (j)
      entries.push_back(*j);
  }
  return entries;
}

const base::Json* Find(const std::vector<base::Json>& entries, const std::string& message) {
  for (const auto& e : entries) {
    if (e.value("message", "") == message)
      return &e;
  }
  return nullptr;
}

TEST(ClientStartupTest, StoredTokenIsCheckedWithTheIdentityServer) {
  {
    SCOPED_TRACE("identity server down");
    auto log = RunClientWithToken("dev-anything");
    const base::Json* failed = Find(log, "auth user in oauth2");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ((*failed)["level"], "error");
    EXPECT_TRUE((*failed)["error"].get<std::string>().starts_with("authenticate with token: execute request: "))
        << failed->dump();
    ASSERT_NE(Find(log, "token from config is not valid"), nullptr);
    EXPECT_EQ(Find(log, "user authenticated successfully"), nullptr);
  }

  testing::DevstackProcess stack({}, testing::DevstackProcess::Ports::kDefault);
  ASSERT_TRUE(stack.ok()) << stack.error();
  base::http::Request mint;
  mint.method = "POST";
  mint.url = stack.url("admin") + "/admin/users";
  mint.body = R"({"user":"ann","email":"ann@velmo.test","password":"pw"})";
  auto minted = base::http::DefaultClient().Do(base::Context::Background(), mint);
  ASSERT_TRUE(minted.has_value());
  const std::string token = base::JsonParse(minted->body).value()["token"];

  {
    SCOPED_TRACE("minted token");
    auto log = RunClientWithToken(token);
    const base::Json* ok = Find(log, "user authenticated successfully");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ((*ok)["level"], "info");
    EXPECT_EQ(Find(log, "token from config is not valid"), nullptr);
    EXPECT_EQ(Find(log, "auth user in oauth2"), nullptr);
  }
  {
    SCOPED_TRACE("unknown token");
    auto log = RunClientWithToken("dev-unknown");
    const base::Json* failed = Find(log, "auth user in oauth2");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ((*failed)["error"], "authenticate with token: oauth2proxy returned non-200 status: 401");
    ASSERT_NE(Find(log, "token from config is not valid"), nullptr);
  }
}

}  // namespace
}  // namespace velmo::devstack
