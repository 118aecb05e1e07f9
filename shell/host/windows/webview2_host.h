// The host's web view on the platform's runtime: its set-up, the page's messages, its resource requests for the
// asset server, its permissions and its keys.
//
// The decisions that need no Windows (the browser arguments, where the web view keeps its data, which requests
// the asset server answers, which senders may reach the host, how a page message is routed, the drop message, the
// background's alpha, what a key press does) are portable and tested in every build. The web view itself
// (`NewWebView2`, webview2_host_windows.cpp) speaks the runtime's COM interfaces of webview2_abi.h on the window's
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "shell/host/windows/webview.h"
#include "shell/logger/logger.h"
#include "shell/options/options.h"

namespace frelo::assetserver {
class AssetServer;
}

namespace frelo::winhost {

// Runtime versions that carry a capability the host uses.
inline constexpr char kSwipeNavigationVersion[] = "94.0.992.31";
inline constexpr char kExternalDropVersion[] = "100.0.1185.39";
inline constexpr char kAdditionalObjectsVersion[] = "113.0.1774.30";

// The word appended to every request's User-Agent, as on Linux.
inline constexpr char kUserAgentToken[] = "frelo";

// Added to every new document: the page's scripts post their messages through `window.external.invoke`.
inline constexpr char kBridgeScript[] = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// The browser arguments the options ask for, in order.
std::vector<std::string> BrowserArguments(const options::App& app);
// The arguments as the environment's options take them: joined by single spaces.
std::string JoinArguments(const std::vector<std::string>& arguments);

// The web view's data folder: the configured one, or the folder named like the program file inside `app_data`.
std::string UserDataFolder(const std::string& configured, const std::string& app_data, const std::string& program_file);

// Whether `uri` has exactly the start URL's scheme and host (with its port): the requests the asset server answers
// and the pages whose permission requests are allowed. Unparsable texts never match.
bool HasStartSchemeAndHost(std::string_view uri, std::string_view start_url);

// Whether a page message's sender (the address of the page that posted it) is the application's own page. Only
// such messages reach the host: a page of another origin, such as the identity server's sign-in page, is shown in
// the same web view and could otherwise call the application's bound methods.
bool IsStartOrigin(std::string_view sender, std::string_view start_url);

// What the host does with a page message.
struct PageMessageRoute {
  enum Kind {
    kDrag,          // start moving the window
    kRuntimeReady,  // hand the drag and drop style properties to the page
    kResize,        // start resizing from the edge `hit_test`
    kUnknown,       // a resize message of another shape: only logged
    kDispatch,      // for the dispatcher
  };
  Kind kind = kDispatch;
  int hit_test = 0;  // for kResize; 0 for an edge outside the table
  friend bool operator==(const PageMessageRoute&, const PageMessageRoute&) = default;
};
PageMessageRoute RoutePageMessage(std::string_view text);

// The script that answers "runtime:ready".
std::string RuntimeReadyScript(const options::App& app);

// The dispatcher's drop message for a "file:drop:x:y" text and the dropped files' paths; nothing when the text is
// no drop message or file drops are off.
std::optional<std::string> FileDropMessage(std::string_view text,
                                           const std::vector<std::string>& paths,
                                           bool file_drop_enabled);

// The alpha of the web view's background: partial transparency is not offered (1 to 254 become opaque), and a
// transparent web view is transparent whatever the colour says.
std::uint8_t BackgroundAlpha(std::uint8_t alpha, bool transparent);

// What a key press the web view reports does besides reaching the page.
enum class KeyAction {
  kNone,          // not a first key-down
  kOpenDevTools,  // Ctrl+Shift+F12 with developer tools enabled
  kPostKeyDown,   // the window sees the key, for its shortcuts
};
// `kind` is the runtime's key event kind (0 key down, 1 key up, 2 system key down, 3 system key up).
KeyAction AcceleratorKeyAction(int kind,
                               bool was_key_down,
                               unsigned virtual_key,
                               bool devtools,
                               bool control_down,
                               bool shift_down);

// Everything the web view needs of the host besides the window.
struct WebView2Config {
  const options::App* app = nullptr;
  bool debug = false;
  bool devtools = false;
  std::shared_ptr<const logger::ShellLogger> logger;
  // Answers the page's own requests; absent when the page comes from elsewhere.
  std::shared_ptr<assetserver::AssetServer> assets;
  // Queue a function on the window's thread; run one there and wait for it (at once when already there).
  std::function<void(std::function<void()>)> invoke;
  std::function<void(const std::function<void()>&)> invoke_sync;
};

}  // namespace frelo::winhost
