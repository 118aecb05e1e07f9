// The real program on a desktop that may have no notification-area host (stock desktops without an extension):
// the user can always get the window back. Each case runs on a virtual display and a session bus of its own
// (xvfb-run and dbus-run-session). No window manager runs there; the test plays the one part of it that matters,
// iconifying a window that asks to be iconified. A host appears and vanishes by owning the watcher name.
#include <gtest/gtest.h>

#include <string>

#include "app/config/config.h"
#include "app/testing/client_process.h"
#include "app/tray/testing/fake_host.h"
#include "base/testing/subprocess.h"
#include "shell/host/linux/testing/x_windows.h"

namespace velmo::app {
namespace {

using base::testing::TempDir;
using frelo::gtkhost::testing::IconifyingWindowManager;
using frelo::gtkhost::testing::IsMapped;
using frelo::gtkhost::testing::RequestClose;
using frelo::gtkhost::testing::StartsIconic;
using frelo::gtkhost::testing::WaitForWindow;
using velmo::testing::ClientProcess;

const std::string kTitle = std::string("velmoapp | ") + config::kAppVersion;

// A second start of the program, as the user makes it: it hands over to the running one and ends.
int StartAgain(const TempDir& home) {
  auto second = base::testing::RunProcess(
      {VELMOAPP_PATH}, {{"XDG_CONFIG_HOME", home.path()}, {"XDG_RUNTIME_DIR", home.path() + "/runtime"}},
      std::chrono::seconds(60));
  return second.exit_code;
}

TEST(WindowReachTest, WithoutTrayHostCloseMinimisesAndASecondStartShows) {
  IconifyingWindowManager wm;
  ASSERT_TRUE(wm.ok());
  TempDir home;
  ClientProcess client(VELMOAPP_PATH, {}, home.path());
  ASSERT_TRUE(client.WaitForLog("tray icon host not available")) << client.output();
  auto window = WaitForWindow(client.pid(), kTitle, true, std::chrono::seconds(60));
  ASSERT_NE(window.id, 0u);

  // The close button minimises instead of hiding: the window asks to be iconified and stays on the desktop.
  ASSERT_TRUE(RequestClose(window.id));
  EXPECT_TRUE(client.WaitFor([&] { return wm.AskedToIconify(window.id); }));
  EXPECT_TRUE(client.WaitFor([&] { return !IsMapped(window.id); }));

  // A second start ends itself and brings the running program's window back.
  EXPECT_EQ(StartAgain(home), 0);
  EXPECT_TRUE(client.WaitFor([&] { return IsMapped(window.id); }));
  EXPECT_EQ(client.Stop(), 0) << client.output();
}

TEST(WindowReachTest, ATrayHostThatAppearsBringsBackHidingUntilItVanishes) {
  tray::testing::FakeTrayHost host;
  ASSERT_TRUE(host.connected()) << host.error();
  IconifyingWindowManager wm;
  ASSERT_TRUE(wm.ok());
  TempDir home;
  ClientProcess client(VELMOAPP_PATH, {}, home.path());
  ASSERT_TRUE(client.WaitForLog("tray icon host not available")) << client.output();
  auto window = WaitForWindow(client.pid(), kTitle, true, std::chrono::seconds(60));
  ASSERT_NE(window.id, 0u);

  // With a host, the close button hides the window (the tray's icon brings it back), as everywhere else.
  ASSERT_TRUE(host.Appear()) << host.error();
  ASSERT_TRUE(client.WaitForLog("tray icon host available")) << client.output();
  ASSERT_TRUE(RequestClose(window.id));
  EXPECT_TRUE(client.WaitFor([&] { return !IsMapped(window.id); }));
  EXPECT_FALSE(wm.AskedToIconify(window.id));

  // The host goes away while the window is hidden: the next start of the program shows it.
  ASSERT_TRUE(host.Vanish()) << host.error();
  ASSERT_TRUE(client.WaitForLogCount("tray icon host not available", 2)) << client.output();
  EXPECT_EQ(StartAgain(home), 0);
  EXPECT_TRUE(client.WaitFor([&] { return IsMapped(window.id); }));
  EXPECT_EQ(client.Stop(), 0) << client.output();
}

TEST(WindowReachTest, MinimizedStartWithoutTrayHostIsIconifiedNotHidden) {
  IconifyingWindowManager wm;
  ASSERT_TRUE(wm.ok());
  TempDir home;
  ClientProcess client(VELMOAPP_PATH, {"--minimized"}, home.path());
  auto window = WaitForWindow(client.pid(), kTitle, false, std::chrono::seconds(60));
  ASSERT_NE(window.id, 0u);
  // Iconified from its first showing (mapped with the iconic start state in its hints), or, when the page was
  // quicker than the start-up hook, iconified right after it: either way in the task bar, never hidden.
  EXPECT_TRUE(client.WaitFor([&] {
    return (IsMapped(window.id) && StartsIconic(window.id)) || wm.AskedToIconify(window.id);
  })) << client.output();
  EXPECT_EQ(client.Stop(), 0) << client.output();
}

}  // namespace
}  // namespace velmo::app
