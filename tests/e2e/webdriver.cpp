#include "tests/e2e/webdriver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base/crypto.h"
#include "base/http/http.h"

namespace velmo::e2e {
namespace {

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

}  // namespace

base::Result<std::unique_ptr<WebDriver>> WebDriver::Start(const std::map<std::string, std::string>& env) {
  std::unique_ptr<WebDriver> driver(new WebDriver);
  int port = FreePort();
  driver->base_url_ = "http://127.0.0.1:" + std::to_string(port);
  driver->driver_ = std::make_unique<base::testing::ChildProcess>(
      std::vector<std::string>{"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port)}, env);
  // Wait until the driver answers.
  for (int i = 0; i < 200; ++i) {
    base::http::Client client;
    base::http::Request req;
    req.url = driver->base_url_ + "/status";
    auto res = client.Do(base::Context::Background().WithTimeout(std::chrono::seconds(1)).first, req);
    if (res && res->status_code == 200) return driver;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return base::Fail("WebKitWebDriver did not start");
}

WebDriver::~WebDriver() {
  if (!session_.empty()) (void)DeleteSession();
}

base::Result<base::Json> WebDriver::Call(const std::string& method, const std::string& path, const base::Json& body) {
  base::http::Client client;
  base::http::Request req;
  req.method = method;
  req.url = base_url_ + path;
  if (method != "GET") {
    req.body = body.dump();
    req.header.Set("Content-Type", "application/json");
  }
  auto res = client.Do(base::Context::Background().WithTimeout(std::chrono::seconds(120)).first, req);
  if (!res) return base::Fail(base::Error::Wrap(res.error(), "webdriver " + path));
  auto json = TRY(base::JsonParse(res->body));
  if (res->status_code != 200) return base::Fail("webdriver " + path + ": " + res->body);
  return json.contains("value") ? json["value"] : base::Json();
}

base::Status WebDriver::NewSession(const std::string& binary, const std::vector<std::string>& args) {
  base::Json caps = {{"capabilities",
                      {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  auto value = TRY(Call("POST", "/session", caps));
  session_ = value.value("sessionId", "");
  if (session_.empty()) return base::Fail("webdriver: no session id");
  return base::Ok();
}

base::Status WebDriver::DeleteSession() {
  std::string id = session_;
  session_.clear();
  TRY(Call("DELETE", "/session/" + id, base::Json::object()));
  return base::Ok();
}

base::Result<base::Json> WebDriver::Execute(const std::string& script, const base::Json& args) {
  return Call("POST", "/session/" + session_ + "/execute/sync", {{"script", script}, {"args", args}});
}

base::Result<base::Json> WebDriver::ExecuteAsync(const std::string& script, const base::Json& args) {
  return Call("POST", "/session/" + session_ + "/execute/async", {{"script", script}, {"args", args}});
}

base::Result<std::string> WebDriver::FindElement(const std::string& css) {
  auto value = TRY(Call("POST", "/session/" + session_ + "/element", {{"using", "css selector"}, {"value", css}}));
  if (!value.is_object() || value.empty()) return base::Fail("no element " + css);
  return value.begin().value().get<std::string>();
}

base::Status WebDriver::Click(const std::string& element) {
  TRY(Call("POST", "/session/" + session_ + "/element/" + element + "/click", base::Json::object()));
  return base::Ok();
}

base::Result<std::string> WebDriver::CurrentUrl() {
  auto value = TRY(Call("GET", "/session/" + session_ + "/url", {}));
  return value.is_string() ? value.get<std::string>() : std::string();
}

base::Status WebDriver::Screenshot(const std::string& path) {
  auto value = TRY(Call("GET", "/session/" + session_ + "/screenshot", {}));
  if (!value.is_string()) return base::Fail("webdriver: no screenshot");
  std::string png = TRY(base::Base64Decode(value.get<std::string>()));
  std::ofstream(path, std::ios::binary) << png;
  return base::Ok();
}

base::Status WebDriver::WaitFor(const std::string& script, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string last;
  while (std::chrono::steady_clock::now() < deadline) {
    auto value = Execute(script);
    if (value && !value->is_null() && *value != false && *value != 0 && *value != "") return base::Ok();
    last = value ? value->dump() : value.error().message();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return base::Fail("timed out waiting for: " + script + " (last: " + last + ")");
}

}  // namespace velmo::e2e
