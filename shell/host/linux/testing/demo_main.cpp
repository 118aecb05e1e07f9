// A small program on the desktop shell, used by the host's tests and its whole-program benchmark. It binds one
// object, "demo.Demo", and serves an embedded page that calls it. Lines on standard output tell a test what
// happened:
//   report: <text>    the page reported a step (greet:…, fail:…, event:…, ready, visibility:…, bench-done)
//   shutdown          OnShutdown ran
//   frelo_demo [--quit-on-close] [--id ID] [--bench N]
//     The close button hides the window unless --quit-on-close is given; ID names the single-instance lock. In bench
//     mode the page makes N Echo calls one after another; the program prints navigation_ms, roundtrip_median_us
//     and the peak memory figures, then quits.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/testing/proc_memory_linux.h"
#include "frelo_demo_page/embedded.h"
#include "shell/app/app.h"
#include "shell/assetserver/fs.h"
#include "shell/binding/binding.h"
#include "shell/host/linux/gtk_host.h"
#include "shell/runtime/runtime.h"

namespace {

const auto kStart = std::chrono::steady_clock::now();

class Demo {
 public:
  explicit Demo(int bench_calls) : bench_calls_(bench_calls) {}

  std::string Greet(std::string name) { return "Hello, " + name + "!"; }
  base::Status Fail() { return base::Fail("demo failure"); }
  int BenchCalls() { return bench_calls_; }
  // The first completed navigation: the same moment the floor program measures.
  void DomReady() {
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart).count();
    if (bench_calls_ > 0 && !dom_ready_.exchange(true)) {
      std::printf("navigation_ms=%.1f\n", ms);
      std::fflush(stdout);
    }
  }
  int Echo(int n) {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mu_);
    if (n > 0)
      gaps_.push_back(std::chrono::duration<double, std::micro>(now - last_).count());
    last_ = now;
    return n;
  }
  void Report(std::string text) {
    std::printf("report: %s\n", text.c_str());
    std::fflush(stdout);
    if (text == "ready")
      frelo::runtime::EventsEmit(ctx_, "ping", {base::Json("pong")});
    if (text == "bench-done") {
      {
        std::lock_guard lock(mu_);
        std::sort(gaps_.begin(), gaps_.end());
        std::printf("roundtrip_median_us=%.1f\n", gaps_.empty() ? 0.0 : gaps_[gaps_.size() / 2]);
      }
      base::testing::PrintPeakMemory();
      std::fflush(stdout);
      frelo::runtime::Quit(ctx_);
    }
  }
  base::Context ctx_;

 private:
  int bench_calls_;
  std::atomic<bool> dom_ready_{false};
  std::mutex mu_;
  std::vector<double> gaps_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

int main(int argc, char** argv) {
  int bench_calls = 0;
  std::string id = "frelo-demo-test";
  bool quit_on_close = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quit-on-close") == 0)
      quit_on_close = true;
  }
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--bench") == 0)
      bench_calls = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--id") == 0)
      id = argv[i + 1];
  }
  auto demo = std::make_shared<Demo>(bench_calls);

  frelo::options::App options;
  options.Title = "Shell demo";
  options.Width = 400;
  options.Height = 650;
  options.MinWidth = 400;
  options.MinHeight = 650;
  options.MaxWidth = 900;
  options.MaxHeight = 900;
  options.HideWindowOnClose = !quit_on_close;
  options.Assets = std::make_shared<frelo::assetserver::EmbeddedFS>(frelo::gtkhost::testing::DemoPage());
  options.SingleInstanceLock = std::make_shared<frelo::options::SingleInstanceLock>();
  options.SingleInstanceLock->UniqueId = id;
  options.SingleInstanceLock->OnSecondInstanceLaunch = [](const frelo::options::SecondInstanceData& data) {
    std::string args;
    for (const auto& a : data.Args)
      args += a + " ";
    std::printf("second instance: %s\n", args.c_str());
    std::fflush(stdout);
  };
  options.OnStartup = [demo](const base::Context& ctx) { demo->ctx_ = ctx; };
  options.OnDomReady = [demo](const base::Context&) { demo->DomReady(); };
  options.OnShutdown = [](const base::Context&) {
    std::printf("shutdown\n");
    std::fflush(stdout);
  };
  options.Bind = {frelo::binding::Object(demo, "demo", "Demo")
                      .Method("Greet", &Demo::Greet)
                      .Method("Fail", &Demo::Fail)
                      .Method("BenchCalls", &Demo::BenchCalls)
                      .Method("Echo", &Demo::Echo)
                      .Method("Report", &Demo::Report)};
  auto status = frelo::app::Run(&options, frelo::gtkhost::NewHost());
  if (!status) {
    std::fprintf(stderr, "run: %s\n", status.error().message().c_str());
    return 1;
  }
  return 0;
}
