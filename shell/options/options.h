// The options record the application hands to the shell's runner, and its sub-records.
//
// The application fills one `App` and passes it to `frelo::app::Run` by pointer; the runner writes the defaults
// into that same record (`MergeDefaults`) during creation, on the main thread, and the shell only reads it after.
// Hooks are called on the threads the runner documents; the record itself is not locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "shell/assetserver/assetserver.h"
#include "shell/binding/binding.h"
#include "shell/logger/logger.h"

namespace frelo::options {

struct RGBA {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  std::uint8_t A = 0;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};
base::Json ToJson(const RGBA& c);  // keys "r", "g", "b", "a"
[[nodiscard]] base::Status FromJson(const base::Json& j, RGBA& c);

struct DragAndDrop {
  bool EnableFileDrop = false;
  bool DisableWebViewDrop = false;
  std::string CSSDropProperty;
  std::string CSSDropValue;
};

struct SecondInstanceData {
  std::vector<std::string> Args;
  std::string WorkingDirectory;
};
base::Json ToJson(const SecondInstanceData& d);  // keys "Args", "WorkingDirectory"
[[nodiscard]] base::Status FromJson(const base::Json& j, SecondInstanceData& d);

struct SingleInstanceLock {
  std::string UniqueId;
  std::function<void(const SecondInstanceData&)> OnSecondInstanceLaunch;
};

// How the page's files are given to the asset server: the file tree, a fallback handler and middleware.
using AssetServer = assetserver::Options;

// The application menu. This system has none; the record is a placeholder for the option.
struct Menu {};

struct ThemeSettings {
  std::int32_t DarkModeTitleBar = 0;
  std::int32_t DarkModeTitleBarInactive = 0;
  std::int32_t DarkModeTitleText = 0;
  std::int32_t DarkModeTitleTextInactive = 0;
  std::int32_t DarkModeBorder = 0;
  std::int32_t DarkModeBorderInactive = 0;
  std::int32_t LightModeTitleBar = 0;
  std::int32_t LightModeTitleBarInactive = 0;
  std::int32_t LightModeTitleText = 0;
  std::int32_t LightModeTitleTextInactive = 0;
  std::int32_t LightModeBorder = 0;
  std::int32_t LightModeBorderInactive = 0;
};

struct Messages {
  std::string InstallationRequired;
  std::string UpdateRequired;
  std::string MissingRequirements;
  std::string Webview2NotInstalled;
  std::string Error;
  std::string FailedToInstall;
  std::string DownloadPage;
  std::string PressOKToInstall;
  std::string ContactAdmin;
  std::string InvalidFixedWebview2;
  std::string WebView2ProcessCrash;
};

// Windows-only settings; this application leaves the record absent.
struct WindowsOptions {
  bool WebviewIsTransparent = false;
  bool WindowIsTranslucent = false;
  bool DisableWindowIcon = false;
  bool IsZoomControlEnabled = false;
  double ZoomFactor = 0;
  bool DisablePinchZoom = false;
  bool DisableFramelessWindowDecorations = false;
  std::string WebviewUserDataPath;
  std::string WebviewBrowserPath;
  std::int64_t Theme = 0;
  std::shared_ptr<ThemeSettings> CustomTheme;
  std::int32_t BackdropType = 0;
  std::shared_ptr<options::Messages> Messages;
  std::uint16_t ResizeDebounceMS = 0;
  std::function<void()> OnSuspend;
  std::function<void()> OnResume;
  bool WebviewGpuIsDisabled = false;
  bool WebviewDisableRendererCodeIntegrity = false;
  bool EnableSwipeGestures = false;
  std::string WindowClassName;
};

// Settings of other operating systems and experiments: no fields are read.
struct MacOptions {};
struct Experimental {};

// Linux-only settings.
struct LinuxOptions {
  // Whether something on the desktop can bring a hidden window back (a tray icon shown by the desktop's
  // notification-area host). Asked on the window's thread each time the close button would hide the window
  // (`HideWindowOnClose`); false makes the close button minimise the window instead, so that it stays reachable
  // from the task bar. Unset: the close button hides the window.
  std::function<bool()> CanRestoreHiddenWindow;
};

struct Debug {
  bool OpenInspectorOnStartup = false;
};

enum class WindowStartState : std::int64_t { kNormal = 0, kMaximised = 1, kMinimised = 2, kFullscreen = 3 };

// Lifecycle hooks; see the runner for when and on which thread each runs.
using ContextHook = std::function<void(const base::Context&)>;
using BeforeCloseHook = std::function<bool(const base::Context&)>;

// How a failed bound call's error is sent to the page.
using ErrorFormatter = std::function<base::Json(const base::Error&)>;

struct App {
  std::string Title;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  bool DisableResize = false;
  bool Fullscreen = false;
  bool Frameless = false;
  std::int64_t MinWidth = 0;
  std::int64_t MinHeight = 0;
  std::int64_t MaxWidth = 0;
  std::int64_t MaxHeight = 0;
  bool StartHidden = false;
  bool HideWindowOnClose = false;
  bool AlwaysOnTop = false;
  std::shared_ptr<RGBA> BackgroundColour;
  std::shared_ptr<const assetserver::FS> Assets;
  assetserver::HttpHandler AssetsHandler;
  std::shared_ptr<options::AssetServer> AssetServer;
  std::shared_ptr<options::Menu> Menu;
  std::shared_ptr<logger::Logger> Logger;
  logger::LogLevel LogLevel{};
  logger::LogLevel LogLevelProduction{};
  ContextHook OnStartup;
  ContextHook OnDomReady;
  ContextHook OnShutdown;
  BeforeCloseHook OnBeforeClose;
  std::vector<binding::BindObject> Bind;
  std::vector<base::Json> EnumBind;
  options::WindowStartState WindowStartState = options::WindowStartState::kNormal;
  options::ErrorFormatter ErrorFormatter;
  std::string CSSDragProperty;
  std::string CSSDragValue;
  bool EnableDefaultContextMenu = false;
  bool EnableFraudulentWebsiteDetection = false;
  std::shared_ptr<options::SingleInstanceLock> SingleInstanceLock;
  std::shared_ptr<WindowsOptions> Windows;
  std::shared_ptr<MacOptions> Mac;
  std::shared_ptr<LinuxOptions> Linux;
  std::shared_ptr<options::Experimental> Experimental;
  options::Debug Debug;
  std::shared_ptr<options::DragAndDrop> DragAndDrop;
};

// Completes the record with the defaults, in a fixed order: size, logger, log levels, drag property and value,
// drop settings, background colour, size limits, and finally HTML escaping of the drag property and value.
void MergeDefaults(App& app);

}  // namespace frelo::options
