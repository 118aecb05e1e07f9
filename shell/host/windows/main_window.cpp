/*
 * Turns the app options, the Windows version and measured values into plain results: style bits,
 * attribute lists, show steps, rectangles and texts. The functions keep no state between calls, so
 * a result depends on the arguments alone, and the caller applies it with the system calls. Lists
 * are meant to be applied front to back. Absent Windows options, an unknown version or a missing
 * monitor are ordinary inputs with a fallback.
 */
#include "shell/host/windows/main_window.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/strings.h"
#include "shell/assetserver/assetserver.h"

namespace frelo::winhost {

// The bits are combined by case: translucent Windows options without always-on-top give 0x50000 |
// 0x200000 = 0x250000, while always-on-top without Windows options gives just 0x8.
std::uint32_t ExtendedStyleFor(const options::App& app) {
  std::uint32_t style = 0;
  if (app.Windows) {
    style = kExStyleAppWindow;
    if (app.Windows->WindowIsTranslucent)
      style |= kExStyleNoRedirectionBitmap;
  }
  if (app.AlwaysOnTop)
    style |= kExStyleTopmost;
  return style;
}

// An empty name counts as no name, since the Windows options can be present without choosing a
// class.
std::string WindowClassNameFor(const options::App& app) {
  if (app.Windows && !app.Windows->WindowClassName.empty())
    return app.Windows->WindowClassName;
  return kDefaultWindowClassName;
}

// Decorations are the default for a frameless window: missing Windows options count the same as
// options that leave the switch off.
bool FramelessWithDecorations(const options::App& app) {
  return app.Frameless && (!app.Windows || !app.Windows->DisableFramelessWindowDecorations);
}

bool UsesBackdropAttribute(const std::optional<WindowsVersionInfo>& version) {
  return IsWindowsVersionAtLeast(version, 10, 0, 22621);
}

ThemePlan PlanTheme(const std::optional<WindowsVersionInfo>& version,
                    bool high_contrast,
                    std::int64_t theme,
                    bool is_active,
                    const options::ThemeSettings* custom,
                    const std::function<bool()>& system_uses_dark) {
  ThemePlan plan;
  // High contrast brings its own colours, and title bars older than 17763 have no dark mode to switch.
  if (high_contrast || !IsWindowsVersionAtLeast(version, 10, 0, 17763))
    return plan;
  // A theme that is neither dark nor the system default leaves `dark` false, so unknown values end
  // up light.
  if (theme == kThemeDark) {
    plan.dark = true;
  } else if (theme == kThemeSystemDefault) {
    // Calling an empty std::function throws, so it is tested first; no callback means light.
    plan.dark = system_uses_dark && system_uses_dark();
  }
  // Dereferencing `version` relies on the check above, which also returns early when there is no
  // version record.
  int attribute = version->Build < 18985 ? kDwmUseImmersiveDarkModeBefore18985 : kDwmUseImmersiveDarkMode;
  // Light mode is sent as an explicit 0 rather than left out, so that a title bar that was dark
  // before switches back.
  plan.attributes.push_back({attribute, plan.dark ? 1 : 0});
  if (custom) {
    // Left uninitialised because the four branches cover both modes and both activities, and each
    // sets all three colours.
    std::int32_t caption, text, border;
    if (is_active && plan.dark) {
      caption = custom->DarkModeTitleBar, text = custom->DarkModeTitleText, border = custom->DarkModeBorder;
    } else if (is_active) {
      caption = custom->LightModeTitleBar, text = custom->LightModeTitleText, border = custom->LightModeBorder;
    } else if (plan.dark) {
      caption = custom->DarkModeTitleBarInactive, text = custom->DarkModeTitleTextInactive,
      border = custom->DarkModeBorderInactive;
    } else {
      caption = custom->LightModeTitleBarInactive, text = custom->LightModeTitleTextInactive,
      border = custom->LightModeBorderInactive;
    }
    // The tests compare the list in this order: mode first, then caption, text and border.
    plan.attributes.push_back({kDwmCaptionColour, caption});
    plan.attributes.push_back({kDwmTextColour, text});
    plan.attributes.push_back({kDwmBorderColour, border});
  }
  return plan;
}

namespace {

// The start state's showing, shared by the first showing and a later `ShowWindow` that finds the window never
// shown; they differ only in what a minimised start state does.
std::vector<ShowStep> StartStateSteps(const options::App& app, int minimised_command) {
  using State = options::WindowStartState;
  switch (app.WindowStartState) {
    case State::kMaximised:
      // A window that may not be resized is shown at its normal size instead of maximised.
      return {{ShowStep::kShowWindow, app.DisableResize ? kSwShow : kSwShowMaximized}};
    case State::kMinimised:
      return {{ShowStep::kShowWindow, minimised_command}};
    case State::kFullscreen:
      // Full screen comes before the show command, so the window already has its full-screen form
      // when it appears.
      return {{ShowStep::kFullscreen, 0}, {ShowStep::kShowWindow, kSwShow}};
    default:
      // The separate `Fullscreen` option counts only here, so a maximised or minimised start state
      // wins over it.
      if (app.Fullscreen)
        return {{ShowStep::kFullscreen, 0}, {ShowStep::kShowWindow, kSwShow}};
      return {{ShowStep::kShowWindow, kSwShow}};
  }
}

}  // namespace

// `is_minimised` matters only for a window that has been shown; otherwise the start state decides
// and the restore command replaces minimising.
std::vector<ShowStep> ShowWindowSteps(const options::App& app, bool has_been_shown, bool is_minimised) {
  std::vector<ShowStep> steps;
  if (has_been_shown)
    steps.push_back({ShowStep::kShowWindow, is_minimised ? kSwRestore : kSwShow});
  else
    steps = StartStateSteps(app, kSwRestore);
  // Last, because a window has to be visible before it can usefully take the foreground and the
  // focus.
  steps.push_back({ShowStep::kForeground, 0});
  return steps;
}

std::vector<ShowStep> FirstShowingSteps(const options::App& app) {
  return StartStateSteps(app, kSwMinimize);
}

FramelessArea FramelessClientArea(Rect proposed,
                                  bool fullscreen,
                                  bool maximised,
                                  const std::optional<Rect>& monitor_work_area,
                                  std::int64_t max_width,
                                  std::int64_t max_height,
                                  int dpi) {
  // The unchanged rectangle with no padding is the answer for full screen, and also for a
  // maximised window whose work area is unknown.
  FramelessArea area{proposed, 0};
  if (fullscreen)
    return area;
  if (maximised) {
    // A maximised window without a frame would otherwise cover the task bar: it gets the work area, and no more
    // than its maximum size.
    if (monitor_work_area) {
      area.rect = *monitor_work_area;
      // The limits are logical pixels and the work area is physical, so they are scaled by DPI /
      // 96: 900 at 144 DPI becomes 1350. A limit of 0, or a DPI of 0, gives 0 and cuts nothing.
      if (max_width > 0 || max_height > 0) {
        std::int64_t width = max_width * dpi / 96;
        std::int64_t height = max_height * dpi / 96;
        // Limits only shrink the area, with the left and top edges fixed: a work area from 0 to
        // 1920 limited to 1350 ends at 1350.
        if (width > 0 && width < area.rect.right - area.rect.left)
          area.rect.right = area.rect.left + width;
        if (height > 0 && height < area.rect.bottom - area.rect.top)
          area.rect.bottom = area.rect.top + height;
      }
    }
    return area;
  }
  // One pixel more than the window keeps the system from treating a client area that covers the whole window as a
  // full-screen one; the web view stays clear of it.
  area.rect.bottom += 1;
  // Must match the pixel added to the rectangle above, or the web view would reach into it.
  area.bottom_padding = 1;
  return area;
}

unsigned MessageBoxFlags(std::string_view type, std::string_view default_button) {
  constexpr unsigned kSystemModal = 0x1000;
  unsigned flags = 0;
  // The type is compared exactly, so "Info" matches nothing and gets the system-modal bit alone.
  if (type == "info") {
    flags = 0x40;  // MB_ICONINFORMATION
  } else if (type == "error") {
    flags = 0x10;  // MB_ICONERROR
  } else if (type == "warning") {
    flags = 0x30;  // MB_ICONWARNING
  } else if (type == "question") {
    flags = 0x4;  // MB_YESNO
    // The button's name is trimmed and lower-cased first: " No " gives 0x4 | 0x100, with the modal
    // bit 0x1104.
    if (base::ToLowerAscii(base::TrimAscii(default_button, " \t\n\v\f\r")) == "no")
      flags |= 0x100;  // MB_DEFBUTTON2
  }
  return flags | kSystemModal;
}

std::string MessageBoxAnswer(int result) {
  switch (result) {
    case 1:
      return "Ok";
    case 2:
      return "Cancel";
    case 3:
      return "Abort";
    case 4:
      return "Retry";
    case 5:
      return "Ignore";
    case 6:
      return "Yes";
    case 7:
      return "No";
    case 10:
      return "Try Again";
    case 11:
      return "Continue";
    default:
      // Results without a button, such as 0, 8 and 9, give an empty name; those above 11 count as
      // errors.
      return result > 11 ? "Error" : "";
  }
}

ScreensResult CollectScreens(std::vector<MonitorEntry> entries, bool enumeration_failed) {
  ScreensResult result;
  std::vector<std::string> texts;
  for (size_t i = 0; i < entries.size(); ++i) {
    // A failed monitor's screen is kept too, so the screens stay in step with the entries.
    result.screens.push_back(entries[i].screen);
    // Monitors are numbered from 1 by their place among all entries, so failures of the first and
    // third read #1 and #3.
    if (!entries[i].error.empty())
      texts.push_back(fmt::format("Error from monitor #{}, {}", i + 1, entries[i].error));
  }
  // A failed enumeration outranks the single monitors' errors, whose texts are then dropped.
  if (enumeration_failed) {
    result.error = base::Error::New("Windows call to EnumDisplayMonitors failed");
  } else if (!texts.empty()) {
    result.error = base::Error::New(fmt::format("{} errors encountered: [{}]", texts.size(), fmt::join(texts, " ")));
  }
  return result;
}

const std::vector<std::string>& BrowserFallbacks() {
  // Built once on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> programs = {
      "\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
      "\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
      "\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
      "\\Program Files\\Mozilla Firefox\\firefox.exe",
  };
  return programs;
}

StartAddress StartAddressFor(const base::Context& ctx) {
  // The start URL wins even when a port is set as well.
  if (const std::string* url = ctx.ValueAs<std::string>("starturl"))
    return {*url, false};
  std::string host(assetserver::kAssetHost);
  // A host that contains colons is bracketed to keep them apart from the port: "::1" with port
  // 34115 becomes "[::1]:34115". An empty port counts as none.
  if (const std::string* port = ctx.ValueAs<std::string>("assetserverport"); port && !port->empty())
    host = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + *port;
  return {"http://" + host + "/", true};
}

}  // namespace frelo::winhost
