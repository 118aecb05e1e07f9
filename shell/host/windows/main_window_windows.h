// The main window on Win32: a toolkit form whose whole client area the web view covers.
//
// `Window` adds to the form what the application's window needs: its class, styles, icon, background, size limits
// (kept in its own fields too, so that leaving full screen can put them back), the title bar's theme, the
// translucent backdrop, a frameless client area, and its own handling of moves, activation, settings, power and DPI
// changes. It belongs to the thread that created it (the process's main thread), which runs its procedure and its
// theme; the flags that other tasks read are atomic. The decisions are in main_window.h.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/mutex.h"
#include "shell/host/windows/main_window.h"
#include "shell/host/windows/toolkit_windows.h"
#include "shell/host/windows/version_info.h"
#include "shell/host/windows/webview.h"
#include "shell/options/options.h"

namespace frelo::winhost {

class Window : public toolkit::Form {
 public:
  // Creates the window, hidden, with everything the options say (`NewWindow`). On the window's thread.
  static std::unique_ptr<Window> NewWindow(options::App* options, std::optional<WindowsVersionInfo> version);

  LRESULT WndProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  // Brings the title bar in line with the theme when a change is pending. On the window's thread.
  void UpdateTheme();
  // 0 follows the system, 1 dark, 2 light; the change takes effect at the next `UpdateTheme`.
  void SetTheme(std::int64_t theme);

  // The limits the window's own fields keep, and then the toolkit's.
  void SetOwnMinSize(std::int64_t width, std::int64_t height) EXCLUDES(limitsMu_);
  void SetOwnMaxSize(std::int64_t width, std::int64_t height) EXCLUDES(limitsMu_);
  // Puts the own limits back in force (after full screen): minimum, then maximum.
  void RestoreOwnLimits() EXCLUDES(limitsMu_);

  // The frame drawn into the client area of a frameless window with decorations: 1 pixel on every side, or none.
  // A failure ends the process.
  void ExtendFrame(int margin);

  // The class background, from the colour.
  void SetClassBackground(const options::RGBA& colour);

  // The web view, set once by the host before the window gets messages that need it.
  void SetChromium(WebView* chromium) { chromium_ = chromium; }

  bool framelessWithDecorations() const { return framelessWithDecorations_; }
  std::atomic<bool>& hasBeenShown() { return hasBeenShown_; }
  bool isMinimizing() const { return isMinimizing_; }
  void setIsMinimizing(bool on) { isMinimizing_ = on; }
  bool isActive() const { return isActive_; }
  std::int64_t theme() const { return theme_; }

 private:
  Window() = default;
  void OnCalcSize(NCCALCSIZE_PARAMS* params);

  options::App* frontendOptions_ = nullptr;
  std::shared_ptr<options::Menu> applicationMenu_;
  mutable base::Mutex limitsMu_;
  std::int64_t minWidth_ GUARDED_BY(limitsMu_) = 0;
  std::int64_t minHeight_ GUARDED_BY(limitsMu_) = 0;
  std::int64_t maxWidth_ GUARDED_BY(limitsMu_) = 0;
  std::int64_t maxHeight_ GUARDED_BY(limitsMu_) = 0;
  std::optional<WindowsVersionInfo> versionInfo_;
  std::atomic<bool> isActive_{true};
  std::atomic<bool> hasBeenShown_{false};
  std::atomic<std::int64_t> theme_{0};
  std::atomic<bool> themeChanged_{true};
  bool framelessWithDecorations_ = false;
  std::function<void()> OnSuspend;
  std::function<void()> OnResume;
  WebView* chromium_ = nullptr;
  bool isMinimizing_ = false;  // window's thread only
};

// The effective DPI of a monitor, from shcore where the system has it (since Windows 8.1); 0 where it does not.
int MonitorDpi(HMONITOR monitor);

// The monitor of the window covers the window exactly (the geometric test of full screen).
bool IsFullscreenRect(HWND window);

}  // namespace frelo::winhost
