// The Windows desktop host: the shell's Frontend on Win32, one main window filled by the platform's web view.
//
// `NewHost` gives the runner (frelo::app::Run) the host's factory and its two start-up steps: marking the process
// DPI-aware and the web view runtime check with its installer. The host owns the main window and the thread that
// created it, the process's main thread, which runs the window's message loop; every Frontend operation may be
// called from any task, and the host moves window work to that thread. When the options ask for it, the host's
// `Run` sets up the single-instance lock before the window exists, and a second start ends there with status 0.
#pragma once

#include <functional>
#include <memory>

#include "shell/app/app.h"
#include "shell/host/windows/webview.h"

namespace frelo::winhost {

struct HostSettings {
  // Makes the web view the host embeds; empty: the program's own.
  std::function<std::unique_ptr<WebView>()> new_web_view;
};

app::Host NewHost(HostSettings settings = {});

}  // namespace frelo::winhost
