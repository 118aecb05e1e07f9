// Test helpers that look at the host's windows from another process, over X11, the way a window manager does.
// Every call opens its own connection to the display in DISPLAY; any thread may call them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace frelo::gtkhost::testing {

struct XWindow {
  unsigned long id = 0;  // 0: no such window
  bool mapped = false;
};

// The top-level window of process `pid` titled `title`; waits up to `timeout` for it to appear and, when
// `want_mapped` is set, to be shown.
XWindow WaitForWindow(pid_t pid,
                      const std::string& title,
                      bool want_mapped,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Whether the window is shown at this moment.
bool IsMapped(unsigned long window);

// Asks the window to close with WM_DELETE_WINDOW: what a window manager sends when its close button is pressed.
bool RequestClose(unsigned long window);

}  // namespace frelo::gtkhost::testing
