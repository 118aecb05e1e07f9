// What the main window needs of the web view that fills it.
//
// The host creates one web view per process when it runs, embeds it in the main window, and from then on drives it
// through this interface: its bounds inside the window (the client area less a padding that frameless windows
// use), the keyboard focus, its visibility around the first completed navigation, the window's moves, the page's
// background and the scripts the host runs in the page. The web view reports back through `WebViewEvents`.
//
// Every call is made on the window's thread, and every event arrives there, so implementations need no locks of
// their own. Window handles cross this header as `void*` (the API's HWND), so that it stays free of <windows.h>.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "shell/options/options.h"

namespace frelo::winhost {

// Space kept free between the window's client area and the web view, in physical pixels.
struct Padding {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const Padding&, const Padding&) = default;
};

struct WebViewEvents {
  // Every completed navigation of the top-level page (the first load and every reload).
  std::function<void()> navigation_completed;
  // A message of the application's page for the dispatcher; the host moves it off the window's thread.
  std::function<void(std::string)> dispatch;
  // A process of the web view failed: the runtime's failure kind (0 the browser, 1 the page's renderer, 3 a
  // frame's renderer, ...).
  std::function<void(int kind)> process_failed;
};

class WebView {
 public:
  virtual ~WebView() = default;

  // Embeds the web view in `window`, starts navigating to `start_url` and returns once the web view exists and the
  // navigation has started. An error means the web view could not be created; the host then ends the process.
  [[nodiscard]] virtual base::Status Setup(void* window, const std::string& start_url, WebViewEvents events) = 0;

  // Sets the web view's bounds to the window's client area less the padding.
  virtual void Resize() = 0;
  // Keeps `padding` free around the web view; the same padding again changes nothing.
  virtual void SetPadding(const Padding& padding) = 0;
  virtual void Focus() = 0;
  // The window moved: the web view places its own pop-ups anew.
  virtual void NotifyParentWindowPositionChanged() = 0;
  [[nodiscard]] virtual base::Status SetVisible(bool visible) = 0;
  // The page's default background. `transparent` gives alpha 0 whatever the colour says.
  [[nodiscard]] virtual base::Status SetBackgroundColour(const options::RGBA& colour, bool transparent) = 0;
  // Runs the script in the page; nothing happens before the web view exists.
  virtual void ExecuteScript(const std::string& script) = 0;
};

}  // namespace frelo::winhost
