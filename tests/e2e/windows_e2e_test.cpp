// The Windows build of the whole client as a user meets it: velmoapp.exe under wine, beside its node library and
// the stand-in of the web view runtime's loader, against the development stack on the default ports built into it.
// The stand-in runtime shows the program's page in a headless Chromium of the test's own; the test drives that
// page from this side of the browser over the DevTools protocol, and reads what the page cannot show from wine:
// the windows and the clipboard on the X display that wine draws on, the registry through wine's reg.
//
// scripts/test-windows.sh runs these tests after the Windows build's own, with its wine prefix (WINEPREFIX, with a
// persistent wine server), its X display (DISPLAY) and the folder of the programs (VELMO_E2E_WINDOWS_BIN). Without
// that folder they are skipped. Screenshots of each screen go to the Windows build tree's e2e-artifacts folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>

#include "app/testing/client_process.h"
#include "app/token/token.h"
#include "base/files.h"
#include "base/json.h"
#include "base/testing/subprocess.h"
#include "tests/e2e/devtools_driver.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/x_display.h"

namespace velmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::testing::ChildProcess;
using base::testing::RunProcess;
using base::testing::TempDir;
using frelo::winhost::testing::DevToolsPage;
using std::chrono::seconds;

// The Windows web view serves the page as plain http of the asset host.
const char kStartUrl[] = "http://frelo.localhost/";
const char kWindowTitle[] = "velmoapp | 2.17.0";
const char kRunKey[] = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)";
// The runtime version the stand-in loader reports as installed.
const char kRuntimeVersion[] = "120.0.2210.91";

std::string WindowsBin() {
  const char* bin = std::getenv("VELMO_E2E_WINDOWS_BIN");
  return bin ? bin : "";
}

// The path of a program of this machine, looked up in the PATH as a shell does.
std::string Program(std::string_view name) {
  std::string path = base::testing::FindProgram(name);
  return path.empty() ? std::string(name) : path;
}

// The path under which wine's programs see a path of this machine: its Z: drive is the root.
std::string WinePath(const std::string& path) {
  std::string wine = "Z:" + path;
  std::replace(wine.begin(), wine.end(), '/', '\\');
  return wine;
}

// The user's configuration folder (%AppData%) of the wine prefix, as a path of this machine. A program started
// from here gets it from the prefix whatever the environment says (wine sets the user's folders from the registry
// in a process that no Windows program started), so the tests share it and clear the program's folders in it.
std::string PrefixAppData() {
  auto echoed = RunProcess({Program("wine"), "cmd", "/c", "echo %AppData%"}, {{"WINEDEBUG", "-all"}}, seconds(60));
  std::string windows = echoed.out.substr(0, echoed.out.find_first_of("\r\n"));
  auto unix_path = RunProcess({Program("winepath"), "-u", windows}, {{"WINEDEBUG", "-all"}}, seconds(60));
  std::string path = unix_path.out.substr(0, unix_path.out.find_first_of("\r\n"));
  EXPECT_EQ(unix_path.exit_code, 0) << windows << ": " << unix_path.err;
  return path;
}

// Runs wine's reg with `args` to its end.
base::testing::ProcessResult Reg(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {Program("wine"), "reg"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, {{"WINEDEBUG", "-all"}}, seconds(60));
}

// The data of the string value `name` under `key`, read with wine's reg; nothing when there is no such value. A
// query that fails otherwise is a failure of the test, and answers a text that no check expects.
std::optional<std::string> RegistryString(const std::string& key, const std::string& name) {
  auto query = Reg({"query", key, "/v", name});
  if (query.exit_code == 1)
    return std::nullopt;
  if (query.exit_code == 0) {
    // "    <name>    REG_SZ    <data>"
    std::istringstream lines(query.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      const std::string type = "    REG_SZ    ";
      size_t at = line.find(type);
      if (at != std::string::npos && line.find(name) < at)
        return line.substr(at + type.size());
    }
  }
  ADD_FAILURE() << "reg query " << key << " /v " << name << ": exit status " << query.exit_code << "\n"
                << query.out << query.err;
  return "<reg query failed>";
}

// The key of the program's token file on this wine prefix, which it derives from the prefix's machine identifier.
base::Result<std::string> TokenKey() {
  auto guid = RegistryString(R"(HKLM\SOFTWARE\Microsoft\Cryptography)", "MachineGuid");
  if (!guid || guid->starts_with("<"))
    return base::Fail("the wine prefix has no MachineGuid");
  return token::machineIDKeyFor(*guid);
}

// A headless Chromium with a profile of its own, kept off the network, on a debugging port of its choosing: the
// browser of the stand-in web view runtime for one client, so that no cookie or stored page data passes from one
// test to the next, as the real runtime keeps them in the program's own data folder.
class Browser {
 public:
  Browser() {
    // Its own diagnostics (no session bus, no GPU) would bury the test's output.
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        Program("sh"), "-c", "exec \"$0\" \"$@\" 2>/dev/null", Program("chromium"), "--headless", "--no-sandbox",
        "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--remote-debugging-port=0", "--user-data-dir=" + profile_.path(), "about:blank"});
    const std::string port_file = profile_.path() + "/DevToolsActivePort";
    if (Eventually([&] { return !ReadText(port_file).empty() || !process_->Exists(); }, seconds(60))) {
      std::string port = ReadText(port_file);
      port = port.substr(0, port.find('\n'));
      if (!port.empty())
        address_ = "127.0.0.1:" + port;
    }
  }
  // Asked to end, the browser takes its helper processes with it.
  ~Browser() {
    process_->Signal(SIGTERM);
    if (process_->Wait(seconds(20)) == -1)
      process_->Kill();
  }
  // "127.0.0.1:<port>"; empty when the browser did not start.
  const std::string& address() const { return address_; }

 private:
  TempDir profile_;
  std::unique_ptr<ChildProcess> process_;
  std::string address_;
};

// The program under wine with a browser and a copy of the program of its own, and the prefix's configuration
// folder, which it finds without the program's folders. Its standard output and error go to one file.
class Client : public PageSteps<DevToolsDriver> {
 public:
  explicit Client(const std::string& name)
      : PageSteps((fs::path(WindowsBin()).parent_path() / "e2e-artifacts" / name).string()) {
    fs::remove_all(shots_);
    fs::create_directories(shots_);
    for (const char* file : {"velmoapp.exe", "velmonetlibamd64.dll", "WebView2Loader.dll"})
      fs::copy_file(fs::path(WindowsBin()) / file, fs::path(install_.path()) / file);
    ClearAppFolders();
    EXPECT_TRUE(
        base::WriteFileAtomic(home_.path() + "/webview2.version", kRuntimeVersion, base::Permissions::kOwnerOnly)
            .has_value());
    env_ = {{"WINEDEBUG", "-all"},
            {"VELMO_WEBVIEW2_STANDIN_VERSION_FILE", WinePath(home_.path() + "/webview2.version")},
            {"VELMO_WEBVIEW2_STANDIN_DEVTOOLS", browser_.address()},
            {"VELMONET_HEARTBEAT_MS", "200"}};
  }

  // Ends the program, and shows what it logged when the test failed (any test does with E2E_DUMP set).
  ~Client() {
    if (::testing::Test::HasFailure() || std::getenv("E2E_DUMP"))
      Dump();
    driver_.reset();
    if (program_) {
      program_->Kill();
      program_->Wait(seconds(30));
    }
    ClearAppFolders();
  }

  void Dump() const {
    std::string log;
    for (const auto& e : Log())
      log += e.dump() + "\n";
    std::string out = Output();
    if (out.size() > 20000)
      out = out.substr(out.size() - 20000);
    std::cerr << "---- application log\n" << log << "---- output (end)\n" << out << "----\n";
  }

  const std::string& appdata() const { return appdata_; }
  std::string token_file() const { return appdata() + "/velmoapp/token"; }
  std::string program() const { return install_.path() + "/velmoapp.exe"; }
  const std::map<std::string, std::string>& env() const { return env_; }

  // Writes the token file as the program would have after a sign-in.
  void StoreToken(const std::string& token) {
    auto key = TokenKey();
    ASSERT_TRUE(key.has_value()) << key.error().message();
    auto text = token::encryptToken(*key, token);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    fs::create_directories(appdata() + "/velmoapp");
    ASSERT_TRUE(base::WriteFileAtomic(token_file(), *text, base::Permissions::kOwnerOnly).has_value());
  }
  // The token the program stored.
  base::Result<std::string> StoredToken() const {
    std::string key = TRY(TokenKey());
    std::string text = TRY(base::ReadFile(token_file()));
    return token::decryptToken(key, text);
  }

  // Starts the program and connects to the page that its web view opened in the browser.
  void Start(const std::vector<std::string>& args = {}) {
    ASSERT_NE(browser_.address(), "") << "chromium did not start";
    auto before = DevToolsPage::PageTargets(browser_.address());
    ASSERT_TRUE(before.has_value()) << before.error().message();
    const std::set<std::string> old(before->begin(), before->end());
    std::vector<std::string> argv = {Program("sh"), "-c", "exec wine \"$0\" \"$@\" >>'" + output_path() + "' 2>&1",
                                     program()};
    argv.insert(argv.end(), args.begin(), args.end());
    program_ = std::make_unique<ChildProcess>(argv, env_);
    std::string page;
    Eventually(
        [&] {
          auto now = DevToolsPage::PageTargets(browser_.address());
          for (const auto& id : now.value_or(std::vector<std::string>{})) {
            if (!old.contains(id))
              page = id;
          }
          return !page.empty() || !program_->Exists();
        },
        seconds(90));
    ASSERT_NE(page, "") << "the program's web view opened no page\n" << Output();
    auto driver = DevToolsDriver::Attach(browser_.address(), page);
    ASSERT_TRUE(driver.has_value()) << driver.error().message();
    driver_ = std::move(*driver);
  }

  // What the program wrote to its standard output and error, where the page's log lines go.
  std::string Output() const { return ReadText(output_path()); }
  bool WaitForOutput(const std::string& text, size_t count = 1, std::chrono::milliseconds timeout = seconds(30)) {
    return Eventually([&] { return CountOf(Output(), text) >= count; }, timeout);
  }
  std::vector<base::Json> Log() const { return testing::ReadClientLog(appdata()); }
  size_t LogCount(const std::string& message) const { return CountMessages(Log(), message); }

 private:
  std::string output_path() const { return home_.path() + "/output.log"; }
  // The app folder and the web view's data folder (named after the program file).
  void ClearAppFolders() {
    for (const char* folder : {"velmoapp", "velmoapp.exe"})
      fs::remove_all(fs::path(appdata_) / folder);
  }

  TempDir home_, install_;
  const std::string appdata_ = PrefixAppData();
  Browser browser_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<ChildProcess> program_;
};

// The start-at-login value is the prefix's, shared by every start of the program: none is left before or after.
class RunValueCleared {
 public:
  RunValueCleared() { Clear(); }
  ~RunValueCleared() { Clear(); }

 private:
  static void Clear() { (void)Reg({"delete", kRunKey, "/v", "velmoapp", "/f"}); }  // best-effort: may not exist
};

std::string TestName() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The number of the program's windows on the screen.
size_t ShownWindows() {
  size_t n = 0;
  for (const auto& w : WindowsTitled(kWindowTitle))
    n += w.viewable;
  return n;
}

class WindowsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsBin().empty())
      GTEST_SKIP() << "VELMO_E2E_WINDOWS_BIN names no Windows build (scripts/test-windows.sh sets it)";
  }
};

// A first start, and everything a signed-in user does in one run of the program: the sign-in screen, the identity
// server's page inside the window, the home screen connected after signing in, with the figures of the account;
// "DISCONNECT" and "CONNECT"; a node stopped by the network; the start-at-login switch (the Run value); the referral
// link on the Windows clipboard; the daily boost unlocking and claimed; a second start handing over; "Logout".
TEST_F(WindowsE2eTest, FirstStartSignInHomeScreenAndBackOut) {
  Stack stack;
  ASSERT_TRUE(stack.ok()) << stack.error();
  RunValueCleared run_value;
  // The boost stays locked until the unlock time is shortened below.
  ASSERT_OK(stack.Admin("POST", "/admin/settings", {{"reward_unlock_seconds", 1000000}}));
  // Connection time declared today: 200,000 s (2 days, 7 hrs, 33 mins and 20 s) earning 2,000 points.
  const std::string earlier = stack.DemoToken();
  for (int secs : {86400, 86400, 27200})
    ASSERT_OK(stack.Send("POST", stack.url("node") + "/heartbeat", {{"seconds", secs}}, earlier));

  Client client(TestName());
  ASSERT_NO_FATAL_FAILURE(client.Start());
  DevToolsDriver& d = client.driver();

  ASSERT_TRUE(client.HasText("Login", "button", seconds(60)));
  EXPECT_TRUE(client.HasText("Sign up", "button"));
  EXPECT_EQ(d.CurrentUrl().value_or(""), kStartUrl);
  EXPECT_TRUE(Eventually([] { return ShownWindows() == 1; }));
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
  ASSERT_OK(d.SendKeys(*user, "demo"));
  ASSERT_OK(d.SendKeys(*password, "demo-password"));
  client.ClickText("Sign in");

  // Back in the program through the loopback callback: the home screen, the token stored.
  ASSERT_TRUE(client.HasText("Claim Daily Boost", "h2", seconds(60))) << d.CurrentUrl().value_or("?");
  EXPECT_EQ(d.CurrentUrl().value_or(""), std::string(kStartUrl) + "#/home");
  auto token = client.StoredToken();
  ASSERT_TRUE(token.has_value()) << token.error().message();
  EXPECT_OK(stack.Send("GET", stack.url("identity") + "/oauth2/userinfo", nullptr, *token));
  // The sign-in started the node: the home screen shows it connected, with the figures of the account.
  EXPECT_TRUE(client.WaitForTextOf(".pill-text", "Connected", seconds(60)));
  EXPECT_TRUE(client.HasText("DISCONNECT", "button"));
  EXPECT_TRUE(client.HasText("Unlock in 10 min", "span"));
  EXPECT_TRUE(client.HasText("75%", "span"));
  EXPECT_TRUE(client.HasText("2,000", "span"));
  EXPECT_TRUE(client.HasText("2 days, 7 hrs, 33 mins", "span"));
  client.Shot("03-home-connected");

  // "DISCONNECT": the node stops and the health check leaves it stopped.
  client.ClickText("DISCONNECT");
  EXPECT_TRUE(client.WaitForTextOf(".pill-text", "Disconnected"));
  EXPECT_TRUE(client.HasText("Disconnected manually", "p"));
  EXPECT_TRUE(client.WaitForOutput("Manual disconnection initiated"));
  const size_t starts = client.LogCount("StartSDK called - beginning");
  EXPECT_TRUE(client.WaitForOutput("Skipping health check - manual disconnect active"));
  EXPECT_EQ(client.CallHost("IsSDKRunning").value_or("error"), false);
  EXPECT_EQ(client.TextOf(".pill-text"), "Disconnected");
  EXPECT_EQ(client.LogCount("StartSDK called - beginning"), starts);
  client.Shot("04-disconnected");

  // "CONNECT" starts the node again and the pill follows.
  client.ClickText("CONNECT");
  EXPECT_TRUE(client.WaitForTextOf(".pill-text", "Connected", seconds(60)));
  EXPECT_TRUE(client.WaitForOutput("Manual connection successful"));
  EXPECT_GT(client.LogCount("StartSDK called - beginning"), starts);
  client.Shot("05-reconnected");

  // The network stops answering heartbeats: the node gives up and the page starts a reconnection.
  ASSERT_OK(stack.Admin("POST", "/admin/settings", {{"heartbeat_fail", true}}));
  EXPECT_TRUE(client.WaitForTextOf(".pill-text", "Reconnecting", seconds(60)));
  EXPECT_TRUE(client.WaitForOutput("SDK not running, attempting reconnection..."));
  client.Shot("06-reconnecting");
  ASSERT_OK(stack.Admin("POST", "/admin/settings", {{"heartbeat_fail", false}}));
  EXPECT_TRUE(client.WaitForTextOf(".pill-text", "Connected", seconds(60)));

  // Start at login, from the menu: the value under the current user's Run key; a first start without a token made
  // none.
  client.ClickCss("button[aria-label=Menu]");
  ASSERT_OK(d.WaitFor("return document.querySelector('[role=switch]') !== null"));
  EXPECT_TRUE(client.WaitForOutput("Autostart status: false"));
  EXPECT_EQ(RegistryString(kRunKey, "velmoapp"), std::nullopt);
  client.ClickCss("[role=switch]");
  std::optional<std::string> run_value_data;
  EXPECT_TRUE(Eventually([&] { return (run_value_data = RegistryString(kRunKey, "velmoapp")).has_value(); }));
  EXPECT_EQ(run_value_data.value_or("<none>"), "\"" + WinePath(client.program()) + "\" --minimized");
  EXPECT_OK(d.WaitFor("return document.querySelector('[role=switch]').getAttribute('aria-checked') === 'true'"));
  client.Shot("07-menu-autostart-on");
  client.ClickCss("[role=switch]");
  EXPECT_TRUE(Eventually([&] { return !RegistryString(kRunKey, "velmoapp").has_value(); }));
  EXPECT_OK(d.WaitFor("return document.querySelector('[role=switch]').getAttribute('aria-checked') === 'false'"));
  EXPECT_TRUE(client.WaitForOutput("Autostart disabled"));

  // "Refer a friend" puts the user's referral link on the Windows clipboard, which wine offers on the X display.
  auto demo = stack.Admin("GET", "/admin/users/demo");
  ASSERT_TRUE(demo.has_value()) << demo.error().message();
  const std::string link = stack.url("identity") + "/registration?referral_code=" + demo->value("referral_code", "?");
  client.ClickText("Refer a friend");
  EXPECT_TRUE(client.HasText("Copied", "button"));
  client.Shot("08-referral-copied");
  std::optional<std::string> clipboard;
  EXPECT_TRUE(Eventually([&] { return (clipboard = ClipboardText()) == link; })) << clipboard.value_or("<nothing>");

  // With a short unlock time the boost is open when the page loads again, and claiming it closes it for the day.
  ASSERT_OK(stack.Admin("POST", "/admin/settings", {{"reward_unlock_seconds", 1}}));
  ASSERT_OK(d.Navigate(kStartUrl));
  ASSERT_TRUE(client.HasText("Claim Now", "button", seconds(60)));
  client.Shot("09-boost-unlocked");
  auto before = stack.Admin("GET", "/admin/users/demo");
  ASSERT_TRUE(before.has_value());
  client.ClickText("Claim Now");
  EXPECT_TRUE(client.HasText("See you tomorrow", "span"));
  EXPECT_TRUE(client.WaitForOutput("Reward claimed"));
  auto after = stack.Admin("GET", "/admin/users/demo");
  ASSERT_TRUE(after.has_value());
  EXPECT_GT((*after)["points"].get<double>(), (*before)["points"].get<double>()) << after->dump();
  client.Shot("10-boost-claimed");

  // A second start hands over to the running program and ends with 0; one window stays on the screen.
  auto second = RunProcess({Program("wine"), client.program()}, client.env(), seconds(60));
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(ShownWindows(), 1u);
  EXPECT_TRUE(client.HasText("See you tomorrow", "span"));

  // "Logout": signed out here and at the identity server, back on the sign-in screen. The menu closes by itself
  // a few seconds after the pointer left it; the menu button opens it again only once it is closed.
  EXPECT_OK(d.WaitFor("return document.querySelector('[role=switch]') === null"));
  client.ClickCss("button[aria-label=Menu]");
  client.ClickText("Logout");
  ASSERT_TRUE(client.HasText("Login", "button", seconds(60)));
  EXPECT_EQ(d.CurrentUrl().value_or(""), kStartUrl);
  EXPECT_TRUE(Eventually([&] { return !fs::exists(client.token_file()); }));
  EXPECT_TRUE(client.WaitForOutput("Logout clicked"));
  EXPECT_FALSE(stack.Send("GET", stack.url("identity") + "/oauth2/userinfo", nullptr, *token).has_value());
  client.Shot("11-signed-out");
  auto authenticated = client.CallHost("IsAuthenticated");
  ASSERT_TRUE(authenticated.has_value()) << authenticated.error().message();
  EXPECT_EQ(*authenticated, false);
}

// "--minimized" (the start-at-login entry's option) with a stored token: the program reaches the home screen with
// its window hidden, and shows it when asked as the tray's "Show" asks.
TEST_F(WindowsE2eTest, MinimizedStartIsHidden) {
  Stack stack;
  ASSERT_TRUE(stack.ok()) << stack.error();
  RunValueCleared run_value;
  Client client(TestName());
  ASSERT_NO_FATAL_FAILURE(client.StoreToken(stack.DemoToken()));
  ASSERT_NO_FATAL_FAILURE(client.Start({"--minimized"}));

  // The page has loaded (the first completed navigation, which shows a window in its start state) and reached the
  // home screen, and no window of the program is on the screen.
  ASSERT_TRUE(client.HasText("Claim Daily Boost", "h2", seconds(60)));
  EXPECT_TRUE(Eventually([] { return ShownWindows() == 0; }));
  // It stays hidden while the page works on: a signed-in start has made the start-at-login value by now.
  EXPECT_TRUE(client.WaitForOutput("Autostart status: true"));
  EXPECT_EQ(ShownWindows(), 0u);
  client.Shot("01-home-while-hidden");

  // The tray's "Show" calls the window's show through the shell's runtime, as this call does.
  ASSERT_OK(client.CallHost("Show"));
  EXPECT_TRUE(Eventually([] { return ShownWindows() == 1; }));
  client.Shot("02-shown-after-minimized-start");
}

}  // namespace
}  // namespace velmo::e2e
