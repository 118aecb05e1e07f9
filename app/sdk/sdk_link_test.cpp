// The program imports the node library at load time and finds it beside itself, wherever the two are put.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/subprocess.h"

namespace velmo::sdk {
namespace {

namespace fs = std::filesystem;
using base::testing::RunProcess;
using base::testing::TempDir;

TEST(SdkLinkTest, ProgramLoadsTheLibraryFromItsOwnFolderOnly) {
  TempDir dir, home;
  const std::string program = dir.path() + "/velmoapp";
  fs::copy_file(VELMOAPP_PATH, program);
  const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", home.path()}, {"LD_LIBRARY_PATH", ""}};

  // Without the library beside it the loader refuses to start the program.
  auto missing = RunProcess({program, "--help"}, env);
  EXPECT_EQ(missing.exit_code, 127);
  EXPECT_NE(missing.err.find("libvelmonet.so: cannot open shared object file"), std::string::npos) << missing.err;

  fs::copy_file(VELMONET_PATH, dir.path() + "/libvelmonet.so");
  auto present = RunProcess({program, "--help"}, env);
  EXPECT_EQ(present.exit_code, 0) << present.err;
  EXPECT_NE(present.err.find("Run application minimized"), std::string::npos) << present.err;
}

}  // namespace
}  // namespace velmo::sdk
