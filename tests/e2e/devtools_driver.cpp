/*
 * Translates page-level steps into DevTools commands and blocks until each is answered. Every
 * command passes through Call, which turns the page connection's callback into a wait; script
 * results then pass through ValueOf, which separates an exception in the page from a value.
 * Elements travel as object ids: the find methods obtain one by evaluating without returnByValue,
 * and OnElement sends it back as the `this` of a function. Click and SendKeys combine such a
 * function call with input commands.
 */
#include "tests/e2e/devtools_driver.h"

#include <future>

#include "tests/e2e/driver_support.h"

namespace velmo::e2e {
namespace {

using frelo::winhost::testing::DevToolsPage;

// The innermost visible element within a tag whose normalised text is the one asked for; null when there is none.
constexpr char kFindText[] = R"JS(
  const [text, tag] = arguments;
  const norm = (s) => s.replace(/\s+/g, ' ').trim();
  const visible = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
  const candidates = [...document.querySelectorAll(tag)].filter((e) => norm(e.textContent) === text);
  return candidates.find((e) => visible(e) &&
      !candidates.some((d) => d !== e && e.contains(d))) || null;)JS";

}  // namespace

base::Result<std::unique_ptr<DevToolsDriver>> DevToolsDriver::Attach(const std::string& address,
                                                                     const std::string& target_id) {
  // The constructor is private, so std::make_unique cannot reach it. The driver is handed out only
  // after page_ is set, which the other methods rely on without checking.
  std::unique_ptr<DevToolsDriver> driver(new DevToolsDriver);
  driver->page_ = TRY(DevToolsPage::Attach(address, target_id, nullptr));
  return driver;
}

base::Result<base::Json> DevToolsDriver::Call(const std::string& method, const base::Json& params) {
  // Shared with the callback, so a reply that comes after the time-out below still finds a live
  // promise to fill. The callback may run only once, as a second set_value would throw.
  auto promise = std::make_shared<std::promise<base::Result<base::Json>>>();
  auto reply = promise->get_future();
  page_->Call(method, params, [promise](base::Result<base::Json> result) { promise->set_value(std::move(result)); });
  if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    return base::Fail(method + ": no reply within a minute");
  return reply.get();
}

base::Result<base::Json> DevToolsDriver::ValueOf(const base::Json& reply, const std::string& what) {
  // A script that throws still yields a successful reply, with the exception inside it; throwing
  // new Error('x') gives an error starting "script: Uncaught: Error: x". A thrown plain value has
  // no description, so its JSON is shown instead.
  if (reply.contains("exceptionDetails")) {
    const auto& details = reply["exceptionDetails"];
    std::string text = details.value("text", "exception");
    if (details.contains("exception"))
      text += ": " + details["exception"].value("description", details["exception"].dump());
    return base::Fail(what + ": " + text);
  }
  const auto& result = reply.value("result", base::Json::object());
  // A script that returns undefined has no "value" in its reply and gives null here.
  return result.value("value", base::Json());
}

base::Result<base::Json> DevToolsDriver::Execute(const std::string& script, const base::Json& args) {
  // The wrapper function lets the script use `return` and `arguments`: "return arguments[0] + 1"
  // with [2] gives 3. The line breaks keep a trailing // comment in the script from swallowing the
  // closing brace. `args` must be a JSON array, because apply spreads it.
  const std::string expression = "(function() {\n" + script + "\n}).apply(null, " + args.dump() + ")";
  auto reply =
      TRY(Call("Runtime.evaluate",
               {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}, {"userGesture", true}}));
  return ValueOf(reply, "script");
}

base::Result<base::Json> DevToolsDriver::ExecuteAsync(const std::string& script, const base::Json& args) {
  // `done` is appended after the arguments, so ["save"] arrives as "save", done. Evaluation waits
  // for the promise, so a script that never calls `done` ends in Call's time-out, while one that
  // throws before that rejects the promise and is reported as an error.
  const std::string expression =
      "new Promise((done) => { (function() {\n" + script + "\n}).apply(null, [..." + args.dump() + ", done]); })";
  auto reply =
      TRY(Call("Runtime.evaluate",
               {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}, {"userGesture", true}}));
  return ValueOf(reply, "script");
}

base::Result<std::string> DevToolsDriver::FindElement(const std::string& css) {
  // Dumping the selector as JSON quotes and escapes it into a valid JavaScript string, even when
  // it contains quotes itself.
  const std::string expression = "document.querySelector(" + base::Json(css).dump() + ")";
  auto reply = TRY(Call("Runtime.evaluate", {{"expression", expression}}));
  // Reports an invalid selector as the exception it raises; a valid one without a match evaluates
  // to null, which carries no objectId and is handled below.
  TRY(ValueOf(reply, css));
  const auto& result = reply.value("result", base::Json::object());
  if (!result.contains("objectId"))
    return base::Fail("no element " + css);
  return result["objectId"].get<std::string>();
}

base::Result<std::string> DevToolsDriver::WaitForText(const std::string& text,
                                                      const std::string& tag,
                                                      std::chrono::milliseconds timeout) {
  // Only the page's text is normalised, so `text` must already have single spaces and no outer
  // ones. For a button wrapping a span that reads "Save", the tag "*" finds the span and "button"
  // finds the button.
  const std::string expression =
      "(function() {" + std::string(kFindText) + "}).apply(null, " + base::Json::array({text, tag}).dump() + ")";
  // Every error in here, also a missing reply, counts as not found yet and is retried. The timeout
  // is checked between attempts, so one slow command can make the wait longer than `timeout`.
  return WaitForElement(*this, text, timeout, [&]() -> base::Result<std::string> {
    auto reply = TRY(Call("Runtime.evaluate", {{"expression", expression}}));
    TRY(ValueOf(reply, "find"));
    const auto& result = reply.value("result", base::Json::object());
    if (!result.contains("objectId"))
      return base::Fail("not found");
    return result["objectId"].get<std::string>();
  });
}

base::Result<base::Json> DevToolsDriver::OnElement(const std::string& element, const std::string& function) {
  auto reply = TRY(Call("Runtime.callFunctionOn", {{"objectId", element},
                                                   {"functionDeclaration", function},
                                                   {"returnByValue", true},
                                                   {"awaitPromise", true},
                                                   {"userGesture", true}}));
  return ValueOf(reply, "element");
}

base::Status DevToolsDriver::Click(const std::string& element) {
  // The middle of the element in the viewport, after scrolling it there; a covered or empty element is an error.
  auto where = TRY(OnElement(element, R"JS(function() {
    this.scrollIntoView({block: 'center', inline: 'center'});
    const r = this.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return 'the element has no size';
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    const top = document.elementFromPoint(x, y);
    if (top !== this && !this.contains(top)) return 'the element is covered by ' + (top ? top.outerHTML.slice(0, 200) : 'nothing');
    return [x, y];
  })JS"));
  // The function answers with a string for an obstacle and an array for a position. A box 100 wide
  // starting at 40 gives x = 90, in viewport coordinates, which the mouse events take as they are.
  // A child lying on top is accepted, since its click bubbles up to the element.
  if (where.is_string())
    return base::Fail("click: " + where.get<std::string>());
  if (!where.is_array() || where.size() != 2)
    return base::Fail("click: no position: " + where.dump());
  const double x = where[0].get<double>(), y = where[1].get<double>();
  // Moves the pointer there first, so hover effects apply before the button goes down.
  TRY(Call("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", x}, {"y", y}}));
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    TRY(Call("Input.dispatchMouseEvent",
             {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"buttons", 1}, {"clickCount", 1}}));
  }
  return base::Ok();
}

base::Status DevToolsDriver::SendKeys(const std::string& element, const std::string& text) {
  // The inserted text goes to whatever has the focus, so this must come first. Existing content is
  // not cleared, and no key events are produced for the characters.
  TRY(OnElement(element, "function() { this.focus(); }"));
  TRY(Call("Input.insertText", {{"text", text}}));
  return base::Ok();
}

base::Result<std::string> DevToolsDriver::Text(const std::string& element) {
  // An element without innerText, such as an SVG shape, makes trim() throw and so ends as an
  // error, not as empty text.
  auto value = TRY(OnElement(element, "function() { return this.innerText.trim(); }"));
  return value.is_string() ? value.get<std::string>() : std::string();
}

base::Status DevToolsDriver::Navigate(const std::string& url) {
  auto reply = TRY(Call("Page.navigate", {{"url", url}}));
  // A failed navigation is still answered with a normal reply, so the error has to be looked for.
  // Success does not mean that the page has finished loading.
  if (reply.contains("errorText"))
    return base::Fail("navigate to " + url + ": " + reply["errorText"].get<std::string>());
  return base::Ok();
}

base::Result<std::string> DevToolsDriver::CurrentUrl() {
  auto value = TRY(Execute("return location.href"));
  return value.is_string() ? value.get<std::string>() : std::string();
}

base::Status DevToolsDriver::Screenshot(const std::string& path) {
  auto reply = TRY(Call("Page.captureScreenshot", {{"format", "png"}}));
  if (!reply.contains("data") || !reply["data"].is_string())
    return base::Fail("devtools: no screenshot");
  return WritePng(path, reply["data"].get<std::string>());
}

base::Status DevToolsDriver::WaitFor(const std::string& script, std::chrono::milliseconds timeout) {
  // A script error counts as not done yet; the last one appears in the time-out message.
  return WaitForScript([this](const std::string& s) { return Execute(s); }, script, timeout);
}

}  // namespace velmo::e2e
