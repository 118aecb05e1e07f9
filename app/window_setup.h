// The main window as this application sets it up: the options record handed to the shell's runner, and the
// start-up hook that the runner calls once the window exists.
//
// `NewAppOptions` is called once on the main thread, just before the shell runs; the record it answers belongs to
// the runner from then on. The start-up hook runs once, on a task of its own, concurrently with the window's message
// loop and the page's loading. The components it hands the shell context to are seen through the narrow interfaces
// below; they live for the whole process.
#pragma once

#include <memory>

#include "base/context.h"
#include "shell/assetserver/fs.h"
#include "shell/binding/binding.h"
#include "shell/options/options.h"

namespace velmo::app {

// The tray: starts its icon and keeps the context for its window actions.
class TrayRunner {
 public:
  virtual ~TrayRunner() = default;
  virtual void Run(const base::Context& ctx) = 0;
  // Whether the desktop shows the icon now: only then can the user bring a hidden window back.
  virtual bool HostAvailable() = 0;
  // Brings the window back, restored and shown (nothing before `Run`).
  virtual void Show() = 0;
};

// A component that makes its requests or shell calls in the shell context it is given.
class ContextTaker {
 public:
  virtual ~ContextTaker() = default;
  virtual void SetContext(base::Context ctx) = 0;
};

// The sign-in component: keeps the context and, unless the stored token is good, opens the callback listener.
class Authenticator {
 public:
  virtual ~Authenticator() = default;
  virtual void StartAuthentication(const base::Context& ctx) = 0;
};

// What the start-up hook keeps from the start-up routine.
struct StartupParts {
  std::shared_ptr<TrayRunner> tray;
  std::shared_ptr<ContextTaker> dashboard;
  std::shared_ptr<ContextTaker> sdk;
  std::shared_ptr<Authenticator> auth;
  std::shared_ptr<ContextTaker> referral;
  std::shared_ptr<ContextTaker> links;
  std::shared_ptr<ContextTaker> points;
  // The command line's `minimized`: hide the window once sign-in has been looked at.
  bool minimized = false;
};

// The hook, in its order: tray, earnings, node controller, sign-in, referral, links, daily reward, and with
// `minimized` hiding the window. Sign-in may hold the hook for up to the token validation time-out, so a minimised
// start hides the window only after that check. On a desktop that shows no tray icon a hidden window could not be
// brought back, so there a minimised start minimises the window instead.
frelo::options::ContextHook StartupHook(StartupParts parts);

// The built web interface, compiled into the program.
std::shared_ptr<const frelo::assetserver::FS> EmbeddedInterface();

// The window options of this application, with `bridge` as the one bound object. With a `tray`, the platform's
// own additions are made (see AddPlatformOptions).
frelo::options::App NewAppOptions(frelo::binding::BindObject bridge,
                                  frelo::options::ContextHook on_startup,
                                  std::shared_ptr<TrayRunner> tray = nullptr);

// What this platform adds to the options, one file per platform. Linux: desktops may have no notification-area
// host, and without one a window hidden by the close button could never come back. So while the tray's icon is not
// shown, the close button minimises the window, and a second start of the program shows and raises it (its
// second-instance hook). With a host, both behave as everywhere else: the close button hides, a second start only
// ends itself. Windows: nothing is added, as its notification area is always there.
void AddPlatformOptions(frelo::options::App& app, std::shared_ptr<TrayRunner> tray);

// Adapters that present the program's components through the interfaces above.
template <typename T>
class TrayRunnerOf final : public TrayRunner {
 public:
  explicit TrayRunnerOf(std::shared_ptr<T> c) : c_(std::move(c)) {}
  void Run(const base::Context& ctx) override { c_->Run(ctx); }
  bool HostAvailable() override { return c_->HostAvailable(); }
  void Show() override { c_->Show(); }

 private:
  std::shared_ptr<T> c_;
};

template <typename T>
class ContextTakerOf final : public ContextTaker {
 public:
  explicit ContextTakerOf(std::shared_ptr<T> c) : c_(std::move(c)) {}
  void SetContext(base::Context ctx) override { c_->SetContext(std::move(ctx)); }

 private:
  std::shared_ptr<T> c_;
};

template <typename T>
class AuthenticatorOf final : public Authenticator {
 public:
  explicit AuthenticatorOf(std::shared_ptr<T> c) : c_(std::move(c)) {}
  void StartAuthentication(const base::Context& ctx) override { c_->StartAuthentication(ctx); }

 private:
  std::shared_ptr<T> c_;
};

}  // namespace velmo::app
