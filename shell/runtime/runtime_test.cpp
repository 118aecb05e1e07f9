/*
 * Runs the runtime calls against a real event hub and a recording frontend, then compares the
 * recorded texts. The death tests cover contexts that lack the needed component, where the process
 * must exit with status 1 and a message.
 */
#include "shell/runtime/runtime.h"

#include <gtest/gtest.h>

#include "base/platform.h"
#include "shell/events/events.h"
#include "shell/testing/recording_frontend.h"
#include "shell/testing/recording_logger.h"

namespace frelo::runtime {
namespace {

TEST(RuntimeTest, CallsReachTheHostAndTheHub) {
  auto out = std::make_shared<testing::RecordingLogger>();
  // The hub receives this logger's address, so the logger is declared first and is destroyed after
  // the hub. Trace level lets the hub's message about missing listeners through.
  logger::ShellLogger log(out, logger::LogLevel::kTrace);
  auto hub = std::make_shared<events::Events>(&log);
  auto host = std::make_shared<testing::RecordingFrontend>();
  hub->AddFrontend(host);
  base::Context ctx = base::Context()
                          .WithValue(kEventsKey, hub)
                          .WithValue(kBuildTypeKey, std::string("production"))
                          .WithValue(kFrontendKey, std::shared_ptr<frontend::Frontend>(host));

  // With no data argument the frontend must still get an empty list, recorded as [].
  EventsEmit(ctx, "connection:refresh_state");
  EventsEmit(ctx, "e", {1, "two"});
  WindowShow(ctx);
  WindowHide(ctx);
  WindowUnminimise(ctx);
  WindowMinimise(ctx);
  WindowExecJS(ctx, "window.location.replace('/')");
  Quit(ctx);
  // Comparing the whole list checks the order too, and that no call reached the host twice.
  EXPECT_EQ(host->Texts(),
            (std::vector<std::string>{"Notify(connection:refresh_state,[])", R"(Notify(e,[1,"two"]))", "WindowShow()",
                                      "WindowHide()", "WindowUnminimise()", "WindowMinimise()",
                                      "ExecJS(window.location.replace('/'))", "Quit()"}));
  EXPECT_TRUE(out->Has("trace:No listeners for event 'connection:refresh_state'"));

  EnvironmentInfo env = Environment(ctx);
  EXPECT_EQ(env.BuildType, "production");
  // The platform is the system's own name ("linux", "windows").
  EXPECT_EQ(env.Platform, base::OsName());
  EXPECT_EQ(env.Arch, "amd64");
  EXPECT_EQ(base::JsonMarshal(ToJson(env)),
            R"({"buildType":"production","platform":")" + std::string(base::OsName()) + R"(","arch":"amd64"})");
  EXPECT_EQ(Environment(base::Context()).BuildType, "");
}

// EXPECT_EXIT runs its statement in a child process, so the exits do not stop the test run, and
// matches the child's standard error against a pattern.
TEST(RuntimeDeathTest, InvalidContextEndsTheProcess) {
  const std::string why =
      "An invalid context was passed. This method requires the specific context given in the lifecycle hooks:\n";
  // One unrelated value is enough to make this more than a background context, so Quit gets past
  // its first check and fails on the missing frontend instead.
  base::Context no_host = base::Context().WithValue("debug", false);
  EXPECT_EXIT(WindowShow(no_host), ::testing::ExitedWithCode(1), "cannot call 'runtime.WindowShow': " + why);
  EXPECT_EXIT(EventsEmit(base::Context(), "x"), ::testing::ExitedWithCode(1), "cannot call 'runtime.EventsEmit'");
  EXPECT_EXIT(Quit(base::Context()), ::testing::ExitedWithCode(1), "Error calling 'runtime.Quit': " + why);
  EXPECT_EXIT(Quit(no_host), ::testing::ExitedWithCode(1), "cannot call 'runtime.Quit'");
}

}  // namespace
}  // namespace frelo::runtime
