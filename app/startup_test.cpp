// Runs the real program as a separate process with its own configuration folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/json.h"
#include "base/testing/subprocess.h"

namespace velmo::app {
namespace {

using base::testing::RunProcess;
using base::testing::TempDir;

TEST(StartupTest, HelpAndBadOptions) {
  TempDir home;
  std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", home.path()}};
  auto help = RunProcess({VELMOAPP_PATH, "--help"}, env);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.err.find("Run application minimized"), std::string::npos) << help.err;

  auto bad = RunProcess({VELMOAPP_PATH, "--bogus"}, env);
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("flag provided but not defined: -bogus"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("Run application minimized"), std::string::npos);
}

TEST(StartupTest, FirstStartWritesLogAndAppFolder) {
  TempDir home;
  auto run = RunProcess({VELMOAPP_PATH}, {{"XDG_CONFIG_HOME", home.path()}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::string folder = home.path() + "/velmoapp";
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  std::ifstream log(folder + "/log.log");
  std::string first, line;
  std::vector<std::string> messages;
  std::getline(log, first);
  auto j = base::JsonParse(first).value();
  EXPECT_EQ(j.begin().key(), "level");
  EXPECT_EQ(j["level"], "info");
  EXPECT_EQ(j["version"], "2.17.0");
  EXPECT_EQ(j["message"], "starting application...");
  std::getline(log, line);
  auto second = base::JsonParse(line).value();
  EXPECT_EQ(second["level"], "debug");
  EXPECT_EQ(second["message"], "auth token missing");
}

TEST(StartupTest, UncreatableAppFolderEndsWithStatusOne) {
  TempDir home;
  // A file where the configuration folder should be.
  std::string blocker = home.path() + "/file";
  std::ofstream(blocker) << "x";
  auto run = RunProcess({VELMOAPP_PATH}, {{"XDG_CONFIG_HOME", blocker}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find(" create directory: err="), std::string::npos) << run.err;
}

}  // namespace
}  // namespace velmo::app
