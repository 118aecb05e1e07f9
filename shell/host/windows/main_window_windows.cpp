/*
 * Creates the native main window and carries out the decisions made for it with system calls.
 * `NewWindow` sets the window up from the options; afterwards `WndProc` receives its messages,
 * sends activation and colour changes to `UpdateTheme` and frame calculations to `OnCalcSize`, and
 * hands most messages on to the base form. Theme changes are first marked in `themeChanged_` and
 * applied by the next `UpdateTheme`. The window's own size limits are kept under `limitsMu_`, so
 * that they can be put back later.
 */
#include "shell/host/windows/main_window_windows.h"

#include <dwmapi.h>

#include <string>

#include "base/win32.h"

namespace frelo::winhost {
namespace {

// A failed query counts as no high contrast, so the ordinary theme applies.
bool HighContrast() {
  HIGHCONTRASTW contrast{};
  // The system expects the structure's size to be filled in before the call.
  contrast.cbSize = sizeof(contrast);
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// The system's app mode: dark when "AppsUseLightTheme" is 0; a missing key or value means light.
bool SystemUsesDarkApps() {
  // Starts as 1, the light setting, and the status is checked as well, so a failed read cannot
  // look like dark.
  DWORD value = 1;
  DWORD size = sizeof(value);
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && value == 0;
}

}  // namespace

// Returns 0 when the DPI cannot be found; `FramelessClientArea` then scales the limits to 0 and
// does not cut.
int MonitorDpi(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // Looked up once at run time, so the program still starts where the library or the function is
  // missing. The library stays loaded because the pointer is used for later calls.
  static GetDpiForMonitorFn get = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore ? reinterpret_cast<GetDpiForMonitorFn>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  UINT x = 0, y = 0;
  if (!get || FAILED(get(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)))
    return 0;
  return static_cast<int>(x);
}

// The window keeps the `options` pointer and reads it while handling messages, so the options must
// outlive the window. Their Windows part may be null, which is checked before each use.
std::unique_ptr<Window> Window::NewWindow(options::App* options, std::optional<WindowsVersionInfo> version) {
  std::unique_ptr<Window> w(new Window());
  const options::WindowsOptions* windows = options->Windows.get();
  // Set before the window is created, because `WndProc` reads the options without a null check.
  w->frontendOptions_ = options;
  w->versionInfo_ = std::move(version);
  w->framelessWithDecorations_ = FramelessWithDecorations(*options);
  {
    // Records the limits even for a full-screen start, which skips applying them below, so
    // `RestoreOwnLimits` has them later.
    base::MutexLock lock(w->limitsMu_);
    w->minWidth_ = options->MinWidth, w->minHeight_ = options->MinHeight;
    w->maxWidth_ = options->MaxWidth, w->maxHeight_ = options->MaxHeight;
  }

  // Created hidden; the first completed navigation shows it.
  w->Create(base::win32::Widen(WindowClassNameFor(*options)), ExtendedStyleFor(*options), kStyleOverlappedWindow);
  HWND hwnd = w->Handle();

  if (!windows || !windows->DisableWindowIcon) {
    // A program without the icon resource keeps the class's icon.
    if (auto icon = toolkit::NewIconFromResource(toolkit::Instance(), kIconResourceId))
      w->SetIcon(ICON_SMALL, *icon);
  }
  if (options->BackgroundColour)
    w->SetClassBackground(*options->BackgroundColour);
  // Without Windows options the theme is 0, which follows the system.
  w->theme_ = windows ? windows->Theme : 0;

  w->SetSize(static_cast<int>(options->Width), static_cast<int>(options->Height));
  SetWindowTextW(hwnd, base::win32::Widen(options->Title).c_str());
  // The resizable border follows `DisableResize` even in full screen; the maximise box and the
  // size limits are set just for a window that does not start full screen.
  toolkit::SetStyle(hwnd, !options->DisableResize, kStyleThickFrame);
  if (!options->Fullscreen) {
    toolkit::SetStyle(hwnd, !options->DisableResize, kStyleMaximizeBox);
    w->SetMinSize(options->MinWidth, options->MinHeight);
    w->SetMaxSize(options->MaxWidth, options->MaxHeight);
  }
  w->UpdateTheme();

  if (windows) {
    w->OnSuspend = windows->OnSuspend;
    w->OnResume = windows->OnResume;
    if (windows->WindowIsTranslucent) {
      // The two ways of translucency exclude each other: the backdrop attribute where the version
      // has it, the accent elsewhere, including when the version is unknown.
      if (UsesBackdropAttribute(w->versionInfo_)) {
        std::int32_t backdrop = windows->BackdropType;
        (void)DwmSetWindowAttribute(hwnd, kDwmSystemBackdropType, &backdrop, sizeof(backdrop));  // best-effort
      } else {
        w->SetTranslucentBackground();
      }
    }
    if (windows->DisableWindowIcon)
      w->DisableIcon();
  }

  // Sets the focus and shortcut cues according to the kind of the last input.
  SendMessageW(hwnd, WM_CHANGEUISTATE, UIS_INITIALIZE, 0);
  w->SetFont(toolkit::DefaultFont());
  // This application has no menu bar; an options menu is only kept.
  w->applicationMenu_ = options->Menu;
  return w;
}

// A case that breaks lets the base form handle the message as well; one that returns 0 ends it
// here.
LRESULT Window::WndProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOVE:
    case WM_MOVING:
      // Move messages can arrive before the web view exists.
      if (chromium_)
        chromium_->NotifyParentWindowPositionChanged();
      break;
    case WM_ACTIVATE:
      // The custom colours depend on activity, so the theme is marked as changed; otherwise
      // `UpdateTheme` would return at once.
      themeChanged_ = true;
      isActive_ = wparam != 0;
      UpdateTheme();
      if (frontendOptions_->Frameless && framelessWithDecorations_)
        ExtendFrame(1);
      break;
    case WM_SETTINGCHANGE: {
      const wchar_t* area = reinterpret_cast<const wchar_t*>(lparam);
      // The text is null for some settings changes, so it is tested before the comparison; this
      // name announces a change of the system's colours, including light and dark.
      if (area && std::wstring_view(area) == L"ImmersiveColorSet") {
        themeChanged_ = true;
        UpdateTheme();
      }
      return 0;
    }
    case WM_NCLBUTTONDOWN:
      ::SetFocus(Handle());
      break;
    case WM_POWERBROADCAST:
      // The callbacks are optional and calling an empty one would throw. The base form sees the
      // message in either case.
      if (wparam == PBT_APMSUSPEND && OnSuspend)
        OnSuspend();
      else if (wparam == PBT_APMRESUMEAUTOMATIC && OnResume)
        OnResume();
      break;
    case WM_DPICHANGED: {
      // The system suggests a rectangle scaled for the new DPI; taking it keeps the window's
      // apparent size, and the flags keep its stacking order and activation.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(Handle(), nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    case WM_NCCALCSIZE:
      // Only with a nonzero `wparam` does `lparam` point to NCCALCSIZE_PARAMS; otherwise it is a
      // plain RECT and the cast would be wrong. Returning 0 makes the rectangle left by
      // `OnCalcSize` the client area, so no standard frame is reserved.
      if (frontendOptions_->Frameless && wparam != 0) {
        OnCalcSize(reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam));
        return 0;
      }
      break;
    default:
      break;
  }
  return Form::WndProc(message, wparam, lparam);
}

void Window::OnCalcSize(NCCALCSIZE_PARAMS* params) {
  // The first rectangle is both input and output: the proposed window on entry, the client area on
  // return. Hence it is a reference.
  RECT& proposed = params->rgrc[0];
  Rect rect{proposed.left, proposed.top, proposed.right, proposed.bottom};
  bool maximised = (GetWindowLongW(Handle(), GWL_STYLE) & WS_MAXIMIZE) != 0;
  std::optional<Rect> work;
  int dpi = 0;
  // Just a maximised window outside full screen needs the work area, so the monitor is not queried
  // while an ordinary window is resized.
  if (!IsFullscreen() && maximised) {
    // No monitor under the rectangle gives null, which leaves `work` empty and the proposed
    // rectangle unchanged.
    if (HMONITOR monitor = MonitorFromRect(&proposed, MONITOR_DEFAULTTONULL)) {
      MONITORINFO info{};
      info.cbSize = sizeof(info);
      if (GetMonitorInfoW(monitor, &info)) {
        work = Rect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
        // The DPI serves to scale the limits, so without limits it stays 0 and the lookup is
        // saved.
        if (frontendOptions_->MaxWidth > 0 || frontendOptions_->MaxHeight > 0)
          dpi = MonitorDpi(monitor);
      }
    }
  }
  FramelessArea area = FramelessClientArea(rect, IsFullscreen(), maximised, work, frontendOptions_->MaxWidth,
                                           frontendOptions_->MaxHeight, dpi);
  proposed = RECT{static_cast<LONG>(area.rect.left), static_cast<LONG>(area.rect.top),
                  static_cast<LONG>(area.rect.right), static_cast<LONG>(area.rect.bottom)};
  // A window being minimised keeps its padding: the web view would otherwise be laid out for a size it never has.
  if (chromium_ && !isMinimizing_)
    chromium_->SetPadding(Padding{0, 0, 0, area.bottom_padding});
}

void Window::UpdateTheme() {
  // Reads and clears the mark in one step, so a change marked while this one is being applied
  // stays pending for the next call.
  if (!themeChanged_.exchange(false))
    return;
  ThemePlan plan =
      PlanTheme(versionInfo_, HighContrast(), theme_, isActive_,
                frontendOptions_->Windows ? frontendOptions_->Windows->CustomTheme.get() : nullptr, SystemUsesDarkApps);
  for (const DwmAttribute& a : plan.attributes) {
    std::int32_t value = a.value;
    (void)DwmSetWindowAttribute(Handle(), a.attribute, &value, sizeof(value));  // best-effort
  }
}

// Marks the change without applying it; the title bar follows at the next `UpdateTheme`, for
// example on activation.
void Window::SetTheme(std::int64_t theme) {
  theme_ = theme;
  themeChanged_ = true;
}

// Stores the limit for `RestoreOwnLimits` and applies it; the lock covers the stored pair and is
// released before the window is touched.
void Window::SetOwnMinSize(std::int64_t width, std::int64_t height) {
  {
    base::MutexLock lock(limitsMu_);
    minWidth_ = width, minHeight_ = height;
  }
  SetMinSize(width, height);
}

void Window::SetOwnMaxSize(std::int64_t width, std::int64_t height) {
  {
    base::MutexLock lock(limitsMu_);
    maxWidth_ = width, maxHeight_ = height;
  }
  SetMaxSize(width, height);
}

void Window::RestoreOwnLimits() {
  // Copied under the lock and applied after it, so the four values belong together and the lock is
  // not held during the window calls.
  std::int64_t min_w, min_h, max_w, max_h;
  {
    base::MutexLock lock(limitsMu_);
    min_w = minWidth_, min_h = minHeight_, max_w = maxWidth_, max_h = maxHeight_;
  }
  SetMinSize(min_w, min_h);
  SetMaxSize(max_w, max_h);
}

void Window::ExtendFrame(int margin) {
  MARGINS margins{margin, margin, margin, margin};
  // Unlike the theme attributes, a failure here is not ignored but reported through
  // `toolkit::Stop`.
  HRESULT result = DwmExtendFrameIntoClientArea(Handle(), &margins);
  if (FAILED(result))
    toolkit::Stop("DwmExtendFrameIntoClientArea failed: " + base::win32::ErrorText(static_cast<unsigned long>(result)));
}

void Window::SetClassBackground(const options::RGBA& colour) {
  // The brush becomes the class's background and is used for later painting, so it must not be
  // deleted here. It affects other windows of the same class too.
  HBRUSH brush = CreateSolidBrush(RGB(colour.R, colour.G, colour.B));
  SetClassLongPtrW(Handle(), GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
}

// Compares with the whole monitor and not its work area, so a maximised window that leaves room
// for the task bar does not count. A failed query answers false.
bool IsFullscreenRect(HWND window) {
  RECT rect;
  if (!GetWindowRect(window, &rect))
    return false;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info))
    return false;
  return EqualRect(&rect, &info.rcMonitor);
}

}  // namespace frelo::winhost
