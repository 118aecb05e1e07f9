// Runs the real program as a separate process with its own configuration folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/crypto.h"
#include "base/files.h"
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

// The program and its library beside each other in a folder of their own, in the middle of an update that a crash
// cut short: the program was swapped, the library's new file waits beside it, the journal lists both. The next
// start finishes the update before anything else, even a start that only prints the usage text.
TEST(StartupTest, FinishesAnUpdateThatACrashCutShort) {
  TempDir home;
  TempDir dir;
  const std::string bin = std::string(VELMOAPP_PATH).substr(0, std::string(VELMOAPP_PATH).rfind('/'));
  const std::string old_exe = base::ReadFile(VELMOAPP_PATH).value();
  const std::string old_lib = base::ReadFile(bin + "/libvelmonet.so").value();
  const std::string new_exe = old_exe + "\nrelease 2.18.0\n";
  const std::string new_lib = old_lib + "\nrelease 2.18.0\n";
  auto put = [&](const std::string& name, const std::string& data) {
    ASSERT_TRUE(base::WriteFileAtomic(dir.path() + "/" + name, data, base::Permissions::kExecutable).has_value())
        << name;
  };
  put("velmoapp", new_exe);
  put(".velmoapp.old", old_exe);
  put("libvelmonet.so", old_lib);
  put("libvelmonet.so.backup", old_lib);
  put(".libvelmonet.so.new", new_lib);
  put(".velmoapp.update", "velmo update journal 1\n" + base::HexEncode(base::Sha256(new_exe)) + " velmoapp\n" +
                              base::HexEncode(base::Sha256(new_lib)) + " libvelmonet.so\n");

  auto run = RunProcess({dir.path() + "/velmoapp", "--help"}, {{"XDG_CONFIG_HOME", home.path()}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(base::ReadFile(dir.path() + "/velmoapp").value() == new_exe);
  EXPECT_TRUE(base::ReadFile(dir.path() + "/libvelmonet.so").value() == new_lib);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"libvelmonet.so", "velmoapp"}));
}

}  // namespace
}  // namespace velmo::app
