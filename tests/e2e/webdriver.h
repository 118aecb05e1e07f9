// A small WebDriver client for the end-to-end tests: it starts WebKitWebDriver, which starts the program under test
// (built with automation allowed) and drives its web view like a user would.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/testing/subprocess.h"

namespace velmo::e2e {

class WebDriver {
 public:
  // Starts WebKitWebDriver on a free loopback port with `env` added to its environment (the program inherits it).
  // The driver's and the program's standard error go to the file `error_log`.
  static base::Result<std::unique_ptr<WebDriver>> Start(const std::map<std::string, std::string>& env,
                                                        const std::string& error_log);
  // Ends the session (the driver then ends the program) and the driver.
  ~WebDriver();

  // Starts the program and opens a session on its web view.
  base::Status NewSession(const std::string& binary, const std::vector<std::string>& args);
  base::Status DeleteSession();

  // Runs `script` (a function body; `arguments` holds `args`) in the page and returns its value.
  base::Result<base::Json> Execute(const std::string& script, const base::Json& args = base::Json::array());
  // Like Execute, for scripts that call arguments[arguments.length - 1] with their result.
  base::Result<base::Json> ExecuteAsync(const std::string& script, const base::Json& args = base::Json::array());

  // The first element matching the CSS selector; its element reference.
  base::Result<std::string> FindElement(const std::string& css);
  // The first element matching the XPath expression.
  base::Result<std::string> FindElementByXPath(const std::string& xpath);
  // The first visible element of the page whose own text (whitespace trimmed) is `text`, within `tag` ("*" for
  // any), waiting up to `timeout` for it to appear.
  base::Result<std::string> WaitForText(const std::string& text,
                                        const std::string& tag = "*",
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
  base::Status Click(const std::string& element);
  base::Status SendKeys(const std::string& element, const std::string& text);
  base::Result<std::string> Text(const std::string& element);

  base::Status Navigate(const std::string& url);
  base::Result<std::string> CurrentUrl();
  base::Result<std::vector<std::string>> WindowHandles();
  // Saves a PNG screenshot of the page.
  base::Status Screenshot(const std::string& path);

  // Polls `script` (a function body that returns a truthy value when done) until it holds or `timeout` passes.
  base::Status WaitFor(const std::string& script, std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  WebDriver() = default;
  base::Result<base::Json> Call(const std::string& method, const std::string& path, const base::Json& body);
  base::Result<std::string> Find(const std::string& using_, const std::string& value);

  std::unique_ptr<base::testing::ChildProcess> driver_;
  std::string base_url_;
  std::string session_;
};

}  // namespace velmo::e2e
