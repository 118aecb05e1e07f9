// The controller against counting stand-ins for the library's three functions. Leaks of either text would show in
// the sanitizer build.
#include "app/sdk/sdk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/testing/fixed_token.h"
#include "base/json.h"
#include "base/log.h"
#include "base/testing/log_capture.h"

namespace velmo::sdk {
namespace {

// Stand-ins for Start, Stop and IsRunning with call counters. Function pointers cannot capture, hence the statics.
struct FakeLibrary {
  // Atomic because one test calls `Stop` from four threads at once. The plain members below are
  // touched by one thread at a time.
  static inline std::atomic<int> start_calls, stop_calls, is_running_calls;
  static inline std::atomic<int32_t> running = 0;   // set by a successful Start, cleared by Stop
  static inline const char* start_error = nullptr;  // Start's answer; copied into the C heap
  static inline std::string start_token;            // what the last Start received
  static inline bool start_token_null = false;

  // Statics outlive a test, so whatever the last one left must be cleared before the next
  // controller is used.
  static void Reset() {
    start_calls = stop_calls = is_running_calls = 0;
    running = 0;
    start_error = nullptr;
    start_token.clear();
    start_token_null = false;
  }
  static char* Start(const char* token) {
    ++start_calls;
    // Kept apart from the text, since the next line turns null into "" and an empty token could no
    // longer be told from a missing one.
    start_token_null = token == nullptr;
    start_token = token ? token : "";
    // The controller releases the answer with `free()`, so it gets a heap copy and never the
    // literal itself. A refusal leaves `running` as it was.
    if (start_error)
      return strdup(start_error);
    running = 1;
    return nullptr;
  }
  static uintptr_t Stop() {
    ++stop_calls;
    running = 0;
    return 0;
  }
  static int32_t IsRunning() {
    ++is_running_calls;
    return running;
  }
  static Library Table() { return Library{&Start, &Stop, &IsRunning}; }
};

using FixedToken = velmo::testing::FixedToken<Token>;

// A token store whose token the test replaces, as a sign-in does.
class SwitchableToken : public Token {
 public:
  explicit SwitchableToken(std::string t) : token_(std::move(t)) {}
  std::string GetToken() const override {
    std::lock_guard lock(mu_);
    return token_;
  }
  void Set(std::string t) {
    std::lock_guard lock(mu_);
    token_ = std::move(t);
  }

 private:
  mutable std::mutex mu_;
  std::string token_;
};

// The marker tells which shell context an event was sent in, so a test can see that the controller
// passed on the one it was given.
struct Emitted {
  std::string event;
  std::string marker;  // the "who" value of the context it was emitted in
};

class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeLibrary::Reset();
    sink_ = std::make_shared<base::testing::LogCapture>();
    base::log::SetOutput(sink_);
    // Lets debug lines through as well, so that comparing the complete list of messages would also
    // show an unexpected one.
    base::log::SetMinLevel(base::log::Level::kDebug);
  }

  // The controller has no shell context yet and therefore emits nothing until a test sets one.
  std::shared_ptr<sdk> Make(std::string token = "tok-123") {
    return sdk::New(
        std::make_shared<FixedToken>(std::move(token)),
        [this](const base::Context& ctx, const std::string& event) {
          std::lock_guard lock(mu_);
          // Null when the context carries no "who"; the marker is then left empty.
          const std::string* who = ctx.ValueAs<std::string>("who");
          emitted_.push_back({event, who ? *who : ""});
        },
        FakeLibrary::Table());
  }
  // A controller that already holds a shell context, as after the start-up hook.
  std::shared_ptr<sdk> MakeWithContext(std::string token = "tok-123") {
    auto s = Make(std::move(token));
    s->SetContext(base::Context().WithValue("who", std::string("shell")));
    return s;
  }
  // Returns a copy made under the lock, so a caller can walk through it while other threads may
  // still emit.
  std::vector<Emitted> emitted() {
    std::lock_guard lock(mu_);
    return emitted_;
  }

  std::shared_ptr<base::testing::LogCapture> sink_;
  std::mutex mu_;
  std::vector<Emitted> emitted_;
};

// Every row expects exactly one question to the library and one event, whatever the outcome. With
// `running` at 1, for instance, `StartSDK` skips `Start`, logs two messages, emits once and
// returns true.
TEST_F(SdkTest, StartSDK) {
  struct Case {
    const char* name;
    int32_t running;
    const char* start_error;
    std::string token;
    bool want;
    int want_starts;
    std::vector<std::string> want_messages;
  } cases[] = {
      {"already running",
       1,
       nullptr,
       "tok-123",
       true,
       0,
       {"StartSDK called - beginning", "StartSDK: SDK already running, returning true"}},
      {"started",
       0,
       nullptr,
       "tok-123",
       true,
       1,
       {"StartSDK called - beginning", "StartSDK: calling C.Start()", "StartSDK: C.Start() returned",
        "StartSDK: C.Start() succeeded, returning true"}},
      {"start fails",
       0,
       "node: token rejected",
       "tok-123",
       false,
       1,
       {"StartSDK called - beginning", "StartSDK: calling C.Start()", "StartSDK: C.Start() returned",
        "starting sdk failed"}},
      {"empty token goes as empty text",
       0,
       nullptr,
       "",
       true,
       1,
       {"StartSDK called - beginning", "StartSDK: calling C.Start()", "StartSDK: C.Start() returned",
        "StartSDK: C.Start() succeeded, returning true"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // `SetUp` leaves this list alone; without clearing it, the second row would count two events.
    emitted_.clear();
    FakeLibrary::running = c.running;
    FakeLibrary::start_error = c.start_error;
    auto s = MakeWithContext(c.token);

    EXPECT_EQ(s->StartSDK(), c.want);

    // Success is judged by the null answer of `Start`; the library is not asked a second time.
    EXPECT_EQ(FakeLibrary::is_running_calls, 1);
    EXPECT_EQ(FakeLibrary::start_calls, c.want_starts);
    EXPECT_EQ(FakeLibrary::stop_calls, 0);
    // When the node already runs, `Start` is not called and there is no received token to compare.
    if (c.want_starts > 0) {
      EXPECT_FALSE(FakeLibrary::start_token_null);
      EXPECT_EQ(FakeLibrary::start_token, c.token);
    }
    EXPECT_EQ(sink_->Messages(), c.want_messages);
    int errors = 0;
    for (const auto& line : sink_->Entries()) {
      if (line["level"] != "error") {
        EXPECT_EQ(line["level"], "info") << line.dump();
        continue;
      }
      ++errors;
      EXPECT_EQ(line["response"], c.start_error);
      EXPECT_EQ(line["message"], "starting sdk failed");
    }
    EXPECT_EQ(errors, c.start_error ? 1 : 0);
    ASSERT_EQ(emitted().size(), 1u);
    EXPECT_EQ(emitted()[0].event, "connection:refresh_state");
    EXPECT_EQ(emitted()[0].marker, "shell");
  }
}

// The choice depends on two things: whether the library says the node runs, and whether
// `startedWith_` equals the stored token. In the first row the node runs with "tok-A" and "tok-B"
// is stored, so one stop and a second start follow. A node that does not run is started without a
// stop, even if the token is unchanged.
TEST_F(SdkTest, RunWithStoredToken) {
  struct Case {
    const char* name;
    bool start_first;        // the node was started with "tok-A" before the sign-in
    bool stopped_by_itself;  // ...and has since given up
    std::string signed_in;   // the token the sign-in stored
    const char* start_error;
    bool want;
    int want_stops;
    int want_starts;  // counting the first start
    std::string want_last_start;
  } cases[] = {
      {"another user signed in", true, false, "tok-B", nullptr, true, 1, 2, "tok-B"},
      {"the same token", true, false, "tok-A", nullptr, true, 0, 1, "tok-A"},
      {"node stopped by itself", true, true, "tok-B", nullptr, true, 0, 2, "tok-B"},
      {"node stopped by itself, same token", true, true, "tok-A", nullptr, true, 0, 2, "tok-A"},
      {"node never started", false, false, "tok-B", nullptr, true, 0, 1, "tok-B"},
      {"the library refuses", false, false, "tok-B", "node: token rejected", false, 0, 1, "tok-B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLibrary::Reset();
    auto token = std::make_shared<SwitchableToken>("tok-A");
    auto s = sdk::New(token, nullptr, FakeLibrary::Table());
    if (c.start_first) {
      ASSERT_TRUE(s->StartSDK());
    }
    // Clears the flag behind the controller's back: `stop_calls` stays 0 and `startedWith_` still
    // holds "tok-A".
    if (c.stopped_by_itself)
      FakeLibrary::running = 0;
    token->Set(c.signed_in);
    // Set after the first start, so that it can affect only the start made by
    // `RunWithStoredToken`.
    FakeLibrary::start_error = c.start_error;

    EXPECT_EQ(s->RunWithStoredToken(), c.want);
    EXPECT_EQ(FakeLibrary::stop_calls, c.want_stops);
    EXPECT_EQ(FakeLibrary::start_calls, c.want_starts);
    EXPECT_EQ(FakeLibrary::start_token, c.want_last_start);
    EXPECT_EQ(FakeLibrary::running != 0, c.want);

    // A node that runs with the stored token is known to do so: asking again neither stops nor starts it.
    if (c.want) {
      // Relies on the successful start having recorded its token. The refused row is left out: its
      // node does not run, so asking again would call `Start` once more.
      EXPECT_TRUE(s->RunWithStoredToken());
      EXPECT_EQ(FakeLibrary::stop_calls, c.want_stops);
      EXPECT_EQ(FakeLibrary::start_calls, c.want_starts);
    }
  }
}

TEST_F(SdkTest, IsSDKRunningLogsTheLibrarysAnswerOnEveryCall) {
  struct Case {
    int32_t running;
    // Any non-zero answer counts as running, so 7 and -1 give true just like 1.
    bool want;
  } cases[] = {{0, false}, {1, true}, {7, true}, {-1, true}};
  auto s = MakeWithContext();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].running);
    FakeLibrary::running = cases[i].running;
    EXPECT_EQ(s->IsSDKRunning(), cases[i].want);
    auto lines = sink_->Entries();
    // The capture is not renewed between rows, so it grows by one line per call: after the third
    // row it holds 3.
    ASSERT_EQ(lines.size(), i + 1);
    const auto& line = lines.back();
    EXPECT_EQ(line["level"], "info");
    EXPECT_EQ(line["C.IsRunning()"], cases[i].running);
    EXPECT_EQ(line["message"], "SDK running check");
  }
  EXPECT_EQ(FakeLibrary::is_running_calls, static_cast<int>(std::size(cases)));
  // Asking changes nothing, so the page is not told to look again although a context is set.
  EXPECT_TRUE(emitted().empty());
}

TEST_F(SdkTest, StopSDKEmitsEvenWhenNothingRuns) {
  auto s = MakeWithContext();
  s->StopSDK();
  EXPECT_EQ(FakeLibrary::stop_calls, 1);
  EXPECT_EQ(FakeLibrary::start_calls, 0);
  // `StopSDK` writes no log line of its own.
  EXPECT_TRUE(sink_->Entries().empty());
  ASSERT_EQ(emitted().size(), 1u);
  EXPECT_EQ(emitted()[0].event, "connection:refresh_state");
}

TEST_F(SdkTest, NothingIsEmittedBeforeTheShellContextArrives) {
  auto s = Make();
  EXPECT_FALSE(s->GetContext().has_value());
  // Start and stop do their work without a context; only the event is left out.
  EXPECT_TRUE(s->StartSDK());
  s->StopSDK();
  EXPECT_EQ(FakeLibrary::start_calls, 1);
  EXPECT_EQ(FakeLibrary::stop_calls, 1);
  EXPECT_TRUE(emitted().empty());

  s->SetContext(base::Context().WithValue("who", std::string("late")));
  ASSERT_TRUE(s->GetContext().has_value());
  EXPECT_EQ(*s->GetContext()->ValueAs<std::string>("who"), "late");
  s->StopSDK();
  // Just the stop after `SetContext` shows up: events left out earlier are not kept and sent
  // later.
  ASSERT_EQ(emitted().size(), 1u);
  EXPECT_EQ(emitted()[0].marker, "late");
}

// Four threads emit through the controller while the main thread sets the context. `GetContext`
// copies it under `mu_`, so an emission sees either no context or a complete one.
TEST_F(SdkTest, ContextMayArriveWhileOtherTasksUseTheController) {
  auto s = Make();
  // Holds the threads back until all four exist, so that their loops are likely to overlap with
  // `SetContext`.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!go)
        std::this_thread::yield();
      for (int i = 0; i < 200; ++i)
        s->StopSDK();
    });
  }
  go = true;
  s->SetContext(base::Context().WithValue("who", std::string("shell")));
  for (auto& th : threads)
    th.join();
  // All 800 stops may have finished before the context was set. This one follows both `SetContext`
  // and the joins, so at least one event is certain.
  s->StopSDK();
  // Every emission saw the whole context, and the last call certainly emitted.
  const auto events = emitted();
  ASSERT_FALSE(events.empty());
  for (const auto& e : events)
    EXPECT_EQ(e.marker, "shell");
  // The stops are counted whether or not they emitted: 4 * 200 + 1 = 801, while the number of
  // events can lie anywhere from 1 to 801.
  EXPECT_EQ(FakeLibrary::stop_calls, 4 * 200 + 1);
}

}  // namespace
}  // namespace velmo::sdk
