// The notification-area icon: the way back to the window after the close button hid it.
//
// `Manager` owns the icon through a `Facility` (the platform's notification-area service) and drives the window
// only through the shell's runtime calls, which it receives as the `Runtime` callbacks. It is built once at start-up
// and lives until the process ends (the icon's callbacks refer to it and to its facility, and nothing removes the
// icon). `Run` is called once, from the start-up hook, with the shell context; before
// that `Show`, `Hide`, `Toggle` and `Quit` do nothing. Every public method may be called from any thread: the
// context is published once by `Run`, and the runtime calls themselves may be made from any task.
//
// Threads on Linux: the icon is a StatusNotifierItem made with libayatana-appindicator, which is GTK code and must
// live on the thread that runs the GTK main loop. That loop belongs to the window host, which runs it on the main
// thread. The Linux facility therefore never starts a loop of its own: every facility operation is queued to the
// default main context (one idle source drains the queue in order), so the icon appears as soon as the host's loop
// runs, whether `Run` came before the loop started or after. Click actions are handed to tasks of their own and
// never run on the GTK thread, because the runtime calls they make may wait for that very thread. A
// StatusNotifierItem knows no double click and AppIndicator keeps the primary click for the menu, so on Linux the
// double-click action is reached by a middle click, which activates the menu's first entry ("Show"). Without a
// notification-area host (stock desktops without an extension, a bare window manager, a virtual display) the icon
// is simply not shown: the facility logs that, and the program goes on. The host is whoever owns the watcher name
// on the session bus; the facility follows that name, so `HostAvailable` tells at any time whether a hidden window
// could be brought back through the icon, and the log says when a host comes or goes.
//
// Threads on Windows: the icon belongs to a hidden window of the facility's own, whose thread runs its message
// loop; changes are applied on that thread and have taken effect when the call returns, and click actions run on
// tasks of their own. The notification area is part of the system, so `HostAvailable` is always true there.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"

namespace velmo::tray {

// The shell's runtime calls the tray needs. Empty callbacks are skipped.
struct Runtime {
  std::function<void(const base::Context&)> WindowUnminimise;
  std::function<void(const base::Context&)> WindowShow;
  std::function<void(const base::Context&)> WindowHide;
  std::function<void(const base::Context&)> Quit;
};

// The icon artwork in the two forms the facilities want: an ICO file and the same image as PNG.
struct Icon {
  std::span<const unsigned char> ico;
  std::span<const unsigned char> png;
};
// The artwork built into the program.
Icon EmbeddedIcon();

// A handle of an entry added to the icon's menu.
struct MenuItem {
  int id = -1;
};

// What the tray needs of the platform's notification-area service. Implementations decide on which thread the
// icon lives; all operations may be called from any thread after `Run`, and click actions run on tasks other than
// the facility's own thread.
class Facility {
 public:
  virtual ~Facility() = default;
  // Registers the icon and returns at once. `on_ready` is called once, on another task, after registering;
  // `on_exit` when the icon's session ends (the user logs off).
  virtual void Run(std::function<void()> on_ready, std::function<void()> on_exit) = 0;
  virtual void SetIcon(const Icon& icon) = 0;
  virtual void SetTooltip(std::string_view text) = 0;
  virtual void SetDoubleClickAction(std::function<void()> action) = 0;
  // Appends an entry to the menu; `on_click` runs when the user picks it.
  virtual MenuItem AddMenuItem(std::string_view title, std::string_view tooltip, std::function<void()> on_click) = 0;
  virtual void AddSeparator() = 0;
  // Whether the desktop shows the icon now, so that the user can bring a hidden window back through it. A facility
  // whose icon always has a place (a notification area that is part of the system) keeps this answer.
  virtual bool HostAvailable() { return true; }
};

// The facility of the platform this program was built for; `id` names the icon to the desktop.
std::unique_ptr<Facility> NewPlatformFacility(std::string_view id);

class Manager {
 public:
  // `appName` is the icon's tooltip (and its identifier on the desktop).
  Manager(std::string appName, Runtime runtime);
  Manager(std::string appName, Runtime runtime, std::unique_ptr<Facility> facility);
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Stores the shell context and starts the icon; returns at once. Later calls do nothing.
  void Run(const base::Context& ctx);
  // Restores the window from the minimised state and shows it.
  void Show();
  void Hide();
  // Does what `Show` does: the window is brought back, never hidden.
  void Toggle();
  // Asks the shell to quit the application.
  void Quit();
  // Whether the icon is on the desktop now (see Facility::HostAvailable). May wait briefly, off the GTK thread,
  // for the desktop's first answer after `Run`.
  bool HostAvailable();

 private:
  void onReady();
  void onExit();
  std::shared_ptr<const base::Context> context() const { return ctx_.load(); }

  std::atomic<std::shared_ptr<const base::Context>> ctx_;
  const std::string appName_;
  MenuItem mQuit_;
  MenuItem mShow_;
  const Runtime runtime_;
  const std::unique_ptr<Facility> facility_;
  std::atomic<bool> started_ = false;
};

}  // namespace velmo::tray
