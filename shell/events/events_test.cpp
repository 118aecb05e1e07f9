/*
 * Checks how events travel between host listeners and pages, and the script text that carries them
 * into a page. The fixture wires one event hub to a recording logger, so a missing listener shows
 * up as a trace line, while the counters record the callbacks that did run. Callbacks run on tasks
 * of their own, so tests wait on a counter before reading its data; log lines and page texts are
 * checked straight after the emitting call. The script tests need no hub: they call NotifyScript
 * directly.
 */
#include "shell/events/events.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>

#include "base/testing/subprocess.h"
#include "shell/testing/recording_frontend.h"
#include "shell/testing/recording_logger.h"

namespace frelo::events {
namespace {

using base::Json;

// Counts callback runs, which happen on tasks of their own.
struct Counter {
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;
  std::vector<Json> last;

  // The callback holds a plain pointer to this counter, so the counter has to outlive it. The lock
  // keeps the count and the data in step for a waiting test.
  Callback Listen() {
    return [this](const std::vector<Json>& data) {
      std::lock_guard lock(mu);
      ++calls;
      last = data;
      cv.notify_all();
    };
  }
  // Returns the count reached, not whether the wait succeeded: after 20 seconds the smaller number
  // comes back, and the caller's EXPECT_EQ fails instead of hanging.
  int WaitFor(int n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return calls >= n; });
    return calls;
  }
};

class EventsTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::RecordingLogger> out = std::make_shared<testing::RecordingLogger>();
  logger::ShellLogger log{out, logger::LogLevel::kTrace};
  // Declared after `log` because members are built in order and the hub takes the logger's
  // address.
  Events hub{&log};
  // Callbacks may outlive a failing test; keep their counters alive.
  std::shared_ptr<Counter> once = std::make_shared<Counter>();
  std::shared_ptr<Counter> three = std::make_shared<Counter>();
  std::shared_ptr<Counter> always = std::make_shared<Counter>();
};

TEST_F(EventsTest, CountersDecideHowOftenAListenerIsCalled) {
  hub.Once("once", once->Listen());
  hub.OnMultiple("three", three->Listen(), 3);
  hub.On("always", always->Listen());

  for (int i = 0; i < 5; ++i) {
    // Without this, a trace line from an earlier round would satisfy the checks of a later one.
    out->Clear();
    hub.Emit("once", {i});
    hub.Emit("three", {i});
    hub.Emit("always", {i});
    // Used-up listeners are gone at once, so later events find none.
    EXPECT_EQ(out->Has("trace:No listeners for event 'once'"), i >= 1) << i;
    // A count of 3 is used up by i = 0, 1 and 2, so the trace line first appears at i = 3.
    EXPECT_EQ(out->Has("trace:No listeners for event 'three'"), i >= 3) << i;
    EXPECT_FALSE(out->Has("trace:No listeners for event 'always'")) << i;
  }
  EXPECT_EQ(once->WaitFor(1), 1);
  EXPECT_EQ(three->WaitFor(3), 3);
  EXPECT_EQ(always->WaitFor(5), 5);
}

TEST_F(EventsTest, CountZeroIsCalledOnceAndCancelRemovesOneListener) {
  auto zero = std::make_shared<Counter>();
  // A count of 0 does not mean unlimited: the first emit uses the listener up and the second finds
  // none.
  hub.OnMultiple("z", zero->Listen(), 0);
  hub.Emit("z", {});
  hub.Emit("z", {});
  EXPECT_TRUE(out->Has("trace:No listeners for event 'z'"));
  EXPECT_EQ(zero->WaitFor(1), 1);

  auto cancel_first = hub.On("e", once->Listen());
  hub.On("e", always->Listen());
  cancel_first();
  cancel_first();  // harmless
  hub.Emit("e", {"x"});
  EXPECT_EQ(always->WaitFor(1), 1);
  EXPECT_EQ(always->last, std::vector<Json>{"x"});

  // An emptied list stays; Off removes the name entirely.
  auto cancel_only = hub.On("f", once->Listen());
  cancel_only();
  out->Clear();
  hub.Emit("f", {});
  EXPECT_FALSE(out->Has("trace:No listeners for event 'f'"));
  hub.Off("e");
  hub.Emit("e", {});
  EXPECT_TRUE(out->Has("trace:No listeners for event 'e'"));
  hub.On("g", once->Listen());
  hub.OffAll();
  hub.Emit("g", {});
  EXPECT_TRUE(out->Has("trace:No listeners for event 'g'"));
  // This counter listened to 'e', 'f' and 'g', but was cancelled or removed before each emit.
  EXPECT_EQ(once->calls, 0);
}

TEST_F(EventsTest, PageEventsReachHostListenersAndOtherHostsOnly) {
  auto page = std::make_shared<testing::RecordingFrontend>();
  auto other = std::make_shared<testing::RecordingFrontend>();
  hub.AddFrontend(page);
  hub.AddFrontend(other);
  hub.On("ping", always->Listen());

  // The first argument is the sender, which gets no echo of its own event.
  hub.Notify(page.get(), "ping", {1, "a"});
  EXPECT_EQ(always->WaitFor(1), 1);
  EXPECT_EQ(always->last, (std::vector<Json>{1, "a"}));
  EXPECT_TRUE(page->Texts().empty());
  EXPECT_EQ(other->Texts(), std::vector<std::string>{R"(Notify(ping,[1,"a"]))"});

  // Emit reaches every host, also when no host listener exists.
  hub.Emit("connection:refresh_state", {});
  EXPECT_TRUE(out->Has("trace:No listeners for event 'connection:refresh_state'"));
  EXPECT_EQ(page->Texts(), std::vector<std::string>{"Notify(connection:refresh_state,[])"});
}

TEST(NotifyScriptTest, TextRoundTripsThroughAScriptEngine) {
  // Quotes, backslashes, markup, control characters and a Unicode line separator are the
  // characters that can end or break a quoted script string.
  std::vector<Json> data = {"it's a \\ back\"slash", "<b>&amp;=</b>\n\t\x01", "\xE2\x80\xA8 line", 42,
                            Json::parse(R"({"k":["'",null]})")};
  auto script = NotifyScript("ev'\\ent", data);
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->rfind("window.frelo.EventsNotify('", 0), 0u);
  EXPECT_EQ(script->find('<'), std::string::npos);

  std::string node = base::testing::FindProgram("node");
  if (node.empty())
    GTEST_SKIP() << "no script engine on this machine";
  // A stand-alone `window` object takes the place of the page: it parses the text it is given and
  // prints it again as JSON.
  std::string program =
      "const window = {frelo: {EventsNotify(t) { process.stdout.write(JSON.stringify(JSON.parse(t))); }}};\n" + *script;
  auto run = base::testing::RunProcess({node, "-e", program});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto got = base::JsonParse(run.out);
  ASSERT_TRUE(got.has_value()) << run.out;
  EXPECT_EQ((*got)["name"], "ev'\\ent");
  EXPECT_EQ((*got)["data"], Json(data));
}

TEST(NotifyScriptTest, InvalidTextIsAnError) {
  // The bytes FF and FE cannot occur in UTF-8.
  auto script = NotifyScript("bad", {std::string("\xFF\xFE")});
  EXPECT_FALSE(script.has_value());
}

}  // namespace
}  // namespace frelo::events
