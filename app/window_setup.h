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
// start hides the window only after that check.
frelo::options::ContextHook StartupHook(StartupParts parts);

// The built web interface, compiled into the program.
std::shared_ptr<const frelo::assetserver::FS> EmbeddedInterface();

// The window options of this application, with `bridge` as the one bound object.
frelo::options::App NewAppOptions(frelo::binding::BindObject bridge, frelo::options::ContextHook on_startup);

// Adapters that present the program's components through the interfaces above.
template <typename T>
class TrayRunnerOf final : public TrayRunner {
 public:
  explicit TrayRunnerOf(std::shared_ptr<T> c) : c_(std::move(c)) {}
  void Run(const base::Context& ctx) override { c_->Run(ctx); }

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
