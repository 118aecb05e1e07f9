/*
 * Speaks the WebDriver protocol over HTTP to a WebKitWebDriver process that it starts and stops
 * itself. Start has to succeed before an object exists, and NewSession must follow before anything
 * that works on the page, because those requests carry the session id in their path. The requests
 * of a session go through Call, which turns transport errors and error answers into a failed
 * result and unwraps the answer's value. Element references come from the find methods and are
 * passed back as plain strings to click, type or read text. Destruction undoes the two steps in
 * reverse: session first, then driver.
 */
#include "tests/e2e/webdriver.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/http/http.h"
#include "tests/e2e/driver_support.h"

namespace velmo::e2e {
namespace {

// The key under which WebDriver answers carry an element reference.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Binds a loopback socket, reads back the port the kernel gave it and closes the socket so that
// the driver can bind that port itself. Returns 0 when a step fails.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return 0;
  // Zeroed, so sin_port stays 0, which asks the kernel to pick a port.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

}  // namespace

base::Result<std::unique_ptr<WebDriver>> WebDriver::Start(const std::map<std::string, std::string>& env,
                                                          const std::string& error_log) {
  // The constructor is private, so std::make_unique could not call it. Owning the object from here
  // on means that a failed return below also runs the destructor, which stops a driver already
  // launched.
  std::unique_ptr<WebDriver> driver(new WebDriver);
  int port = FreePort();
  if (port == 0)
    return base::Fail("no free port for WebKitWebDriver");
  driver->base_url_ = "http://127.0.0.1:" + std::to_string(port);
  // The shell sends standard error to the log file; the driver's own output stays on the pipe.
  driver->driver_ = std::make_unique<base::testing::ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", "exec /usr/bin/WebKitWebDriver --port=\"$0\" 2>>\"$1\"",
                               std::to_string(port), error_log},
      env);
  // Up to 200 tries with 50 ms between them: about 10 seconds when connections are refused at
  // once, longer when requests run into their own limit of 1 second.
  for (int i = 0; i < 200; ++i) {
    base::http::Request req;
    req.url = driver->base_url_ + "/status";
    auto res =
        base::http::DefaultClient().Do(base::Context::Background().WithTimeout(std::chrono::seconds(1)).first, req);
    if (res && res->status_code == 200)
      return driver;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return base::Fail("WebKitWebDriver did not start");
}

WebDriver::~WebDriver() {
  // The session has to go while the driver still runs to answer the request. The id is empty when
  // no session was opened or it was already deleted.
  if (!session_.empty())
    (void)DeleteSession();  // best-effort
  // Null when Start found no free port.
  if (driver_) {
    driver_->Signal(SIGTERM);
    driver_->Wait(std::chrono::seconds(10));
  }
}

// Only a POST sends `body`; for GET and DELETE the argument is ignored. An answer without a
// "value" member gives a null Json.
base::Result<base::Json> WebDriver::Call(const std::string& method, const std::string& path, const base::Json& body) {
  base::http::Request req;
  req.method = method;
  req.url = base_url_ + path;
  if (method == "POST") {
    req.body = body.dump();
    req.header.Set("Content-Type", "application/json; charset=utf-8");
  }
  auto res =
      base::http::DefaultClient().Do(base::Context::Background().WithTimeout(std::chrono::seconds(120)).first, req);
  if (!res)
    return base::Fail(base::Error::Wrap(res.error(), "webdriver " + method + " " + path));
  auto json = base::JsonParse(res->body);
  // WebDriver reports its errors as JSON too, so a body that parses is not enough; the raw body
  // goes into the message because it names the error.
  if (res->status_code != 200 || !json)
    return base::Fail("webdriver " + method + " " + path + ": " + std::to_string(res->status_code) + " " + res->body);
  return json->contains("value") ? (*json)["value"] : base::Json();
}

base::Status WebDriver::NewSession(const std::string& binary, const std::vector<std::string>& args) {
  // The driver launches the program itself, from the path and arguments given here.
  base::Json caps = {
      {"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  auto value = TRY(Call("POST", "/session", caps));
  session_ = value.value("sessionId", "");
  if (session_.empty())
    return base::Fail("webdriver: no session id in " + value.dump());
  return base::Ok();
}

base::Status WebDriver::DeleteSession() {
  // Cleared before the request, so that the destructor does not try again after a failed delete.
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

base::Result<std::string> WebDriver::Find(const std::string& using_, const std::string& value) {
  auto found = TRY(Call("POST", "/session/" + session_ + "/element", {{"using", using_}, {"value", value}}));
  // An answer without an element reference counts as not found.
  if (!found.is_object() || !found.contains(kElementKey))
    return base::Fail("no element " + value + ": " + found.dump());
  return found[kElementKey].get<std::string>();
}

base::Result<std::string> WebDriver::FindElement(const std::string& css) {
  return Find("css selector", css);
}

base::Result<std::string> WebDriver::FindElementByXPath(const std::string& xpath) {
  return Find("xpath", xpath);
}

base::Result<std::string> WebDriver::WaitForText(const std::string& text,
                                                 const std::string& tag,
                                                 std::chrono::milliseconds timeout) {
  // The text is placed in a single-quoted XPath literal, which has no way to escape a quote.
  if (text.find('\'') != std::string::npos)
    return base::Fail("WaitForText: quotes are not supported: " + text);
  // The innermost element of that kind with exactly this text.
  const std::string match = "normalize-space(.)='" + text + "'";
  // With tag "*" and text "Hi", both elements of <p><b>Hi</b></p> match the text; the second
  // condition drops the p, since its b matches as well.
  const std::string xpath = "//" + tag + "[" + match + "][not(descendant::" + tag + "[" + match + "])]";
  return WaitForElement(*this, text, timeout, [&] { return FindElementByXPath(xpath); });
}

base::Status WebDriver::Click(const std::string& element) {
  TRY(Call("POST", "/session/" + session_ + "/element/" + element + "/click", base::Json::object()));
  return base::Ok();
}

base::Status WebDriver::SendKeys(const std::string& element, const std::string& text) {
  TRY(Call("POST", "/session/" + session_ + "/element/" + element + "/value", {{"text", text}}));
  return base::Ok();
}

base::Result<std::string> WebDriver::Text(const std::string& element) {
  auto value = TRY(Call("GET", "/session/" + session_ + "/element/" + element + "/text", {}));
  // A value that is not a string becomes an empty text, not an error.
  return value.is_string() ? value.get<std::string>() : std::string();
}

base::Status WebDriver::Navigate(const std::string& url) {
  TRY(Call("POST", "/session/" + session_ + "/url", {{"url", url}}));
  return base::Ok();
}

base::Result<std::string> WebDriver::CurrentUrl() {
  auto value = TRY(Call("GET", "/session/" + session_ + "/url", {}));
  return value.is_string() ? value.get<std::string>() : std::string();
}

base::Result<std::vector<std::string>> WebDriver::WindowHandles() {
  auto value = TRY(Call("GET", "/session/" + session_ + "/window/handles", {}));
  std::vector<std::string> handles;
  for (const auto& h : value)
    handles.push_back(h.get<std::string>());
  return handles;
}

base::Status WebDriver::Screenshot(const std::string& path) {
  auto value = TRY(Call("GET", "/session/" + session_ + "/screenshot", {}));
  if (!value.is_string())
    return base::Fail("webdriver: no screenshot");
  return WritePng(path, value.get<std::string>());
}

base::Status WebDriver::WaitFor(const std::string& script, std::chrono::milliseconds timeout) {
  // The lambda leaves Execute's `args` at its default, an empty array.
  return WaitForScript([this](const std::string& s) { return Execute(s); }, script, timeout);
}

}  // namespace velmo::e2e
