// The runner: the one entry point through which the application hands control to the desktop shell.
//
// `Run` completes the options with defaults, creates the shell's components in a fixed order (logger, the host's
// preflight check, bindings, event hub, message dispatcher, the host), builds the shell context, installs the
// signal watcher, runs the host's message loop on the calling (main) thread until the application quits, closes
// the window and runs `OnShutdown`.
//
// The core knows no window system: the platform host comes in as a `Host`, whose factory builds the `Frontend`
// from the parts the runner made (the GTK host on Linux; the Windows host adds its DPI and web view runtime
// steps). The runner keeps the shell's components alive for the rest of the process, since tasks it started may
// still use them after `Run` returns.
//
// Lifecycle hooks: `OnStartup` is started by the host's `Run` on a task of its own; `OnDomReady` on a task per
// completed navigation; `OnBeforeClose` at the start of every quit, on the caller's thread; `OnShutdown` on the
// main thread after the loop ends and the window is closed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "shell/binding/binding.h"
#include "shell/dispatcher/dispatcher.h"
#include "shell/events/events.h"
#include "shell/frontend/frontend.h"
#include "shell/logger/logger.h"
#include "shell/options/options.h"

namespace frelo::app {

// What the runner hands the host's factory. All pointers stay valid for the rest of the process. `ctx` holds the
// keys "debug", "devtoolsEnabled", "logger", "obfuscated", "events" and "buildtype" (not yet "frontend").
struct HostParts {
  options::App* options;
  logger::ShellLogger* logger;
  binding::Bindings* bindings;
  dispatcher::Dispatcher* dispatcher;
  base::Context ctx;
};

// A platform host.
struct Host {
  // Builds the Frontend. Required.
  std::function<std::shared_ptr<frontend::Frontend>(const HostParts&)> NewFrontend;
  // Marks the process DPI-aware before anything is created (Windows); absent where not needed.
  std::function<base::Status()> MakeDPIAware;
  // The web view runtime check and installation (Windows); answers the installed version when it knows one.
  // Absent where the web view comes with the system.
  std::function<base::Result<std::optional<std::string>>(const options::App&)> Preflight;
};

// The minimum web view runtime version the preflight check asks for.
inline constexpr char kMinimumWebviewVersion[] = "94.0.992.31";

// The running application: the host, the shell logger, the options, the shutdown hook and the shell context.
class Application {
 public:
  // Runs the host (window, web view, OnStartup), its message loop until quit, then closes the window and calls
  // OnShutdown. Returns the host's Run error. Main thread only.
  [[nodiscard]] base::Status Run();

  // The shell context with all seven keys, as hooks and runtime calls receive it.
  const base::Context& ctx() const { return ctx_; }
  const std::shared_ptr<frontend::Frontend>& frontend() const { return frontend_; }

 private:
  friend base::Result<std::unique_ptr<Application>> CreateApp(options::App* app, const Host& host);
  Application() = default;

  std::shared_ptr<frontend::Frontend> frontend_;
  std::shared_ptr<logger::ShellLogger> logger_;
  options::App* options_ = nullptr;
  std::shared_ptr<options::Menu> menu_;
  options::ContextHook shutdownCallback_;
  base::Context ctx_;
  // Kept for the tasks that use them.
  std::unique_ptr<binding::Bindings> bindings_;
  std::shared_ptr<events::Events> events_;
  std::unique_ptr<dispatcher::Dispatcher> dispatcher_;
};

// Creates the application in the fixed order; writes the defaults into `*app`.
[[nodiscard]] base::Result<std::unique_ptr<Application>> CreateApp(options::App* app, const Host& host);

// The application's entry point: blocks on the calling (main) thread until the application has quit and
// OnShutdown has returned. A null `app` is replaced by an empty record.
[[nodiscard]] base::Status Run(options::App* app, const Host& host);

}  // namespace frelo::app
