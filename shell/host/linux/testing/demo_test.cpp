// The shell on the real GTK host: a program built on it shows its embedded page, the page calls bound methods and
// receives an event, a second start hands over, an interrupt quits once, the close button hides or quits, and a
// crashed web process is replaced.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/testing/subprocess.h"
#include "shell/host/linux/testing/x_windows.h"

namespace frelo::gtkhost {
namespace {

using base::testing::ChildProcess;
using base::testing::RunProcess;
using base::testing::TempDir;

std::string UniqueId() {
  return "demo-test-" + std::to_string(::getpid());
}

constexpr char kTitle[] = "Shell demo";

// The web process of the program `pid` other than `old`; waits for one to appear (0 when none does).
pid_t WaitForWebProcess(pid_t pid, pid_t old = 0) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pid_t child = base::testing::FindChildProcess(pid, "WebKitWebProces", old))
      return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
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

TEST(GtkHostTest, CloseButtonHidesOrQuits) {
  for (bool hide : {true, false}) {
    SCOPED_TRACE(hide ? "HideWindowOnClose" : "quit on close");
    TempDir runtime;
    std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", runtime.path()}};
    std::vector<std::string> args = {DEMO_PATH, "--id", UniqueId()};
    if (!hide)
      args.push_back("--quit-on-close");
    ChildProcess demo(args, env);
    ASSERT_TRUE(demo.WaitForLine("report: ready", std::chrono::seconds(60)));
    testing::XWindow window = testing::WaitForWindow(demo.pid(), kTitle, true);
    ASSERT_NE(window.id, 0u);
    ASSERT_TRUE(testing::RequestClose(window.id));
    if (!hide) {
      EXPECT_TRUE(demo.WaitForLine("shutdown"));
      EXPECT_EQ(demo.Wait(std::chrono::seconds(30)), 0);
      continue;
    }
    // The page sees itself hidden, the window is unmapped, and the program keeps running: a second start is
    // still taken over.
    EXPECT_TRUE(demo.WaitForLine("report: visibility:hidden"));
    EXPECT_FALSE(testing::IsMapped(window.id));
    auto second = RunProcess({DEMO_PATH, "--id", UniqueId(), "--again"}, env, std::chrono::seconds(60));
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(demo.WaitForLine("second instance: --id " + UniqueId() + " --again"));
    demo.Signal(SIGTERM);
    EXPECT_TRUE(demo.WaitForLine("shutdown"));
    EXPECT_EQ(demo.Wait(std::chrono::seconds(30)), 0);
  }
}

TEST(GtkHostTest, CrashedWebProcessIsReplacedUntilItKeepsCrashing) {
  TempDir runtime;
  ChildProcess demo({DEMO_PATH, "--id", UniqueId()}, {{"XDG_RUNTIME_DIR", runtime.path()}});
  ASSERT_TRUE(demo.WaitForLine("report: ready", std::chrono::seconds(60)));
  // A crash loads the page again in a new web process: the page starts over and calls the host again. (Each kill
  // waits for the page to run: killing a web process that is still starting up aborts WebKit itself.)
  pid_t web = 0;
  for (int crash = 1; crash <= 3; ++crash) {
    SCOPED_TRACE("crash " + std::to_string(crash));
    web = WaitForWebProcess(demo.pid(), web);
    ASSERT_NE(web, 0);
    ASSERT_EQ(::kill(web, SIGKILL), 0);
    if (crash < 3) {
      EXPECT_TRUE(demo.WaitForLine("report: greet:Hello, Velmo!", std::chrono::seconds(60)));
      EXPECT_TRUE(demo.WaitForLine("report: ready"));
    }
  }
  // The third crash within a minute means the page cannot be shown: the user is told and the program ends.
  testing::XWindow dialog = testing::WaitForWindow(demo.pid(), "Error", true);
  ASSERT_NE(dialog.id, 0u);
  ASSERT_TRUE(testing::RequestClose(dialog.id));
  EXPECT_EQ(demo.Wait(std::chrono::seconds(30)), 255);
}

}  // namespace
}  // namespace frelo::gtkhost
