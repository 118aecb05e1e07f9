// What the end-to-end tests of both systems share: the development stack on its default ports with its admin API,
// waiting for a condition with a bound, and small text helpers.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/http/http.h"
#include "base/json.h"
#include "devstack/testing/devstack_process.h"

namespace velmo::e2e {

using devstack::testing::DevstackProcess;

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

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// Polls `done` every `interval` until it holds or `timeout` passes.
template <typename F>
bool Eventually(F done,
                std::chrono::milliseconds timeout = std::chrono::seconds(30),
                std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done())
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(interval);
  }
}

// How many entries of a client log have `message`.
inline size_t CountMessages(const std::vector<base::Json>& log, const std::string& message) {
  size_t n = 0;
  for (const auto& e : log)
    n += e.value("message", "") == message;
  return n;
}

// The steps a test takes on the program's page, over the driver of its system (WebDriver on Linux, the DevTools
// driver on Windows; both offer the same calls). Screenshots go into the test's artifact folder.
template <typename Driver>
class PageSteps {
 public:
  explicit PageSteps(std::string shots) : shots_(std::move(shots)) {}

  Driver& driver() { return *driver_; }

  // Saves a screenshot of the page, once it has loaded and its background pictures are decoded.
  void Shot(const std::string& name) {
    EXPECT_OK(driver_->WaitFor("return document.readyState === 'complete'"));
    // Background pictures are decoded after the load; wait for them and two frames (at most 2 s, frames may not
    // come while the window is hidden).
    EXPECT_OK(driver_->ExecuteAsync(R"(
      const done = arguments[arguments.length - 1];
      const urls = [...document.querySelectorAll('*')]
          .map((e) => getComputedStyle(e).backgroundImage)
          .filter((b) => b.startsWith('url('))
          .map((b) => b.slice(4, -1).replace(/^"|"$/g, ''));
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const decoded = Promise.all(urls.map((u) => { const i = new Image(); i.src = u; return i.decode().catch(() => {}); }));
      Promise.race([decoded.then(frames), new Promise((r) => setTimeout(r, 2000))]).then(() => done(true));)"));
    auto st = driver_->Screenshot(shots_ + "/" + name + ".png");
    EXPECT_TRUE(st.has_value()) << name << ": " << st.error().message();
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
  bool HasText(const std::string& text,
               const std::string& tag = "*",
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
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
  bool WaitForTextOf(const std::string& css,
                     const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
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

 protected:
  std::string shots_;
  std::unique_ptr<Driver> driver_;
};

// The development stack on the default ports, with its admin API.
class Stack {
 public:
  // The default ports are shared by every program on this machine; another one may hold them for a while.
  Stack() {
    Eventually(
        [this] {
          process_ = std::make_unique<DevstackProcess>(std::vector<std::string>{}, DevstackProcess::Ports::kDefault);
          return process_->ok() || process_->error().find("cannot listen") == std::string::npos;
        },
        std::chrono::seconds(120), std::chrono::seconds(1));
  }
  ~Stack() {
    if (::testing::Test::HasFailure() || std::getenv("E2E_DUMP"))
      std::cerr << "---- velmo-devstack output\n" << process_->Output() << "----\n";
  }
  bool ok() const { return process_->ok(); }
  std::string error() const { return process_->error() + "\n" + process_->Output(); }
  std::string url(const std::string& service) const { return process_->url(service); }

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
  std::unique_ptr<DevstackProcess> process_;
};

}  // namespace velmo::e2e
