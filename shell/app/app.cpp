#include "shell/app/app.h"

#include <vector>

#include "base/mutex.h"
#include "shell/runtime/runtime.h"
#include "shell/signal/signal.h"

namespace frelo::app {

namespace {

// Applications (and the options records they read) stay alive for the rest of the process: detached tasks such as
// page messages or event callbacks may still reach them after Run returns.
void KeepAlive(std::unique_ptr<Application> app, std::unique_ptr<options::App> options) {
  static auto* mu = new base::Mutex;
  static auto* apps = new std::vector<std::unique_ptr<Application>>;
  static auto* records = new std::vector<std::unique_ptr<options::App>>;
  base::MutexLock lock(*mu);
  apps->push_back(std::move(app));
  if (options)
    records->push_back(std::move(options));
}

}  // namespace

base::Result<std::unique_ptr<Application>> CreateApp(options::App* app, const Host& host) {
  if (!host.NewFrontend)
    return base::Fail("no desktop host to run the application");

  options::MergeDefaults(*app);

  base::Context ctx =
      base::Context().WithValue(runtime::kDebugKey, false).WithValue(runtime::kDevtoolsEnabledKey, false);

  auto logger = std::make_shared<logger::ShellLogger>(app->Logger, app->LogLevelProduction);
  ctx = ctx.WithValue(runtime::kLoggerKey, logger).WithValue(runtime::kObfuscatedKey, false);

  if (host.Preflight) {
    std::optional<std::string> installed = TRY(host.Preflight(*app));
    if (installed) {
      logger->Debug("WebView2 Runtime Version '{}' installed. Minimum version required: {}.", *installed,
                    kMinimumWebviewVersion);
    }
  }

  // This system has no application menu; the record is kept for the host.
  std::shared_ptr<options::Menu> menu = app->Menu;

  // Hooks are plain functions here, never methods a bound object declares, so nothing needs exempting.
  auto bindings = std::make_unique<binding::Bindings>(logger.get(), app->Bind, std::vector<binding::MethodIdentity>{});

  auto events = std::make_shared<events::Events>(logger.get());
  ctx = ctx.WithValue(runtime::kEventsKey, events).WithValue(runtime::kBuildTypeKey, std::string("production"));

  auto dispatcher =
      std::make_unique<dispatcher::Dispatcher>(logger.get(), bindings.get(), events.get(), ctx, app->ErrorFormatter);

  std::shared_ptr<frontend::Frontend> frontend =
      host.NewFrontend(HostParts{app, logger.get(), bindings.get(), dispatcher.get(), ctx});
  if (!frontend)
    return base::Fail("the desktop host could not be created");
  events->AddFrontend(frontend);

  ctx = ctx.WithValue(runtime::kFrontendKey, frontend);

  std::unique_ptr<Application> result(new Application());
  result->frontend_ = std::move(frontend);
  result->logger_ = std::move(logger);
  result->options_ = app;
  result->menu_ = std::move(menu);
  result->shutdownCallback_ = app->OnShutdown;
  result->ctx_ = std::move(ctx);
  result->bindings_ = std::move(bindings);
  result->events_ = std::move(events);
  result->dispatcher_ = std::move(dispatcher);
  return result;
}

base::Status Application::Run() {
  base::Status status = frontend_->Run(ctx_);
  // A host that failed to create its window has no loop to run; closing and the shutdown hook still happen.
  if (status)
    frontend_->RunMainLoop();
  frontend_->WindowClose();
  if (shutdownCallback_)
    shutdownCallback_(ctx_);
  return status;
}

base::Status Run(options::App* app, const Host& host) {
  std::unique_ptr<options::App> empty;
  if (app == nullptr) {
    empty = std::make_unique<options::App>();
    app = empty.get();
  }
  if (host.MakeDPIAware)
    TRY(host.MakeDPIAware());

  std::unique_ptr<Application> application = TRY(CreateApp(app, host));

  std::weak_ptr<frontend::Frontend> weak_host = application->frontend();
  signal::OnShutdown([weak_host] {
    if (auto host = weak_host.lock())
      host->Quit();
  });
  signal::Start();

  base::Status status = application->Run();
  KeepAlive(std::move(application), std::move(empty));
  return status;
}

}  // namespace frelo::app
