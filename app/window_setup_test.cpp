#include "app/window_setup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "shell/app/app.h"
#include "shell/runtime/runtime.h"
#include "shell/testing/recording_frontend.h"
#include "shell/testing/recording_logger.h"
#include "velmo/version.h"

namespace velmo::app {
namespace {

// The shell's runner with a recording host in place of the window system; the hook the options carry runs and the
// application then quits.
struct RecordedRun {
  std::shared_ptr<frelo::testing::RecordingFrontend> host;
  std::optional<base::Context> hook_ctx;
  base::Status status = base::Ok();
};

RecordedRun RunShell(frelo::options::App& app) {
  RecordedRun run;
  auto hook = app.OnStartup;
  app.OnStartup = [&run, hook](const base::Context& ctx) {
    run.hook_ctx = ctx;
    if (hook)
      hook(ctx);
    frelo::runtime::Quit(ctx);
  };
  app.Logger = std::make_shared<frelo::testing::RecordingLogger>();
  frelo::app::Host host;
  host.NewFrontend = [&run](const frelo::app::HostParts& parts) {
    run.host = std::make_shared<frelo::testing::RecordingFrontend>(parts.options);
    return run.host;
  };
  run.status = frelo::app::Run(&app, host);
  return run;
}

class Page {
 public:
  std::string Ping() { return "pong"; }
};

TEST(AppOptionsTest, WindowSettingsSurviveTheRunnersDefaults) {
  auto page = std::make_shared<Page>();
  frelo::options::App app =
      NewAppOptions(frelo::binding::Object(page, "jsbridge", "jsbridge").Method("Ping", &Page::Ping), nullptr);
  RecordedRun run = RunShell(app);
  ASSERT_TRUE(run.status.has_value()) << run.status.error().message();

  EXPECT_EQ(app.Title, "velmoapp | " VELMO_VERSION);
  EXPECT_EQ(std::make_pair(app.Width, app.Height), std::make_pair(std::int64_t{400}, std::int64_t{650}));
  EXPECT_EQ(std::make_pair(app.MinWidth, app.MinHeight), std::make_pair(std::int64_t{400}, std::int64_t{650}));
  EXPECT_EQ(std::make_pair(app.MaxWidth, app.MaxHeight), std::make_pair(std::int64_t{900}, std::int64_t{900}));
  EXPECT_FALSE(app.DisableResize);
  EXPECT_FALSE(app.Frameless);
  EXPECT_FALSE(app.StartHidden);
  EXPECT_EQ(app.WindowStartState, frelo::options::WindowStartState::kNormal);
  EXPECT_TRUE(app.HideWindowOnClose);
  ASSERT_NE(app.BackgroundColour, nullptr);
  EXPECT_EQ(*app.BackgroundColour, (frelo::options::RGBA{27, 38, 54, 1}));
  EXPECT_EQ(app.LogLevel, frelo::logger::LogLevel::kInfo);
  EXPECT_EQ(app.LogLevelProduction, frelo::logger::LogLevel::kError);
  EXPECT_EQ(app.CSSDragProperty, "--frelo-draggable");
  EXPECT_EQ(app.CSSDragValue, "drag");
  ASSERT_NE(app.DragAndDrop, nullptr);
  EXPECT_FALSE(app.DragAndDrop->EnableFileDrop);
  ASSERT_NE(app.SingleInstanceLock, nullptr);
  EXPECT_EQ(app.SingleInstanceLock->UniqueId.size(), 36u);
  EXPECT_FALSE(app.SingleInstanceLock->OnSecondInstanceLaunch);
  ASSERT_EQ(app.Bind.size(), 1u);
  EXPECT_EQ(app.Bind[0].package, "jsbridge");
  EXPECT_EQ(app.Bind[0].record, "jsbridge");

  // The asset server gets the built interface: its index page and, under "assets", the script, the style sheet and
  // the pictures.
  ASSERT_NE(app.AssetServer, nullptr);
  ASSERT_NE(app.AssetServer->Assets, nullptr);
  auto index = app.AssetServer->Assets->Open("index.html");
  ASSERT_TRUE(index.has_value()) << index.error().message();
  auto contents = (*index)->Contents();
  ASSERT_TRUE(contents.has_value());
  EXPECT_NE(contents->find("<html"), std::string_view::npos);
  auto assets = app.AssetServer->Assets->Open("assets");
  ASSERT_TRUE(assets.has_value());
  auto entries = (*assets)->ReadDir();
  ASSERT_TRUE(entries.has_value());
  int scripts = 0, styles = 0;
  for (const auto& e : *entries) {
    scripts += e.name.ends_with(".js");
    styles += e.name.ends_with(".css");
  }
  EXPECT_GE(scripts, 1);
  EXPECT_GE(styles, 1);
}

// Records, in one list, each component's part of the hook and whether the window was already hidden by then.
class Recorder : public TrayRunner, public Authenticator {
 public:
  class Taker : public ContextTaker {
   public:
    Taker(Recorder* r, std::string name) : r_(r), name_(std::move(name)) {}
    void SetContext(base::Context ctx) override { r_->Add(name_ + ".SetContext", ctx); }

   private:
    Recorder* r_;
    std::string name_;
  };

  void Run(const base::Context& ctx) override { Add("tray.Run", ctx); }
  bool HostAvailable() override { return host; }
  void Show() override {
    std::lock_guard lock(mu);
    calls.push_back("tray.Show");
  }
  void StartAuthentication(const base::Context& ctx) override { Add("auth.StartAuthentication", ctx); }

  StartupParts Parts(bool minimized) {
    auto self = std::shared_ptr<Recorder>(this, [](Recorder*) {});
    return {self,
            std::make_shared<Taker>(this, "dashboard"),
            std::make_shared<Taker>(this, "sdk"),
            self,
            std::make_shared<Taker>(this, "referral"),
            std::make_shared<Taker>(this, "links"),
            std::make_shared<Taker>(this, "points"),
            minimized};
  }

  void Add(const std::string& call, const base::Context& ctx) {
    std::lock_guard lock(mu);
    bool hidden = false;
    if (auto* frontend = ctx.ValueAs<std::shared_ptr<frelo::frontend::Frontend>>(frelo::runtime::kFrontendKey)) {
      auto* host = dynamic_cast<frelo::testing::RecordingFrontend*>(frontend->get());
      auto texts = host->Texts();
      hidden = std::find(texts.begin(), texts.end(), "WindowHide()") != texts.end();
      contexts_with_host += 1;
    }
    calls.push_back(call + (hidden ? " (window hidden)" : ""));
  }

  std::atomic<bool> host = true;  // whether the desktop shows the tray's icon
  std::mutex mu;
  std::vector<std::string> calls;
  int contexts_with_host = 0;
};

TEST(StartupHookTest, HandsOutTheContextInOrderAndHidesAMinimisedWindowLast) {
  const std::vector<std::string> order = {
      "tray.Run",         "dashboard.SetContext", "sdk.SetContext", "auth.StartAuthentication", "referral.SetContext",
      "links.SetContext", "points.SetContext"};
  struct Case {
    bool minimized, tray_host;
    int hides, minimises;
  } cases[] = {{false, true, 0, 0}, {true, true, 1, 0}, {false, false, 0, 0}, {true, false, 0, 1}};
  for (const Case& c : cases) {
    const bool minimized = c.minimized;
    SCOPED_TRACE(std::string(minimized ? "minimized" : "normal") + (c.tray_host ? ", tray shown" : ", no tray host"));
    Recorder recorder;
    recorder.host = c.tray_host;
    auto page = std::make_shared<Page>();
    frelo::options::App app =
        NewAppOptions(frelo::binding::Object(page, "jsbridge", "jsbridge").Method("Ping", &Page::Ping),
                      StartupHook(recorder.Parts(minimized)));
    RecordedRun run = RunShell(app);
    ASSERT_TRUE(run.status.has_value());

    // Every component got the shell context itself (the one holding the host), in order, before any hiding.
    EXPECT_EQ(recorder.calls, order);
    EXPECT_EQ(recorder.contexts_with_host, 7);
    // Without an icon on the desktop a hidden window could not come back: a minimised start minimises instead.
    auto texts = run.host->Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "WindowHide()"), c.hides);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "WindowMinimise()"), c.minimises);
  }
}

#ifdef _WIN32
// Windows always shows the tray's icon: the window keeps the shell's Windows defaults (no Windows record), and a
// second start only ends itself.
TEST(AppOptionsTest, WindowsAddsNothing) {
  Recorder recorder;
  auto page = std::make_shared<Page>();
  frelo::options::App app =
      NewAppOptions(frelo::binding::Object(page, "jsbridge", "jsbridge").Method("Ping", &Page::Ping), nullptr,
                    std::shared_ptr<TrayRunner>(&recorder, [](TrayRunner*) {}));
  EXPECT_EQ(app.Windows, nullptr);
  EXPECT_EQ(app.Linux, nullptr);
  ASSERT_NE(app.SingleInstanceLock, nullptr);
  EXPECT_FALSE(app.SingleInstanceLock->OnSecondInstanceLaunch);
  EXPECT_TRUE(recorder.calls.empty());
}
#else
// The Linux additions follow the tray's host as it comes and goes: without one, the close button minimises and a
// second start brings the window back; with one, the close button hides and a second start only ends itself.
TEST(AppOptionsTest, WithoutATrayHostTheWindowStaysReachable) {
  Recorder recorder;
  auto page = std::make_shared<Page>();
  frelo::options::App app =
      NewAppOptions(frelo::binding::Object(page, "jsbridge", "jsbridge").Method("Ping", &Page::Ping), nullptr,
                    std::shared_ptr<TrayRunner>(&recorder, [](TrayRunner*) {}));
  ASSERT_NE(app.Linux, nullptr);
  ASSERT_TRUE(app.Linux->CanRestoreHiddenWindow);
  ASSERT_NE(app.SingleInstanceLock, nullptr);
  ASSERT_TRUE(app.SingleInstanceLock->OnSecondInstanceLaunch);
  const frelo::options::SecondInstanceData second{{"--minimized"}, "/home/u"};
  for (bool host : {false, true, false}) {
    SCOPED_TRACE(host ? "tray shown" : "no tray host");
    recorder.host = host;
    recorder.calls.clear();
    EXPECT_EQ(app.Linux->CanRestoreHiddenWindow(), host);
    app.SingleInstanceLock->OnSecondInstanceLaunch(second);
    EXPECT_EQ(recorder.calls, host ? std::vector<std::string>{} : std::vector<std::string>{"tray.Show"});
  }
}
#endif

}  // namespace
}  // namespace velmo::app
