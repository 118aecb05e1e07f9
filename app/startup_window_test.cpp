// The real program started on a display, as a user starts it, and ended as a session manager ends it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/testing/client_process.h"
#include "velmo/version.h"

namespace velmo::app {
namespace {

using base::testing::TempDir;
using velmo::testing::ClientProcess;

TEST(StartupWindowTest, FirstStartRunsUntilAskedToEnd) {
  TempDir home;
  ClientProcess client(VELMOAPP_PATH, {}, home.path());
  ASSERT_TRUE(client.WaitForLog("token from config is not valid")) << client.output();
  // The program stays up with its window until the session asks it to end; then it ends cleanly.
  EXPECT_EQ(client.Stop(), 0) << client.output();

  std::string folder = home.path() + "/velmoapp";
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  auto log = client.Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].begin().key(), "level");
  EXPECT_EQ(log[0]["level"], "info");
  EXPECT_EQ(log[0]["version"], VELMO_VERSION);
  EXPECT_EQ(log[0]["message"], "starting application...");
  EXPECT_EQ(log[1]["level"], "debug");
  EXPECT_EQ(log[1]["message"], "auth token missing");
  EXPECT_EQ(log[2]["message"], "token from config is not valid");
  EXPECT_EQ(velmo::testing::FindLogEntry(log, "run application"), nullptr);
}

TEST(StartupWindowTest, NoDisplayIsAFatalRunError) {
  TempDir home;
  ClientProcess client(VELMOAPP_PATH, {}, home.path(), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_TRUE(client.WaitForLog("run application")) << client.output();
  auto log = client.Log();
  const base::Json* fatal = velmo::testing::FindLogEntry(log, "run application");
  EXPECT_EQ((*fatal)["level"], "fatal");
  EXPECT_EQ((*fatal)["error"], "cannot open the display");
  EXPECT_EQ(client.Stop(), 1);
}

}  // namespace
}  // namespace velmo::app
