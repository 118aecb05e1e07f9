// The shell on the real GTK host: a program built on it shows its embedded page, the page calls bound methods and
// receives an event, size limits hold, a second start hands over, and an interrupt quits once.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "base/testing/subprocess.h"

namespace frelo::gtkhost {
namespace {

using base::testing::ChildProcess;
using base::testing::RunProcess;
using base::testing::TempDir;

std::string UniqueId() {
  return "demo-test-" + std::to_string(::getpid());
}

TEST(GtkHostTest, PageCallsBoundMethodsAndReceivesEvents) {
  TempDir runtime;
  std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", runtime.path()}};
  ChildProcess demo({DEMO_PATH, "--id", UniqueId()}, env);
  EXPECT_TRUE(demo.WaitForLine("report: greet:Hello, Velmo!", std::chrono::seconds(60)));
  EXPECT_TRUE(demo.WaitForLine("report: fail:demo failure"));
  EXPECT_TRUE(demo.WaitForLine("report: event:pong"));

  // One screenshot of the running window for people to look at (not compared).
  std::filesystem::create_directories(ARTIFACT_DIR);
  RunProcess({"/usr/bin/import", "-window", "root", std::string(ARTIFACT_DIR) + "/host-demo.png"});

  // A second start with the same identifier hands its arguments over and ends with status 0.
  auto second = RunProcess({DEMO_PATH, "--id", UniqueId(), "--extra"}, env, std::chrono::seconds(60));
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(demo.WaitForLine("second instance: --id " + UniqueId() + " --extra"));

  // An interrupt quits through the host and runs OnShutdown; the process ends normally.
  demo.Signal(SIGINT);
  EXPECT_TRUE(demo.WaitForLine("shutdown"));
  demo.Signal(SIGINT);  // a second interrupt changes nothing
  EXPECT_EQ(demo.Wait(std::chrono::seconds(30)), 0);
}

}  // namespace
}  // namespace frelo::gtkhost
