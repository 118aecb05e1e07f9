// The whole client as a user meets it: the program built for these tests (WebDriver automation allowed) on a
// virtual display against the development stack on the default ports built into it, driven through WebKitWebDriver.
// Each test walks one flow; screenshots of each screen go to the build tree's e2e-artifacts folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "app/testing/client_process.h"
#include "app/token/token.h"
#include "app/tray/testing/fake_host.h"
#include "base/http/http.h"
#include "base/json.h"
#include "base/testing/subprocess.h"
#include "devstack/testing/devstack_process.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/webdriver.h"
#include "tests/e2e/x_display.h"
#include "velmo/version.h"

namespace velmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;
using std::chrono::seconds;

const char kStartUrl[] = "frelo://frelo.localhost/";
const char kWindowTitle[] = "velmoapp | " VELMO_VERSION;

// One start of the client under WebDriver, with a configuration folder, a runtime folder (the single-instance
// lock) and a copy of the program of its own.
class Client : public PageSteps<WebDriver> {
 public:
  explicit Client(const std::string& name)
      : PageSteps(std::string(VELMO_E2E_ARTIFACTS) + "/" + name), install_(VELMOAPP_E2E_PATH) {
    fs::remove_all(shots_);
    fs::create_directories(shots_);
    env_ = {{"XDG_CONFIG_HOME", home_.path()},
            {"XDG_RUNTIME_DIR", runtime_.path()},
            {"XDG_DATA_HOME", home_.path() + "/data"},
            {"XDG_CACHE_HOME", home_.path() + "/cache"},
            {"VELMONET_HEARTBEAT_MS", "200"}};
  }

  // A failed test shows what the program logged (any test does with E2E_DUMP set). The session ends before the
  // program's folders go.
  ~Client() {
    if (::testing::Test::HasFailure() || std::getenv("E2E_DUMP")) {
      std::string log;
      for (const auto& e : Log())
        log += e.dump() + "\n";
      std::string err = Stderr();
      if (err.size() > 20000)
        err = err.substr(err.size() - 20000);
      std::cerr << "---- application log\n" << log << "---- standard error (end)\n" << err << "----\n";
    }
    driver_.reset();
  }

  const std::string& home() const { return home_.path(); }
  std::string token_file() const { return home_.path() + "/velmoapp/token"; }
  std::string autostart_file() const { return home_.path() + "/autostart/velmoapp.desktop"; }
  const std::string& program() const { return install_.program(); }
  const std::map<std::string, std::string>& env() const { return env_; }

  // Adds to (or replaces in) the environment of the program's next start.
  void SetEnv(const std::string& key, const std::string& value) { env_[key] = value; }
  void StoreToken(const std::string& token) { ASSERT_TRUE(token::SaveTokenToFile(token_file(), token).has_value()); }

  // Starts the program; the session opens once its web view exists.
  void Start(const std::vector<std::string>& args = {}) {
    auto driver = WebDriver::Start(env_, stderr_path());
    ASSERT_TRUE(driver.has_value()) << driver.error().message();
    driver_ = std::move(*driver);
    auto st = driver_->NewSession(install_.program(), args);
    ASSERT_TRUE(st.has_value()) << st.error().message() << "\n" << ReadText(stderr_path());
  }

  // Everything the program and the driver wrote to standard error, where the page's log lines go.
  std::string Stderr() const { return ReadText(stderr_path()); }
  bool WaitForStderr(const std::string& text, size_t count = 1, std::chrono::milliseconds timeout = seconds(30)) {
    return Eventually([&] { return CountOf(Stderr(), text) >= count; }, timeout);
  }
  std::vector<base::Json> Log() const { return testing::ReadClientLog(home_.path()); }
  size_t LogCount(const std::string& message) const { return CountMessages(Log(), message); }

 private:
  std::string stderr_path() const { return runtime_.path() + "/stderr.log"; }

  testing::ClientInstall install_;
  TempDir home_, runtime_;
  std::map<std::string, std::string> env_;
};

std::string TestName() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A first start: the sign-in screen, the identity server's page inside the window, the home screen after signing
// in, with the node started by the sign-in, the menu's start-at-login switch, the referral link on the clipboard, and
// "Logout" back to the sign-in screen.
TEST(E2eTest, SignInFromFirstStartAndBackOut) {
  Stack stack;
  ASSERT_TRUE(stack.ok()) << stack.error();
  Client client(TestName());
  ASSERT_NO_FATAL_FAILURE(client.Start());
  WebDriver& d = client.driver();

  ASSERT_TRUE(client.HasText("Login", "button"));
  EXPECT_TRUE(client.HasText("Sign up", "button"));
  EXPECT_EQ(d.CurrentUrl().value_or(""), kStartUrl);
  client.Shot("01-sign-in");

  // "Login" shows the identity server's sign-in page inside the window.
  client.ClickText("Login");
  ASSERT_OK(d.WaitFor("return location.href.startsWith('" + stack.url("identity") +
                      "/realms/velmo-prod/protocol/openid-connect/auth') && "
                      "!!document.querySelector('input[name=password]')"));
  client.Shot("02-identity-sign-in");
  EXPECT_FALSE(fs::exists(client.token_file()));

  auto user = d.FindElement("input[name=username]");
  auto password = d.FindElement("input[name=password]");
  ASSERT_TRUE(user && password);
  ASSERT_TRUE(d.SendKeys(*user, "demo").has_value());
  ASSERT_TRUE(d.SendKeys(*password, "demo-password").has_value());
  client.ClickText("Sign in");

  // Back in the program: the home screen, the token stored.
  ASSERT_TRUE(client.HasText("Claim Daily Boost", "h2", seconds(60))) << d.CurrentUrl().value_or("?");
  EXPECT_EQ(d.CurrentUrl().value_or(""), std::string(kStartUrl) + "#/home");
  auto token = token::ReadTokenFromFile(client.token_file());
  ASSERT_TRUE(token.has_value()) << token.error().message();
  EXPECT_OK(stack.Send("GET", stack.url("identity") + "/oauth2/userinfo", nullptr, *token));
  // The sign-in started the node before the window came back: the home screen shows it connected.
  EXPECT_TRUE(client.WaitForTextOf(".pill-text", "Connected"));
  EXPECT_TRUE(client.HasText("DISCONNECT", "button"));
  client.Shot("03-home-after-sign-in");

  // Start at login, from the menu; a first start without a token made no entry.
  client.ClickCss("button[aria-label=Menu]");
  ASSERT_OK(d.WaitFor("return document.querySelector('[role=switch]') !== null"));
  EXPECT_TRUE(client.WaitForStderr("Autostart status: false"));
  EXPECT_FALSE(fs::exists(client.autostart_file()));
  client.ClickCss("[role=switch]");
  EXPECT_TRUE(Eventually([&] { return fs::exists(client.autostart_file()); })) << client.autostart_file();
  EXPECT_OK(d.WaitFor("return document.querySelector('[role=switch]').getAttribute('aria-checked') === 'true'"));
  EXPECT_NE(ReadText(client.autostart_file()).find(client.program()), std::string::npos);
  EXPECT_NE(ReadText(client.autostart_file()).find("--minimized"), std::string::npos);
  client.Shot("04-menu-autostart-on");
  client.ClickCss("[role=switch]");
  EXPECT_TRUE(Eventually([&] { return !fs::exists(client.autostart_file()); }));
  EXPECT_OK(d.WaitFor("return document.querySelector('[role=switch]').getAttribute('aria-checked') === 'false'"));
  EXPECT_TRUE(client.WaitForStderr("Autostart disabled"));

  // "Refer a friend" puts the user's referral link on the clipboard.
  auto demo = stack.Admin("GET", "/admin/users/demo");
  ASSERT_TRUE(demo.has_value()) << demo.error().message();
  const std::string link = stack.url("identity") + "/registration?referral_code=" + demo->value("referral_code", "?");
  client.ClickText("Refer a friend");
  EXPECT_TRUE(client.HasText("Copied", "button"));
  client.Shot("05-referral-copied");
  EXPECT_EQ(ClipboardText().value_or("<nothing>"), link);
  EXPECT_TRUE(client.HasText("Refer a friend", "button"));

  // Still connected, and no reconnection was ever needed.
  EXPECT_EQ(client.TextOf(".pill-text"), "Connected");
  EXPECT_TRUE(client.HasText("75%"));
  EXPECT_EQ(CountOf(client.Stderr(), "SDK not running, attempting reconnection..."), 0u);
  client.Shot("06-connected");

  // "Logout": signed out here and at the identity server, back on the sign-in screen. The menu closes by itself
  // a few seconds after the pointer left it; the menu button opens it again only once it is closed.
  EXPECT_OK(d.WaitFor("return document.querySelector('[role=switch]') === null"));
  client.ClickCss("button[aria-label=Menu]");
  client.ClickText("Logout");
  ASSERT_TRUE(client.HasText("Login", "button", seconds(60)));
  EXPECT_EQ(d.CurrentUrl().value_or(""), kStartUrl);
  EXPECT_TRUE(Eventually([&] { return !fs::exists(client.token_file()); }));
  EXPECT_TRUE(client.WaitForStderr("Logout clicked"));
  // Signed out at the identity server too: the token of that session no longer holds.
  EXPECT_FALSE(stack.Send("GET", stack.url("identity") + "/oauth2/userinfo", nullptr, *token).has_value());
  client.Shot("07-signed-out");
  auto authenticated = client.CallHost("IsAuthenticated");
  ASSERT_TRUE(authenticated.has_value()) << authenticated.error().message();
  EXPECT_EQ(*authenticated, false);
}

// From the sign-in screen through the identity server's sign-in form, as the demo user.
void SignInAtTheIdentityServer(Client& client, Stack& stack) {
  WebDriver& d = client.driver();
  client.ClickText("Login");
  ASSERT_OK(d.WaitFor("return location.href.startsWith('" + stack.url("identity") +
                      "/realms/velmo-prod/protocol/openid-connect/auth') && "
                      "!!document.querySelector('input[name=password]')"));
  auto user = d.FindElement("input[name=username]");
  auto password = d.FindElement("input[name=password]");
  ASSERT_TRUE(user && password);
  ASSERT_TRUE(d.SendKeys(*user, "demo").has_value());
  ASSERT_TRUE(d.SendKeys(*password, "demo-password").has_value());
  client.ClickText("Sign in");
}

// A new user's first sign-in, three times over, since whether the first home screen was right used to depend on
// the order of the node's start, the page's reload and its first questions: the home screen shows the node
// connected soon after "Sign in", and never a lost connection on the way.
TEST(E2eTest, FirstSignInOpensConnectedEveryTime) {
  Stack stack;
  ASSERT_TRUE(stack.ok()) << stack.error();
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Client client(TestName() + "-" + std::to_string(run));
    ASSERT_NO_FATAL_FAILURE(client.Start());
    WebDriver& d = client.driver();
    ASSERT_TRUE(client.HasText("Login", "button"));
    ASSERT_NO_FATAL_FAILURE(SignInAtTheIdentityServer(client, stack));

    // Watches the page from "Sign in" until the pill reads "Connected"; a lost connection must never show. A
    // reconnection that had to wait for its re-check would take 40 seconds.
    std::string seen_lost, pill;
    const bool connected = Eventually(
        [&] {
          auto state = d.Execute(R"(
            const pill = document.querySelector('.pill-text');
            return [pill ? pill.textContent : '', document.body ? document.body.innerText : ''];)");
          if (!state || !state->is_array() || state->size() != 2)
            return false;  // the page is being replaced
          pill = (*state)[0].get<std::string>();
          const std::string body = (*state)[1].get<std::string>();
          for (const char* lost : {"Connection lost", "connection issue", "Reconnecting"}) {
            if (seen_lost.empty() && (body.find(lost) != std::string::npos || pill == lost))
              seen_lost = lost;
          }
          return pill == "Connected";
        },
        seconds(15), std::chrono::milliseconds(20));
    EXPECT_TRUE(connected) << "the pill reads \"" << pill << "\"";
    EXPECT_EQ(seen_lost, "") << "the home screen showed \"" << seen_lost << "\"";
    EXPECT_EQ(d.CurrentUrl().value_or(""), std::string(kStartUrl) + "#/home");
    client.Shot("01-home-after-sign-in");

    // The page's own record: every question it asked found the node running, and it started no reconnection.
    size_t checks = 0;
    for (const auto& e : client.Log()) {
      if (e.value("message", "") != "SDK running check")
        continue;
      ++checks;
      EXPECT_EQ(e.value("C.IsRunning()", -1), 1) << e.dump();
    }
    EXPECT_GT(checks, 0u);
    const std::string page = client.Stderr();
    EXPECT_EQ(CountOf(page, "SDK not running, attempting reconnection..."), 0u);
    EXPECT_EQ(CountOf(page, "Failed to update connected state"), 0u);
    // The node was started once, by the sign-in.
    EXPECT_EQ(client.LogCount("StartSDK called - beginning"), 1u);
    if (::testing::Test::HasFailure())
      break;
  }
}

// A start with a stored token: the home screen with the node connected and the user's figures; "DISCONNECT" and
// "CONNECT"; a node stopped by the network; the daily boost unlocking and claimed; a second start of the program.
TEST(E2eTest, SignedInStartOnTheHomeScreen) {
  Stack stack;
  ASSERT_TRUE(stack.ok()) << stack.error();
  // The boost stays locked until the unlock time is shortened below.
  ASSERT_OK(stack.Admin("POST", "/admin/settings", {{"reward_unlock_seconds", 1000000}}));
  const std::string token = stack.DemoToken();
  // Connection time declared today: 200,000 s (2 days, 7 hrs, 33 mins and 20 s) earning 2,000 points.
  for (int secs : {86400, 86400, 27200})
    ASSERT_OK(stack.Send("POST", stack.url("node") + "/heartbeat", {{"seconds", secs}}, token));

  Client client(TestName());
  client.StoreToken(token);
  ASSERT_NO_FATAL_FAILURE(client.Start());
  WebDriver& d = client.driver();

  // The node started with the program: the home screen opens connected, with the figures of the account.
  ASSERT_TRUE(client.HasText("Claim Daily Boost", "h2", seconds(60)));
  EXPECT_TRUE(client.WaitForTextOf(".pill-text", "Connected", seconds(60)));
  EXPECT_TRUE(client.HasText("Unlock in 10 min", "span"));
  EXPECT_TRUE(client.HasText("75%", "span"));
  // The page adds the day's figures to the earlier days' totals (none here).
  EXPECT_TRUE(client.HasText("2,000", "span"));
  EXPECT_TRUE(client.HasText("2 days, 7 hrs, 33 mins", "span"));
  client.Shot("01-home-connected");

  // "DISCONNECT": the node stops and the health check leaves it stopped.
  client.ClickText("DISCONNECT");
  EXPECT_TRUE(client.WaitForTextOf(".pill-text", "Disconnected"));
  EXPECT_TRUE(client.HasText("Disconnected manually", "p"));
  EXPECT_TRUE(client.HasText("Connect to the internet to restart earning.", "p"));
  EXPECT_TRUE(client.WaitForStderr("Manual disconnection initiated"));
  const size_t starts = client.LogCount("StartSDK called - beginning");
  const size_t reconnections = CountOf(client.Stderr(), "Attempting SDK reconnection...");
  EXPECT_TRUE(client.WaitForStderr("Skipping health check - manual disconnect active"));
  EXPECT_EQ(client.CallHost("IsSDKRunning").value_or("error"), false);
  EXPECT_EQ(client.TextOf(".pill-text"), "Disconnected");
  EXPECT_TRUE(client.HasText("CONNECT", "button"));
  EXPECT_EQ(client.LogCount("StartSDK called - beginning"), starts);
  EXPECT_EQ(CountOf(client.Stderr(), "Attempting SDK reconnection..."), reconnections);
  client.Shot("02-disconnected");

  // "CONNECT" starts the node again and the pill follows.
  client.ClickText("CONNECT");
  EXPECT_TRUE(client.WaitForTextOf(".pill-text", "Connected", seconds(60)));
  EXPECT_TRUE(client.WaitForStderr("Manual connection successful"));
  EXPECT_GT(client.LogCount("StartSDK called - beginning"), starts);
  EXPECT_TRUE(client.HasText("DISCONNECT", "button"));
  client.Shot("03-reconnected");

  // The network stops answering heartbeats: the node gives up and the page starts a reconnection.
  ASSERT_OK(stack.Admin("POST", "/admin/settings", {{"heartbeat_fail", true}}));
  EXPECT_TRUE(client.WaitForTextOf(".pill-text", "Reconnecting", seconds(60)));
  EXPECT_TRUE(client.HasText("RECONNECTING...", "button"));
  EXPECT_TRUE(client.WaitForStderr("SDK not running, attempting reconnection..."));
  client.Shot("04-reconnecting");
  ASSERT_OK(stack.Admin("POST", "/admin/settings", {{"heartbeat_fail", false}}));

  // With a short unlock time the boost is open when the page loads again, and claiming it closes it for the day.
  ASSERT_OK(stack.Admin("POST", "/admin/settings", {{"reward_unlock_seconds", 1}}));
  ASSERT_OK(d.Navigate(kStartUrl));
  ASSERT_TRUE(client.HasText("Claim Now", "button", seconds(60)));
  client.Shot("05-boost-unlocked");
  auto before = stack.Admin("GET", "/admin/users/demo");
  ASSERT_TRUE(before.has_value());
  client.ClickText("Claim Now");
  EXPECT_TRUE(client.HasText("See you tomorrow", "span"));
  EXPECT_TRUE(client.WaitForStderr("Reward claimed"));
  auto after = stack.Admin("GET", "/admin/users/demo");
  ASSERT_TRUE(after.has_value());
  EXPECT_GT((*after)["points"].get<double>(), (*before)["points"].get<double>()) << after->dump();
  client.Shot("06-boost-claimed");

  // A second start hands over to the running program and ends; one window stays. (The self-updater of the first
  // start has put the store's newer release in place by then; it carries the same lock.)
  EXPECT_TRUE(Eventually([&] { return client.LogCount("update installed and waiting for application restart") > 0; },
                         seconds(60)));
  auto second = base::testing::RunProcess({client.program()}, client.env(), seconds(60));
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  auto windows = WindowsTitled(kWindowTitle);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(windows[0].viewable);
  EXPECT_EQ(d.WindowHandles().value_or(std::vector<std::string>{}).size(), 1u);
  EXPECT_TRUE(client.HasText("See you tomorrow", "span"));
}

// "--minimized" (the start-at-login entry's option): the program runs with its window hidden. The desktop shows
// tray icons here (a notification-area host on the program's session bus): without one, a hidden window could not
// be brought back, and the program minimises it instead.
TEST(E2eTest, MinimizedStartIsHidden) {
  Stack stack;
  ASSERT_TRUE(stack.ok()) << stack.error();
  tray::testing::SessionBus bus;
  ASSERT_NE(bus.address(), "");
  tray::testing::FakeTrayHost tray_host(bus.address());
  ASSERT_TRUE(tray_host.Appear()) << tray_host.error();
  Client client(TestName());
  client.SetEnv("DBUS_SESSION_BUS_ADDRESS", bus.address());
  client.StoreToken(stack.DemoToken());
  ASSERT_NO_FATAL_FAILURE(client.Start({"--minimized"}));

  // The page has loaded (the first completed navigation, which shows a window) and reached the home screen, and
  // no window is on the screen.
  ASSERT_TRUE(client.HasText("Claim Daily Boost", "h2", seconds(60)));
  auto shown = [] {
    size_t n = 0;
    for (const auto& w : WindowsTitled(kWindowTitle))
      n += w.viewable;
    return n;
  };
  EXPECT_TRUE(Eventually([&] { return shown() == 0; }));
  // It stays hidden while the page works on.
  EXPECT_TRUE(client.WaitForStderr("Autostart status: true"));
  EXPECT_EQ(shown(), 0u);

  // The window is there to be shown again (the tray's "Show" does this).
  ASSERT_OK(client.CallHost("Show"));
  EXPECT_TRUE(Eventually([&] { return shown() == 1; }));
  client.Shot("01-shown-after-minimized-start");
}

}  // namespace
}  // namespace velmo::e2e
