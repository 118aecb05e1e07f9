// Drives a page of a Chromium through its DevTools protocol, with the calls of the WebDriver client: the Windows
// end-to-end tests reach the program's page this way, in the browser that the stand-in web view runtime shows it
// in. Element references are the protocol's remote object identifiers, valid until the page's document changes.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "shell/host/windows/testing/devtools_page.h"

namespace velmo::e2e {

class DevToolsDriver {
 public:
  // Connects to the page target `target_id` of the browser whose debugging server is at `address` ("host:port").
  static base::Result<std::unique_ptr<DevToolsDriver>> Attach(const std::string& address, const std::string& target_id);

  // Runs `script` (a function body; `arguments` holds `args`) in the page's top-level document and returns its
  // value; a returned promise is waited for.
  base::Result<base::Json> Execute(const std::string& script, const base::Json& args = base::Json::array());
  // Like Execute, for scripts that call arguments[arguments.length - 1] with their result.
  base::Result<base::Json> ExecuteAsync(const std::string& script, const base::Json& args = base::Json::array());

  // The first element matching the CSS selector.
  base::Result<std::string> FindElement(const std::string& css);
  // The innermost visible element within `tag` ("*" for any) whose text (whitespace trimmed and collapsed) is
  // `text`, waiting up to `timeout` for it to appear.
  base::Result<std::string> WaitForText(const std::string& text,
                                        const std::string& tag = "*",
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // A click of the mouse at the middle of the element, scrolled into view first, as a user clicks.
  base::Status Click(const std::string& element);
  // Focuses the element and types `text` into it.
  base::Status SendKeys(const std::string& element, const std::string& text);
  // The element's rendered text, trimmed.
  base::Result<std::string> Text(const std::string& element);

  base::Status Navigate(const std::string& url);
  base::Result<std::string> CurrentUrl();
  // Saves a PNG picture of the page.
  base::Status Screenshot(const std::string& path);

  // Polls `script` (a function body that returns a truthy value when done) until it holds or `timeout` passes.
  base::Status WaitFor(const std::string& script, std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  DevToolsDriver() = default;
  // Sends a command and waits for its result (at most a minute).
  base::Result<base::Json> Call(const std::string& method, const base::Json& params);
  // Calls `function` (a function's source) with `this` the element; its value.
  base::Result<base::Json> OnElement(const std::string& element, const std::string& function);
  // The value of an evaluation's reply, or the exception it reports.
  base::Result<base::Json> ValueOf(const base::Json& reply, const std::string& what);

  std::unique_ptr<frelo::winhost::testing::DevToolsPage> page_;
};

}  // namespace velmo::e2e
