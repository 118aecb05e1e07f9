// Runs the real program as a separate process with its own configuration folder.
#include <gtest/gtest.h>

#include <fstream>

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
