// A web view for the host's tests: it records what the host asks of it, in order, and completes a navigation when
// the test says so. Like a real one, it is used on the window's thread only; a test reads its record there too
// (or after the loop has ended).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/host/windows/webview.h"

namespace frelo::winhost::testing {

class FakeWebView : public WebView {
 public:
  // What the host did, shared with the test, which keeps it after the host has taken the web view.
  struct Record {
    std::vector<std::string> calls;
    std::vector<std::string> scripts;
    void* window = nullptr;
    std::string start_url;
    WebViewEvents events;
    Padding padding;
    bool visible = true;
    options::RGBA background;
    bool transparent = false;
  };

  explicit FakeWebView(std::shared_ptr<Record> record) : record_(std::move(record)) {}

  base::Status Setup(void* window, const std::string& start_url, WebViewEvents events) override {
    record_->calls.push_back("Setup");
    record_->window = window;
    record_->start_url = start_url;
    record_->events = std::move(events);
    return base::Ok();
  }
  void Resize() override { record_->calls.push_back("Resize"); }
  void SetPadding(const Padding& padding) override {
    if (padding == record_->padding)
      return;
    record_->padding = padding;
    record_->calls.push_back("SetPadding");
  }
  void Focus() override { record_->calls.push_back("Focus"); }
  void NotifyParentWindowPositionChanged() override { record_->calls.push_back("Moved"); }
  base::Status SetVisible(bool visible) override {
    record_->visible = visible;
    record_->calls.push_back(visible ? "Visible" : "Invisible");
    return base::Ok();
  }
  base::Status SetBackgroundColour(const options::RGBA& colour, bool transparent) override {
    record_->background = colour;
    record_->transparent = transparent;
    record_->calls.push_back("Background");
    return base::Ok();
  }
  void ExecuteScript(const std::string& script) override {
    record_->scripts.push_back(script);
    record_->calls.push_back("Script");
  }

 private:
  std::shared_ptr<Record> record_;
};

}  // namespace frelo::winhost::testing
