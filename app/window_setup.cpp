#include "app/window_setup.h"

#include <utility>

#include "app/config/config.h"
#include "shell/runtime/runtime.h"
#include "velmo/build_settings.h"
#include "velmo_frontend_dist/embedded.h"

namespace velmo::app {

frelo::options::ContextHook StartupHook(StartupParts parts) {
  return [parts = std::move(parts)](const base::Context& ctx) {
    // 1. The tray keeps the context for its Show, Hide and Exit entries.
    parts.tray->Run(ctx);
    // 2. The earnings component.
    parts.dashboard->SetContext(ctx);
    // 3. The node controller, which sends its connection events in this context from now on.
    parts.sdk->SetContext(ctx);
    // 4. Sign-in: the token is checked again when start-up could not confirm it, and the callback listener opens
    // when it is still not good.
    parts.auth->StartAuthentication(ctx);
    // 5.-7. The remaining components.
    parts.referral->SetContext(ctx);
    parts.links->SetContext(ctx);
    parts.points->SetContext(ctx);
    // 8. A minimised start: the window opened normally and is hidden now, after the sign-in check; the tray brings it
    // back. The tray holds this same context since step 1. Without an icon on the desktop nothing could bring a
    // hidden window back: it waits minimised in the task bar instead.
    if (parts.minimized) {
      if (parts.tray->HostAvailable()) {
        frelo::runtime::WindowHide(ctx);
      } else {
        frelo::runtime::WindowMinimise(ctx);
      }
    }
  };
}

std::shared_ptr<const frelo::assetserver::FS> EmbeddedInterface() {
  return std::make_shared<frelo::assetserver::EmbeddedFS>(FrontendDist());
}

frelo::options::App NewAppOptions(frelo::binding::BindObject bridge,
                                  frelo::options::ContextHook on_startup,
                                  std::shared_ptr<TrayRunner> tray) {
  frelo::options::App app;
  app.Title = std::string("velmoapp | ") + config::kAppVersion;
  app.Width = 400;
  app.Height = 650;
  app.MinWidth = 400;
  app.MinHeight = 650;
  app.MaxWidth = 900;
  app.MaxHeight = 900;
  app.DisableResize = false;
  app.Frameless = false;
  app.WindowStartState = frelo::options::WindowStartState::kNormal;
  // Closing the window hides it; the application keeps running in the tray.
  app.HideWindowOnClose = true;
  app.BackgroundColour = std::make_shared<frelo::options::RGBA>(frelo::options::RGBA{27, 38, 54, 1});
  app.AssetServer = std::make_shared<frelo::options::AssetServer>();
  app.AssetServer->Assets = EmbeddedInterface();
  app.LogLevel = frelo::logger::LogLevel::kInfo;
  app.LogLevelProduction = frelo::logger::LogLevel::kError;
  app.CSSDragProperty = "--frelo-draggable";
  app.CSSDragValue = "drag";
  app.DragAndDrop = std::make_shared<frelo::options::DragAndDrop>();
  app.SingleInstanceLock = std::make_shared<frelo::options::SingleInstanceLock>();
  app.SingleInstanceLock->UniqueId = build::kSingleInstanceId;
  app.OnStartup = std::move(on_startup);
  app.Bind = {std::move(bridge)};
  if (tray)
    AddPlatformOptions(app, std::move(tray));
  return app;
}

}  // namespace velmo::app
