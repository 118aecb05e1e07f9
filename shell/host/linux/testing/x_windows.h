// Test helpers that look at the host's windows from another process, over X11, the way a window manager does.
// Every call opens its own connection to the display in DISPLAY; any thread may call them.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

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

// Whether the window asked, in its hints, to start iconified (the initial state a window manager applies when it
// maps the window).
bool StartsIconic(unsigned long window);

// The part of a window manager that iconifies windows, on a display that has none: a client's request to iconify
// one of its windows (the WM_CHANGE_STATE message an X client sends to the root window) is recorded, and the window
// is unmapped as a window manager would, so that the client sees itself iconified and shows itself again by
// mapping the window. Everything else stays as on a bare display. Lives on a thread of its own from construction to
// destruction; any thread may ask it.
class IconifyingWindowManager {
 public:
  IconifyingWindowManager();
  ~IconifyingWindowManager();
  IconifyingWindowManager(const IconifyingWindowManager&) = delete;
  IconifyingWindowManager& operator=(const IconifyingWindowManager&) = delete;

  bool ok() const { return ok_; }
  // Whether `window` asked to be iconified since construction.
  bool AskedToIconify(unsigned long window);

 private:
  void Serve();

  std::mutex mu_;
  std::set<unsigned long> iconified_;  // guarded by mu_
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  bool ok_ = false;
  std::thread thread_;
};

}  // namespace frelo::gtkhost::testing
