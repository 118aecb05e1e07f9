// The page-to-host call path: a bound call through ProcessMessage, and building the host-to-page event notice.
#include <benchmark/benchmark.h>

#include "shell/dispatcher/dispatcher.h"
#include "shell/events/events.h"

namespace {

using base::Json;

// A bound method's result with strings, integers and a flag, so turning it into JSON covers more
// than one kind of value.
struct ClaimRewardResponse {
  std::string claimed_at;
  std::int64_t points = 0;
  std::int64_t streak_day = 0;
  bool boosted = false;
  std::string next_claim_at;
};
// A free function in the record's own namespace, where argument-dependent lookup can find it from
// template code.
Json ToJson(const ClaimRewardResponse& r) {
  Json j = Json::object();
  base::JsonPut(j, "claimed_at", r.claimed_at);
  base::JsonPut(j, "points", r.points);
  base::JsonPut(j, "streak_day", r.streak_day);
  base::JsonPut(j, "boosted", r.boosted);
  base::JsonPut(j, "next_claim_at", r.next_claim_at);
  return j;
}

class Bridge {
 public:
  std::string AuthLink() { return "http://127.0.0.1:47810/realms/velmo/protocol/openid-connect/auth?client_id=app"; }
  // Makes a new shared record on each call, so its allocation is part of the measured call.
  base::Result<std::shared_ptr<ClaimRewardResponse>> ClaimDailyReward() {
    return std::make_shared<ClaimRewardResponse>(
        ClaimRewardResponse{"2026-12-15T10:00:00Z", 25, 3, true, "2026-12-16T10:00:00Z"});
  }
};

// A host that does nothing: only the dispatcher's own work is measured.
class NullHost : public frelo::frontend::Frontend {
 public:
  void BrowserOpenURL(const std::string&) override {}
  // Calls that return a value succeed with an empty one, so no error path is taken because of the
  // host.
  base::Result<std::string> ClipboardGetText() override { return std::string(); }
  base::Status ClipboardSetText(const std::string&) override { return base::Ok(); }
  void ExecJS(const std::string&) override {}
  void Hide() override {}
  void MenuSetApplicationMenu(const std::shared_ptr<frelo::options::Menu>&) override {}
  void MenuUpdateApplicationMenu() override {}
  base::Result<std::string> MessageDialog(const frelo::frontend::MessageDialogOptions&) override { return ""; }
  void Notify(const std::string&, const std::vector<Json>&) override {}
  base::Result<std::string> OpenDirectoryDialog(const frelo::frontend::OpenDialogOptions&) override { return ""; }
  base::Result<std::string> OpenFileDialog(const frelo::frontend::OpenDialogOptions&) override { return ""; }
  base::Result<std::vector<std::string>> OpenMultipleFilesDialog(const frelo::frontend::OpenDialogOptions&) override {
    return std::vector<std::string>{};
  }
  void Quit() override {}
  base::Status Run(const base::Context&) override { return base::Ok(); }
  void RunMainLoop() override {}
  base::Result<std::string> SaveFileDialog(const frelo::frontend::SaveDialogOptions&) override { return ""; }
  base::Result<std::vector<frelo::frontend::Screen>> ScreenGetAll() override {
    return std::vector<frelo::frontend::Screen>{};
  }
  void Show() override {}
  void WindowCenter() override {}
  void WindowClose() override {}
  void WindowFullscreen() override {}
  std::pair<std::int64_t, std::int64_t> WindowGetPosition() override { return {0, 0}; }
  std::pair<std::int64_t, std::int64_t> WindowGetSize() override { return {0, 0}; }
  void WindowHide() override {}
  bool WindowIsFullscreen() override { return false; }
  bool WindowIsMaximised() override { return false; }
  bool WindowIsMinimised() override { return false; }
  // The one state query that answers true, in keeping with fullscreen, maximised and minimised all
  // being false.
  bool WindowIsNormal() override { return true; }
  void WindowMaximise() override {}
  void WindowMinimise() override {}
  void WindowPrint() override {}
  void WindowReload() override {}
  void WindowReloadApp() override {}
  void WindowSetAlwaysOnTop(bool) override {}
  void WindowSetBackgroundColour(const frelo::options::RGBA&) override {}
  void WindowSetDarkTheme() override {}
  void WindowSetLightTheme() override {}
  void WindowSetMaxSize(std::int64_t, std::int64_t) override {}
  void WindowSetMinSize(std::int64_t, std::int64_t) override {}
  void WindowSetPosition(std::int64_t, std::int64_t) override {}
  void WindowSetSize(std::int64_t, std::int64_t) override {}
  void WindowSetSystemDefaultTheme() override {}
  void WindowSetTitle(const std::string&) override {}
  void WindowShow() override {}
  void WindowToggleMaximise() override {}
  void WindowUnfullscreen() override {}
  void WindowUnmaximise() override {}
  void WindowUnminimise() override {}
};

// Wires a real logger, bindings, event hub and dispatcher to the empty host. The two "jsbridge"
// strings and the method name form the dotted name used in messages, such as
// jsbridge.jsbridge.AuthLink; a change here must be made in the messages below too.
struct Shell {
  Shell()
      : log(std::make_shared<frelo::logger::DefaultLogger>(), frelo::logger::LogLevel::kError),
        bindings(&log,
                 {frelo::binding::Object(std::make_shared<Bridge>(), "jsbridge", "jsbridge")
                      .Method("AuthLink", &Bridge::AuthLink)
                      .Method("ClaimDailyReward", &Bridge::ClaimDailyReward)},
                 {}),
        hub(&log),
        dispatcher(&log, &bindings, &hub, base::Context(), nullptr) {}
  // The order of these members matters. The bindings and the hub take the address of the logger,
  // and the dispatcher takes the addresses of all three. Members are built in this order and
  // destroyed in reverse, so what is pointed to is there first and goes last.
  frelo::logger::ShellLogger log;
  frelo::binding::Bindings bindings;
  frelo::events::Events hub;
  frelo::dispatcher::Dispatcher dispatcher;
  NullHost host;
};

// Sends the same message over and over and counts each reply as one item. Both call benchmarks
// share it and differ only in the method they name.
void RunCall(benchmark::State& state, const std::string& message) {
  // With two benchmark threads, one builds the shell while the other waits, as the language
  // guarantees for a local static. Both threads then use the same dispatcher, so the two-thread
  // runs include any contention inside it.
  static Shell* shell = new Shell();  // lives for the process, like the real one
  for (auto _ : state) {
    auto reply = shell->dispatcher.ProcessMessage(message, &shell->host);
    benchmark::DoNotOptimize(reply);
    // A reply with no error but an empty result is a failure as well; otherwise a call that did
    // nothing could pass for a fast one.
    if (reply.error || reply.result.empty())
      state.SkipWithError("call failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ProcessMessageCallNoArgs(benchmark::State& state) {
  // The message is the letter C followed by a JSON object with the bound name, the arguments and
  // the callback id.
  RunCall(state,
          R"(C{"name":"jsbridge.jsbridge.AuthLink","args":[],"callbackID":"jsbridge.jsbridge.AuthLink-3735928559"})");
}
// Runs once with one thread and once with two. Wall time is reported, so time spent waiting for
// the other thread counts.
BENCHMARK(BM_ProcessMessageCallNoArgs)->ThreadRange(1, 2)->UseRealTime();

// The same path as the call above, but the result is a record that has to become JSON instead of a
// plain string.
void BM_ProcessMessageCallRecordResult(benchmark::State& state) {
  RunCall(
      state,
      R"(C{"name":"jsbridge.jsbridge.ClaimDailyReward","args":[],"callbackID":"jsbridge.jsbridge.ClaimDailyReward-42"})");
}
BENCHMARK(BM_ProcessMessageCallRecordResult)->ThreadRange(1, 2)->UseRealTime();

// The call is made once before the loop, so only turning its reply into a script is timed. This
// shell is separate from the one in RunCall.
void BM_ResultScript(benchmark::State& state) {
  static Shell* shell = new Shell();
  auto reply = shell->dispatcher.ProcessMessage(
      R"(C{"name":"jsbridge.jsbridge.ClaimDailyReward","args":[],"callbackID":"jsbridge.jsbridge.ClaimDailyReward-42"})",
      &shell->host);
  for (auto _ : state)
    benchmark::DoNotOptimize(frelo::dispatcher::ResultScript(shell->log, reply));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResultScript);

// The lower bound for a notice: an event name and an empty data list.
void BM_NotifyScriptNoData(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(frelo::events::NotifyScript("connection:refresh_state", {}));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NotifyScriptNoData);

void BM_NotifyScriptRecordData(benchmark::State& state) {
  // The text holds an apostrophe, angle brackets, an ampersand and a backslash, and the path holds
  // more backslashes, which are characters that matter when JSON is placed inside a script. The
  // record is converted here, outside the timed loop.
  std::vector<Json> data = {ToJson(ClaimRewardResponse{"2026-12-15T10:00:00Z", 25, 3, true, "it's <soon> & = \\"}),
                            "C:\\Users\\someone\\file.txt", 10, 20};
  for (auto _ : state)
    benchmark::DoNotOptimize(frelo::events::NotifyScript("frelo:file-drop", data));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NotifyScriptRecordData);

}  // namespace
