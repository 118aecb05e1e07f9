/*
 * Fulfils the `WebView` interface without any web view behind it: `Setup` returns an error, the
 * other status methods succeed and the void methods do nothing, so a caller learns of the absence
 * from `Setup` alone.
 */
#include "shell/host/windows/webview.h"

namespace frelo::winhost {
namespace {

class UnavailableWebView : public WebView {
 public:
  base::Status Setup(void*, const std::string&, WebViewEvents) override {
    return base::Fail("error calling Webview2Loader: no web view is built into this program");
  }
  void Resize() override {}
  void SetPadding(const Padding&) override {}
  void Focus() override {}
  void NotifyParentWindowPositionChanged() override {}
  base::Status SetVisible(bool) override { return base::Ok(); }
  base::Status SetBackgroundColour(const options::RGBA&, bool) override { return base::Ok(); }
  void ExecuteScript(const std::string&) override {}
};

}  // namespace

std::unique_ptr<WebView> NewUnavailableWebView() {
  return std::make_unique<UnavailableWebView>();
}

}  // namespace frelo::winhost
