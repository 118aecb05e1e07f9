// The whole client as a user meets it: the program built for these tests (WebDriver automation allowed) on a
// virtual display against the development stack on the default ports built into it, driven through WebKitWebDriver.
// Each test walks one flow; screenshots of each screen go to the build tree's e2e-artifacts folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "app/testing/client_process.h"
#include "app/token/token.h"
#include "base/http/http.h"
#include "base/json.h"
#include "base/testing/subprocess.h"
#include "devstack/testing/devstack_process.h"
#include "tests/e2e/webdriver.h"
#include "tests/e2e/x_display.h"

namespace velmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;
using devstack::testing::DevstackProcess;
using std::chrono::seconds;

#define ASSERT_OK(expr)                                            \
  do {                                                             \
    auto status_ = (expr);                                         \
    ASSERT_TRUE(status_.has_value()) << status_.error().message(); \
  } while (0)
#define EXPECT_OK(expr)                                            \
  do {                                                             \
    auto status_ = (expr);                                         \
    EXPECT_TRUE(status_.has_value()) << status_.error().message(); \
  } while (0)

const char kStartUrl[] = "frelo://frelo.localhost/";
const char kWindowTitle[] = "velmoapp | 2.17.0";

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// Polls `done` every 100 ms until it holds or `timeout` passes.
template <typename F>
bool Eventually(F done, std::chrono::milliseconds timeout = seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done())
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The development stack on the default ports, with its admin API.
class Stack {
 public:
  Stack() : process_({}, DevstackProcess::Ports::kDefault) {}
  bool ok() const { return process_.ok(); }
  std::string error() const { return process_.error() + "\n" + process_.Output(); }
  std::string url(const std::string& service) const { return process_.url(service); }

  base::Result<base::Json> Send(const std::string& method,
                                const std::string& url,
                                const base::Json& body,
                                const std::string& bearer = "") {
    base::http::Request req;
    req.method = method;
    req.url = url;
    if (!body.is_null()) {
      req.body = body.dump();
      req.header.Set("Content-Type", "application/json");
    }
    if (!bearer.empty())
      req.header.Set("Authorization", "Bearer " + bearer);
    auto res = base::http::DefaultClient().Do(base::Context::Background(), req);
    if (!res)
      return base::Fail(res.error());
    if (res->status_code != 200)
      return base::Fail(method + " " + url + ": " + std::to_string(res->status_code) + " " + res->body);
    return base::JsonParse(res->body);
  }
  base::Result<base::Json> Admin(const std::string& method, const std::string& path, const base::Json& body = {}) {
    return Send(method, url("admin") + path, body);
  }
  // A token of the demo user, as if the user had signed in earlier.
  std::string DemoToken() {
    auto minted = Admin("POST", "/admin/users", {{"user", "demo"}, {"password", "demo-password"}});
    EXPECT_TRUE(minted.has_value()) << minted.error().message();
    return minted ? minted->value("token", "") : "";
  }

 private:
  DevstackProcess process_;
};

// One start of the client under WebDriver, with a configuration folder, a runtime folder (the single-instance
// lock) and a copy of the program of its own.
class Client {
 public:
  explicit Client(const std::string& name)
      : install_(VELMOAPP_E2E_PATH), shots_(std::string(VELMO_E2E_ARTIFACTS) + "/" + name) {
    fs::remove_all(shots_);
    fs::create_directories(shots_);
    env_ = {{"XDG_CONFIG_HOME", home_.path()},
            {"XDG_RUNTIME_DIR", runtime_.path()},
            {"XDG_DATA_HOME", home_.path() + "/data"},
            {"XDG_CACHE_HOME", home_.path() + "/cache"},
            {"VELMONET_HEARTBEAT_MS", "200"}};
  }

  const std::string& home() const { return home_.path(); }
  std::string token_file() const { return home_.path() + "/velmoapp/token"; }
  std::string autostart_file() const { return home_.path() + "/autostart/velmoapp.desktop"; }
  const std::string& program() const { return install_.program(); }
  const std::map<std::string, std::string>& env() const { return env_; }
  WebDriver& driver() { return *driver_; }

  void StoreToken(const std::string& token) { ASSERT_TRUE(token::SaveTokenToFile(token_file(), token).has_value()); }

  // Starts the program; the session opens once its web view exists.
  void Start(const std::vector<std::string>& args = {}) {
    auto driver = WebDriver::Start(env_, stderr_path());
    ASSERT_TRUE(driver.has_value()) << driver.error().message();
    driver_ = std::move(*driver);
    auto st = driver_->NewSession(install_.program(), args);
    ASSERT_TRUE(st.has_value()) << st.error().message() << "\n" << ReadText(stderr_path());
  }

  // Saves a screenshot of the page under the test's artifact folder.
  void Shot(const std::string& name) {
    auto st = driver_->Screenshot(shots_ + "/" + name + ".png");
    EXPECT_TRUE(st.has_value()) << name << ": " << st.error().message();
  }

  // Everything the program and the driver wrote to standard error, where the page's log lines go.
  std::string Stderr() const { return ReadText(stderr_path()); }
  bool WaitForStderr(const std::string& text, size_t count = 1, std::chrono::milliseconds timeout = seconds(30)) {
    return Eventually([&] { return CountOf(Stderr(), text) >= count; }, timeout);
  }
  std::vector<base::Json> Log() const { return testing::ReadClientLog(home_.path()); }
  size_t LogCount(const std::string& message) const {
    size_t n = 0;
    for (const auto& e : Log())
      n += e.value("message", "") == message;
    return n;
  }

  // Clicks the innermost element with exactly `text`, once it appears.
  void ClickText(const std::string& text, const std::string& tag = "button") {
    auto el = driver_->WaitForText(text, tag);
    ASSERT_TRUE(el.has_value()) << el.error().message();
    auto st = driver_->Click(*el);
    ASSERT_TRUE(st.has_value()) << text << ": " << st.error().message();
  }
  void ClickCss(const std::string& css) {
    base::Result<std::string> el = base::Fail("not looked up");
    Eventually([&] { return (el = driver_->FindElement(css)).has_value(); });
    ASSERT_TRUE(el.has_value()) << el.error().message();
    auto st = driver_->Click(*el);
    ASSERT_TRUE(st.has_value()) << css << ": " << st.error().message();
  }
  bool HasText(const std::string& text, const std::string& tag = "*", std::chrono::milliseconds timeout = seconds(30)) {
    auto el = driver_->WaitForText(text, tag, timeout);
    if (!el)
      ADD_FAILURE() << el.error().message();
    return el.has_value();
  }
  // The text of the first element matching `css`, or the error.
  std::string TextOf(const std::string& css) {
    auto el = driver_->FindElement(css);
    if (!el)
      return "<" + el.error().message() + ">";
    auto text = driver_->Text(*el);
    return text ? *text : "<" + text.error().message() + ">";
  }
  // Waits until the element matching `css` reads `text`.
  bool WaitForTextOf(const std::string& css, const std::string& text, std::chrono::milliseconds timeout = seconds(30)) {
    std::string last;
    bool ok = Eventually([&] { return (last = TextOf(css)) == text; }, timeout);
    if (!ok)
      ADD_FAILURE() << css << " reads \"" << last << "\", expected \"" << text << "\"";
    return ok;
  }
  // Calls a bound method of the page's host object and answers its result.
  base::Result<base::Json> CallHost(const std::string& method) {
    return driver_->ExecuteAsync(
        "const done = arguments[arguments.length - 1];"
        "window.go.jsbridge.jsbridge[arguments[0]]().then(done, e => done({error: String(e)}));",
        base::Json::array({method}));
  }

 private:
  std::string stderr_path() const { return runtime_.path() + "/stderr.log"; }

  testing::ClientInstall install_;
  TempDir home_, runtime_;
  std::string shots_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<WebDriver> driver_;
};

std::string TestName() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A first start: the sign-in screen, the identity server's page inside the window, the home screen after signing
// in, with the node started by the page, the menu's start-at-login switch, the referral link on the clipboard, and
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
  EXPECT_TRUE(fs::exists(client.token_file()));
  // The node did not run at sign-in: the page's health check starts it and the pill shows the reconnection.
  EXPECT_TRUE(client.WaitForTextOf(".pill-text", "Reconnecting"));
  EXPECT_TRUE(client.HasText("RECONNECTING...", "button"));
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

  // The reconnection started by the health check is confirmed by its re-check 40 seconds later.
  EXPECT_TRUE(client.WaitForTextOf(".pill-text", "Connected", seconds(90)));
  EXPECT_TRUE(client.HasText("DISCONNECT", "button"));
  EXPECT_TRUE(client.HasText("75%"));
  EXPECT_TRUE(client.WaitForStderr("Reconnection successful after wait"));
  client.Shot("06-connected");

  // "Logout": signed out here and at the identity server, back on the sign-in screen.
  client.ClickCss("button[aria-label=Menu]");
  client.ClickText("Logout");
  ASSERT_TRUE(client.HasText("Login", "button", seconds(60)));
  EXPECT_EQ(d.CurrentUrl().value_or(""), kStartUrl);
  EXPECT_TRUE(Eventually([&] { return !fs::exists(client.token_file()); }));
  EXPECT_TRUE(client.WaitForStderr("Logout clicked"));
  client.Shot("07-signed-out");
  auto authenticated = client.CallHost("IsAuthenticated");
  ASSERT_TRUE(authenticated.has_value()) << authenticated.error().message();
  EXPECT_EQ(*authenticated, false);
}

}  // namespace
}  // namespace velmo::e2e
