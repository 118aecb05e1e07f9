/*
 * Drives the runner from start to end with a recording host in place of a window system, and
 * checks what reaches the host, the hooks and the shell log. RecordingHost supplies a factory that
 * stores the HostParts and the new frontend in a Probe, the hooks add what they saw, and the
 * assertions read the Probe once app::Run has returned. Further tests cover SIGINT, failing
 * platform steps, a host whose Run fails, and the log level that CreateApp applies. In a run that
 * reaches the main loop, the startup hook has to bring about the quit.
 */
#include "shell/app/app.h"

#include <gtest/gtest.h>

#include <csignal>

#include "shell/runtime/runtime.h"
#include "shell/testing/recording_frontend.h"
#include "shell/testing/recording_logger.h"

namespace frelo::app {
namespace {

using base::Json;

class Bridge {
 public:
  std::string AuthLink() { return "http://127.0.0.1/auth"; }
};

// Records what the runner handed the host and what the hooks saw.
struct Probe {
  std::optional<HostParts> parts;
  std::shared_ptr<testing::RecordingFrontend> host;
  std::optional<base::Context> startup_ctx;
  std::optional<base::Context> shutdown_ctx;
  std::string call_reply;
  std::thread::id shutdown_thread;
};

// The factory holds the probe by reference, so the probe must outlive the returned Host. The probe
// keeps a shared reference to the frontend, which lets a test read the recorded calls after Run.
Host RecordingHost(Probe& probe) {
  Host host;
  host.NewFrontend = [&probe](const HostParts& parts) {
    probe.parts = parts;
    probe.host = std::make_shared<testing::RecordingFrontend>(parts.options);
    return probe.host;
  };
  return host;
}

TEST(RunTest, LifecycleOrderContextAndBindings) {
  Probe probe;
  auto bridge = std::make_shared<Bridge>();
  auto out = std::make_shared<testing::RecordingLogger>();
  options::App app;
  app.Title = "Velmo";
  app.Width = 400;
  app.Height = 650;
  app.Logger = out;
  // The two strings and the method name make up the call name jsbridge.jsbridge.AuthLink used in
  // the page message below.
  app.Bind = {binding::Object(bridge, "jsbridge", "jsbridge").Method("AuthLink", &Bridge::AuthLink)};
  app.OnStartup = [&probe](const base::Context& ctx) {
    probe.startup_ctx = ctx;
    // The page's call path works by the time the hook runs.
    auto reply = probe.parts->dispatcher->ProcessMessage(
        R"(C{"name":"jsbridge.jsbridge.AuthLink","args":[],"callbackID":"jsbridge.jsbridge.AuthLink-7"})",
        probe.host.get());
    probe.call_reply = reply.result;
    // Quitting comes last: it lets Run leave the main loop, and the assertions rely on the context
    // and the reply being stored by then.
    runtime::Quit(ctx);
  };
  app.OnShutdown = [&probe](const base::Context& ctx) {
    probe.shutdown_ctx = ctx;
    probe.shutdown_thread = std::this_thread::get_id();
  };

  ASSERT_TRUE(app::Run(&app, RecordingHost(probe)).has_value());

  // Defaults were written into the caller's record.
  EXPECT_EQ(app.Width, 400);
  // MergeDefaults fills the missing colour with opaque white, while the width of 400 set above
  // stays.
  ASSERT_NE(app.BackgroundColour, nullptr);
  EXPECT_EQ(*app.BackgroundColour, (options::RGBA{255, 255, 255, 255}));

  // The host's context has six keys; the hooks' context all seven.
  ASSERT_TRUE(probe.parts.has_value());
  const base::Context& host_ctx = probe.parts->ctx;
  EXPECT_EQ(*host_ctx.ValueAs<bool>(runtime::kDebugKey), false);
  EXPECT_EQ(*host_ctx.ValueAs<bool>(runtime::kDevtoolsEnabledKey), false);
  EXPECT_EQ(*host_ctx.ValueAs<bool>(runtime::kObfuscatedKey), false);
  ASSERT_NE(host_ctx.ValueAs<std::shared_ptr<logger::ShellLogger>>(runtime::kLoggerKey), nullptr);
  // The same object, not just an equal one: CreateApp puts the shared logger into the context and
  // its raw pointer into HostParts.
  EXPECT_EQ(host_ctx.ValueAs<std::shared_ptr<logger::ShellLogger>>(runtime::kLoggerKey)->get(), probe.parts->logger);
  ASSERT_NE(host_ctx.ValueAs<std::shared_ptr<events::Events>>(runtime::kEventsKey), nullptr);
  EXPECT_EQ(*host_ctx.ValueAs<std::string>(runtime::kBuildTypeKey), "production");
  // CreateApp adds this key after the factory has returned the frontend, so the factory's copy of
  // the context cannot hold it.
  EXPECT_EQ(host_ctx.Value(runtime::kFrontendKey), nullptr);

  ASSERT_TRUE(probe.startup_ctx.has_value());
  EXPECT_EQ(*probe.startup_ctx->ValueAs<std::string>(runtime::kBuildTypeKey), "production");
  const auto* frontend = probe.startup_ctx->ValueAs<std::shared_ptr<frontend::Frontend>>(runtime::kFrontendKey);
  ASSERT_NE(frontend, nullptr);
  EXPECT_EQ(frontend->get(), probe.host.get());
  ASSERT_TRUE(probe.host->RunContext().has_value());
  EXPECT_NE(probe.host->RunContext()->Value(runtime::kFrontendKey), nullptr);

  // The request starts with C and spells its key callbackID; the reply starts with c and spells it
  // callbackid. The id itself comes back unchanged.
  EXPECT_EQ(probe.call_reply,
            R"(c{"result":"http://127.0.0.1/auth","error":null,"callbackid":"jsbridge.jsbridge.AuthLink-7"})");

  // Run, then the loop (Quit may come before or after the loop starts), then close, then OnShutdown on this thread.
  auto calls = probe.host->Texts();
  // Exactly four entries also means that Quit was not repeated.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls.front(), "Run()");
  EXPECT_EQ(calls.back(), "WindowClose()");
  EXPECT_TRUE((calls[1] == "RunMainLoop()" && calls[2] == "Quit()") ||
              (calls[1] == "Quit()" && calls[2] == "RunMainLoop()"));
  ASSERT_TRUE(probe.shutdown_ctx.has_value());
  EXPECT_NE(probe.shutdown_ctx->Value(runtime::kFrontendKey), nullptr);
  EXPECT_EQ(probe.shutdown_thread, std::this_thread::get_id());
}

TEST(RunTest, InterruptQuitsTheHostAndASecondOneDoesNothing) {
  Probe probe;
  options::App app;
  app.Logger = std::make_shared<testing::RecordingLogger>();
  // The signal goes to the watcher that Run starts before the host, and the watcher's callback
  // calls Quit on the frontend.
  app.OnStartup = [](const base::Context&) { std::raise(SIGINT); };
  ASSERT_TRUE(app::Run(&app, RecordingHost(probe)).has_value());
  auto calls = probe.host->Texts();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Quit()"), calls.end());
  EXPECT_EQ(calls.back(), "WindowClose()");
  std::raise(SIGINT);  // the process is still here
  // The probe still owns the host, so the callback's weak pointer has not expired; the single Quit
  // below cannot be put down to a host that is gone.
  calls = probe.host->Texts();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Quit()"), 1);
}

// Run takes the DPI step first, then CreateApp makes the preflight check and calls the factory.
// The first failure ends the sequence and its message comes back unchanged, so neither case
// reaches the factory.
TEST(RunTest, PlatformStepsAndTheirFailures) {
  struct Case {
    const char* name;
    bool dpi_fails;
    bool preflight_fails;
    std::string error;
  } cases[] = {
      {"dpi", true, false, "exit status 0: 0 The operation completed successfully."},
      {"preflight", false, true, "webview runtime missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool created = false, preflight_ran = false;
    Host host;
    host.NewFrontend = [&](const HostParts&) {
      created = true;
      return std::make_shared<testing::RecordingFrontend>();
    };
    host.MakeDPIAware = [&]() -> base::Status {
      if (c.dpi_fails)
        return base::Fail("exit status 0: 0 The operation completed successfully.");
      return base::Ok();
    };
    host.Preflight = [&](const options::App&) -> base::Result<std::optional<std::string>> {
      preflight_ran = true;
      if (c.preflight_fails)
        return base::Fail("webview runtime missing");
      return std::optional<std::string>("120.0.2210.91");
    };
    options::App app;
    auto status = app::Run(&app, host);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), c.error);
    EXPECT_FALSE(created);
    EXPECT_EQ(preflight_ran, !c.dpi_fails);
  }
}

// A host whose window cannot be created.
class BrokenHost : public testing::RecordingFrontend {
 public:
  // The base method is called so that "Run()" is still recorded; its status is dropped in favour
  // of the failure.
  base::Status Run(const base::Context& ctx) override {
    (void)RecordingFrontend::Run(ctx);  // irrelevant
    return base::Fail("cannot open display");
  }
};

TEST(RunTest, HostFailureSkipsTheLoopButStillShutsDown) {
  std::shared_ptr<BrokenHost> broken;
  bool shutdown_called = false;
  Host host;
  // The test keeps its own reference to the host so that it can read the recorded calls
  // afterwards.
  host.NewFrontend = [&](const HostParts&) { return broken = std::make_shared<BrokenHost>(); };
  options::App app;
  app.Logger = std::make_shared<testing::RecordingLogger>();
  app.OnShutdown = [&](const base::Context&) { shutdown_called = true; };
  auto status = app::Run(&app, host);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "cannot open display");
  // Without a window there is no loop to wait in: waiting would never end.
  EXPECT_EQ(broken->Texts(), (std::vector<std::string>{"Run()", "WindowClose()"}));
  EXPECT_TRUE(shutdown_called);
}

TEST(CreateAppTest, ProductionLevelDecidesWhatTheShellLogs) {
  for (auto level : {logger::LogLevel{}, logger::LogLevel::kDebug}) {
    auto out = std::make_shared<testing::RecordingLogger>();
    options::App app;
    app.Logger = out;
    app.LogLevelProduction = level;
    Host host;
    host.NewFrontend = [](const HostParts&) { return std::make_shared<testing::RecordingFrontend>(); };
    host.Preflight = [](const options::App&) -> base::Result<std::optional<std::string>> {
      // A version has to be returned here: with an empty optional CreateApp would write no line at
      // either level.
      return std::optional<std::string>("120.0.2210.91");
    };
    // Declared after the options record, so the application, which holds a raw pointer to that
    // record, is destroyed first.
    auto created = CreateApp(&app, host);
    ASSERT_TRUE(created.has_value());
    const std::string line =
        "debug:WebView2 Runtime Version '120.0.2210.91' installed. Minimum version required: 94.0.992.31.";
    // Level 0 becomes error, so debug lines are not written.
    EXPECT_EQ(out->Has(line), level == logger::LogLevel::kDebug);
  }
}

}  // namespace
}  // namespace frelo::app
