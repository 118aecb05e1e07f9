// What both page drivers of the end-to-end tests (WebDriver on Linux, the DevTools driver on Windows) do alike.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "base/crypto.h"
#include "base/error.h"
#include "base/json.h"

namespace velmo::e2e {

// A script's value as JavaScript's `if` reads it.
inline bool Truthy(const base::Json& v) {
  return !v.is_null() && v != false && v != 0 && v != "";
}

// Writes a screenshot the browser sent as base64 PNG data to `path`.
inline base::Status WritePng(const std::string& path, const std::string& base64) {
  std::string png = TRY(base::Base64Decode(base64));
  std::ofstream out(path, std::ios::binary);
  out << png;
  if (!out)
    return base::Fail("write " + path);
  return base::Ok();
}

// Runs `script` with `execute` every 200 ms until its value is truthy, for at most `timeout`.
template <typename Execute>
base::Status WaitForScript(Execute execute, const std::string& script, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string last;
  for (;;) {
    auto value = execute(script);
    if (value && Truthy(*value))
      return base::Ok();
    last = value ? value->dump() : value.error().message();
    if (std::chrono::steady_clock::now() >= deadline)
      return base::Fail("timed out waiting for: " + script + " (last: " + last + ")");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Runs `find` (giving an element's handle or an error) every 200 ms until it finds the element with the text
// `text`, for at most `timeout`. On time-out the error names the page's address and what it shows, read through
// the driver's CurrentUrl and Execute.
template <typename Driver, typename Find>
base::Result<std::string> WaitForElement(Driver& driver,
                                         const std::string& text,
                                         std::chrono::milliseconds timeout,
                                         Find find) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    base::Result<std::string> found = find();
    if (found)
      return found;
    if (std::chrono::steady_clock::now() >= deadline) {
      auto url = driver.CurrentUrl();
      auto shown =
          driver.Execute("return document.body ? document.body.innerText : document.documentElement.outerHTML");
      return base::Fail("no element with the text \"" + text + "\" on " + (url ? *url : url.error().message()) +
                        ", which shows: " + (shown ? shown->dump().substr(0, 600) : shown.error().message()) + " (" +
                        found.error().message() + ")");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace velmo::e2e
