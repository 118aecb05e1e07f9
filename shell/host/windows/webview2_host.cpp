/*
 * Turns options, URLs, page messages and key events into plain values the web view can act on. The
 * functions keep no state between calls and touch no window, so each result depends on its
 * arguments alone. Browser arguments are gathered as a list and then joined into one string, while
 * a page's text is first sorted into a route, with drop texts parsed by a separate function that
 * also takes the file paths. The two URL checks differ: one compares scheme and host text exactly,
 * the other evens out letter case and default ports.
 */
#include "shell/host/windows/webview2_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "base/http/url.h"

namespace frelo::winhost {

// Features to disable are collected apart from the plain switches, because they share one
// comma-separated switch that can only be written once the list is complete.
std::vector<std::string> BrowserArguments(const options::App& app) {
  std::vector<std::string> arguments;
  std::vector<std::string> disabled_features;
  if (!app.EnableFraudulentWebsiteDetection)
    disabled_features.push_back("msSmartScreenProtection");
  // The Windows options may be absent; their two switches then count as off.
  if (const options::WindowsOptions* windows = app.Windows.get()) {
    if (windows->WebviewGpuIsDisabled)
      arguments.push_back("--disable-gpu");
    if (windows->WebviewDisableRendererCodeIntegrity)
      disabled_features.push_back("RendererCodeIntegrity");
  }
  if (!disabled_features.empty())
    arguments.push_back(fmt::format("--disable-features={}", fmt::join(disabled_features, ",")));
  return arguments;
}

std::string JoinArguments(const std::vector<std::string>& arguments) {
  return fmt::format("{}", fmt::join(arguments, " "));
}

std::string UserDataFolder(const std::string& configured,
                           const std::string& app_data,
                           const std::string& program_file) {
  // A configured folder is returned as it stands, without the program file's name added.
  if (!configured.empty())
    return configured;
  if (app_data.empty())
    return program_file;
  char last = app_data.back();
  // A separator is added only when the path lacks one: "C:\Data\" and "C:\Data" both give
  // "C:\Data\app.exe".
  return app_data + (last == '\\' || last == '/' ? "" : "\\") + program_file;
}

bool HasStartSchemeAndHost(std::string_view uri, std::string_view start_url) {
  auto request = base::http::ParseUrl(uri);
  auto start = base::http::ParseUrl(start_url);
  // Without the empty-host test, two addresses of the same scheme that both lack a host would
  // compare equal.
  if (!request || !start || start->host.empty())
    return false;
  return request->scheme == start->scheme && request->host == start->host;
}

bool IsStartOrigin(std::string_view sender, std::string_view start_url) {
  auto page = base::http::ParseUrl(sender);
  auto start = base::http::ParseUrl(start_url);
  if (!page || !start || start->host.empty())
    return false;
  auto lower = [](std::string text) {
    // Taking the character as unsigned matters: std::tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  // A default port written out names the same origin.
  auto port = [](const base::http::Url& url) {
    std::string p = url.Port();
    if (p.empty())
      return url.scheme == "https" ? std::string("443") : url.scheme == "http" ? std::string("80") : p;
    // For a scheme other than http and https a missing port stays empty, and so equals only
    // another missing port.
    return p;
  };
  return page->scheme == start->scheme && lower(page->Hostname()) == lower(start->Hostname()) &&
         port(*page) == port(*start);
}

PageMessageRoute RoutePageMessage(std::string_view text) {
  // Whole-text comparison keeps "dragging" out of this route; it falls through to the dispatcher.
  if (text == "drag")
    return {PageMessageRoute::kDrag};
  if (text == "runtime:ready")
    return {PageMessageRoute::kRuntimeReady};
  if (text.size() > 6 && text.starts_with("resize:")) {
    // The prefix is seven characters long, so "resize:" alone leaves an empty edge, which ends as
    // kResize with code 0.
    std::string_view edge = text.substr(7);
    if (edge.find(':') != std::string_view::npos)
      return {PageMessageRoute::kUnknown};
    static constexpr std::pair<std::string_view, int> kEdges[] = {
        {"w-resize", 10},  {"e-resize", 11}, {"n-resize", 12},  {"nw-resize", 13},
        {"ne-resize", 14}, {"s-resize", 15}, {"sw-resize", 16}, {"se-resize", 17},
    };
    for (const auto& [name, code] : kEdges) {
      if (edge == name)
        return {PageMessageRoute::kResize, code};
    }
    return {PageMessageRoute::kResize, 0};
  }
  return {PageMessageRoute::kDispatch};
}

std::string RuntimeReadyScript(const options::App& app) {
  std::string drop_property = app.DragAndDrop ? app.DragAndDrop->CSSDropProperty : "";
  std::string drop_value = app.DragAndDrop ? app.DragAndDrop->CSSDropValue : "";
  return "window.frelo.setCSSDragProperties('" + app.CSSDragProperty + "', '" + app.CSSDragValue +
         "');\nwindow.frelo.setCSSDropProperties('" + drop_property + "', '" + drop_value + "');";
}

std::optional<std::string> FileDropMessage(std::string_view text,
                                           const std::vector<std::string>& paths,
                                           bool file_drop_enabled) {
  if (!file_drop_enabled || text.size() <= 8 || !text.starts_with("file:drop"))
    return std::nullopt;
  // Skips "file:drop" and the character after it; a text of ten characters or fewer has no
  // coordinates, and substr(10) would throw on one of nine.
  std::string_view rest = text.size() > 10 ? text.substr(10) : std::string_view();
  std::string x = "0";
  std::string y = "0";
  // At most two parts: anything after a second ":" stays in y.
  if (std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    // Both coordinates are set together or not at all: "120" without a colon leaves x and y at
    // "0".
    x = std::string(rest.substr(0, colon));
    y = std::string(rest.substr(colon + 1));
  }
  return fmt::format("DD:{}:{}:{}", x, y, fmt::join(paths, "\n"));
}

std::uint8_t BackgroundAlpha(std::uint8_t alpha, bool transparent) {
  if (transparent)
    return 0;
  return alpha == 0 ? 0 : 255;
}

KeyAction AcceleratorKeyAction(int kind,
                               bool was_key_down,
                               unsigned virtual_key,
                               bool devtools,
                               bool control_down,
                               bool shift_down) {
  constexpr int kKeyDown = 0;
  constexpr int kSystemKeyDown = 2;
  constexpr unsigned kF12 = 123;
  // Auto-repeat arrives with was_key_down set, so holding a key acts once.
  if ((kind != kKeyDown && kind != kSystemKeyDown) || was_key_down)
    return KeyAction::kNone;
  if (virtual_key == kF12 && devtools && control_down && shift_down)
    return KeyAction::kOpenDevTools;
  return KeyAction::kPostKeyDown;
}

}  // namespace frelo::winhost
