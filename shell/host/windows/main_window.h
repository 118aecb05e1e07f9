// The main window's decisions, apart from the system: which styles and class the window gets, what the theme and
// the backdrop do on which Windows version, how the window is shown first and later, how a frameless window's
// client area covers it, how a message box's type becomes its flags and its answer a button's name, how the
// monitors' failures become one error, and the start URL the web view opens.
//
// The Windows main window (main_window_windows.h) and the host's Frontend make the system calls these functions
// decide on; everything here is plain arithmetic over values and may be used from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "shell/frontend/frontend.h"
#include "shell/host/windows/version_info.h"
#include "shell/options/options.h"

namespace frelo::winhost {

// The window class of the main window when the options name none.
inline constexpr char kDefaultWindowClassName[] = "freloWindow";

// Style bits, with the system's values.
inline constexpr std::uint32_t kStyleOverlappedWindow = 0xCF0000;  // WS_OVERLAPPEDWINDOW
inline constexpr std::uint32_t kStyleThickFrame = 0x40000;         // WS_THICKFRAME
inline constexpr std::uint32_t kStyleMaximizeBox = 0x10000;        // WS_MAXIMIZEBOX
inline constexpr std::uint32_t kStyleMaximize = 0x1000000;         // WS_MAXIMIZE
inline constexpr std::uint32_t kStyleMinimize = 0x20000000;        // WS_MINIMIZE
inline constexpr std::uint32_t kExStyleTopmost = 0x8;              // WS_EX_TOPMOST
inline constexpr std::uint32_t kExStyleAppWindow = 0x50000;        // WS_EX_CONTROLPARENT | WS_EX_APPWINDOW
inline constexpr std::uint32_t kExStyleNoRedirectionBitmap = 0x200000;

// ShowWindow commands, with the system's values.
inline constexpr int kSwHide = 0;
inline constexpr int kSwShowMaximized = 3;
inline constexpr int kSwShow = 5;
inline constexpr int kSwMinimize = 6;
inline constexpr int kSwRestore = 9;

// The icon group resource of the program.
inline constexpr int kIconResourceId = 3;

// The theme: 0 follows the system, 1 dark, 2 light.
inline constexpr std::int64_t kThemeSystemDefault = 0;
inline constexpr std::int64_t kThemeDark = 1;
inline constexpr std::int64_t kThemeLight = 2;

// Window attributes of the desktop window manager the main window sets.
inline constexpr int kDwmUseImmersiveDarkMode = 20;
inline constexpr int kDwmUseImmersiveDarkModeBefore18985 = 19;
inline constexpr int kDwmBorderColour = 34;
inline constexpr int kDwmCaptionColour = 35;
inline constexpr int kDwmTextColour = 36;
inline constexpr int kDwmSystemBackdropType = 38;

// The window's extended style: none without Windows options; with them, a control parent and task bar window,
// drawn without a redirection bitmap when translucent. Always on top adds the topmost bit.
std::uint32_t ExtendedStyleFor(const options::App& app);
// The window's class name: the options' own when they name one, else "freloWindow".
std::string WindowClassNameFor(const options::App& app);
// A frameless window keeps the system's shadow and rounded corners unless its Windows options turn them off.
bool FramelessWithDecorations(const options::App& app);

// Whether the translucent window gets the system's backdrop attribute (Windows 11 22621 and later) rather than the
// older composition accent.
bool UsesBackdropAttribute(const std::optional<WindowsVersionInfo>& version);

// What bringing the window's title bar in line with the theme does; see `PlanTheme`.
struct DwmAttribute {
  int attribute = 0;
  std::int32_t value = 0;
  friend bool operator==(const DwmAttribute&, const DwmAttribute&) = default;
};
struct ThemePlan {
  // The attributes to set, in order; empty when the theme is left as it is.
  std::vector<DwmAttribute> attributes;
  bool dark = false;
};
// What the theme does once a change is pending: nothing in high-contrast mode or before Windows 10 17763; else the
// title bar's dark mode (attribute 20, or 19 before build 18985) and, with a custom theme, the caption, text and
// border colours for the mode and the window's activity. `system_uses_dark` is asked only when the theme follows the
// system.
ThemePlan PlanTheme(const std::optional<WindowsVersionInfo>& version,
                    bool high_contrast,
                    std::int64_t theme,
                    bool is_active,
                    const options::ThemeSettings* custom,
                    const std::function<bool()>& system_uses_dark);

// One step of showing the window.
struct ShowStep {
  enum Kind {
    kShowWindow,  // Win32 ShowWindow with `command`
    kFullscreen,  // the window's steps of entering full screen (without the page's script)
    kForeground,  // SetForegroundWindow, then SetFocus
  };
  Kind kind = kShowWindow;
  int command = 0;
  friend bool operator==(const ShowStep&, const ShowStep&) = default;
};
// The host's `ShowWindow`: a shown window is restored when minimised and shown otherwise; a window never shown gets
// its start state (a minimised start state restores, so that showing makes the window visible). Then the window
// is brought forward.
std::vector<ShowStep> ShowWindowSteps(const options::App& app, bool has_been_shown, bool is_minimised);
// The first showing at the first completed navigation: as the start state says, a minimised one minimising.
std::vector<ShowStep> FirstShowingSteps(const options::App& app);

// A rectangle in physical pixels.
struct Rect {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
// How a frameless window's proposed rectangle changes so that its client area covers the whole window, and the
// bottom padding the web view then keeps (see `FramelessClientArea`).
struct FramelessArea {
  Rect rect;
  int bottom_padding = 0;
};
// `monitor_work_area` is the work area of the proposed rectangle's monitor (none when there is none or it cannot be
// read) and `dpi` that monitor's effective DPI; `max_width`/`max_height` are the options' logical limits.
FramelessArea FramelessClientArea(Rect proposed,
                                  bool fullscreen,
                                  bool maximised,
                                  const std::optional<Rect>& monitor_work_area,
                                  std::int64_t max_width,
                                  std::int64_t max_height,
                                  int dpi);

// The message box's flags for a dialog type and its default button, with MB_SYSTEMMODAL.
unsigned MessageBoxFlags(std::string_view type, std::string_view default_button);
// The pressed button's name for MessageBoxW's result.
std::string MessageBoxAnswer(int result);

// One monitor as the enumeration saw it: its entry, or the text of what failed for it.
struct MonitorEntry {
  frontend::Screen screen;
  std::string error;
};
// The screens with the error that sums up the failed monitors, if any. The screens come back with the error as
// well, since the good monitors are worth having.
struct ScreensResult {
  std::vector<frontend::Screen> screens;
  std::optional<base::Error> error;
};
ScreensResult CollectScreens(std::vector<MonitorEntry> entries, bool enumeration_failed);

// The programs tried, in this order, with the address as their parameter when the system cannot open it itself.
// Paths without a drive letter, so that they resolve on the current drive.
const std::vector<std::string>& BrowserFallbacks();

// The address the web view opens: the asset host over http, with the asset server's port when the context names
// one, or the context's own start URL, in which case there is no asset server.
struct StartAddress {
  std::string url;
  bool uses_assets = true;
};
StartAddress StartAddressFor(const base::Context& ctx);

}  // namespace frelo::winhost
