#include "app/window_setup.h"

namespace velmo::app {

void AddPlatformOptions(frelo::options::App& app, std::shared_ptr<TrayRunner> tray) {
  app.Linux = std::make_shared<frelo::options::LinuxOptions>();
  // Asked by the close button on the window's thread, where the answer never waits for the bus.
  app.Linux->CanRestoreHiddenWindow = [tray] { return tray->HostAvailable(); };
  // The hook runs on the single-instance hand-over task; the tray's Show makes runtime calls, which any task may.
  app.SingleInstanceLock->OnSecondInstanceLaunch = [tray](const frelo::options::SecondInstanceData&) {
    if (!tray->HostAvailable())
      tray->Show();
  };
}

}  // namespace velmo::app
