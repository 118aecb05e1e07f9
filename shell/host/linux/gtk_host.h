// The Linux desktop host: the shell's Frontend on GTK 3 and WebKitGTK.
//
// `NewHost` gives the runner (frelo::app::Run) the factory of the host. The host owns one main window filled by
// one web view showing the page from the asset server under the start URL (a custom scheme), the single-instance
// lock, and the plumbing between the page and the dispatcher. Window and web view objects are touched only on the
// main thread, which runs the GTK main loop; every Frontend operation may be called from any task.
#pragma once

#include "shell/app/app.h"

namespace frelo::gtkhost {

struct HostSettings {
  // Allow a WebDriver session (WebKitWebDriver) to drive the web view. Test builds only.
  bool automation = false;
};

app::Host NewHost(HostSettings settings = {});

}  // namespace frelo::gtkhost
