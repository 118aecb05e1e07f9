#include "app/startup.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/auth/auth.h"
#include "app/autostart/autostart.h"
#include "app/command_line.h"
#include "app/config/config.h"
#include "app/dashboard/dashboard.h"
#include "app/jsbridge/jsbridge.h"
#include "app/links/links.h"
#include "app/platform_host.h"
#include "app/pointsservice/pointsservice.h"
#include "app/referral/referral.h"
#include "app/sdk/sdk.h"
#include "app/selfupdate/autoupdate.h"
#include "app/selfupdate/selfupdate.h"
#include "app/token/token.h"
#include "app/tray/tray.h"
#include "app/window_setup.h"
#include "base/files.h"
#include "base/log.h"
#include "base/rotating_file.h"
#include "base/task.h"
#include "base/time.h"
#include "shell/app/app.h"
#include "shell/runtime/runtime.h"
#include "velmo/build_settings.h"

namespace velmo::app {
namespace {

// Whether a WebDriver session may drive the window: on only in the program built for the end-to-end tests.
#ifndef VELMO_ALLOW_AUTOMATION
#define VELMO_ALLOW_AUTOMATION 0
#endif
constexpr bool kAllowAutomation = VELMO_ALLOW_AUTOMATION;

// Writes "YYYY/MM/DD HH:MM:SS <text>" to standard error, for failures before the log exists.
void PrintEarlyError(const std::string& text) {
  base::CivilTime c = base::ToLocalTime(std::chrono::system_clock::now());
  std::fprintf(stderr, "%04d/%02d/%02d %02d:%02d:%02d %s\n", c.year, c.month, c.day, c.hour, c.minute, c.second,
               text.c_str());
}

// The third background task of a start with a valid token: puts the start-at-login entry back when it is missing.
void StartDefaultAutostart(std::shared_ptr<const autostart::Manager> autostart_manager) {
  base::Spawn([autostart_manager] { autostart::EnableByDefault(*autostart_manager); });
}

}  // namespace

int Main(int argc, char** argv) {
  // 0. An update that a crash cut short is finished or undone before anything else, so that this start goes on
  // with a program and a library of one version.
  selfupdate::FinishInterruptedUpdate(argv);

  // 1. The user-agent text.
  config::InitUserAgent();

  // 2. The app folder.
  const std::string app_folder = token::AppFolderPath();
  if (auto st = base::MakeDirs(app_folder, base::Permissions::kOwnerOnly); !st) {
    PrintEarlyError("create directory: err=" + st.error().message());
    return 1;
  }

  // 3. The log.
  base::RotatingFileOptions log_options;
  log_options.filename = app_folder + "/log.log";
  base::log::SetOutput(std::make_shared<base::RotatingFile>(std::move(log_options)));
  base::log::SetMinLevel(base::log::Level::kDebug);

  // 4. The command line.
  std::vector<std::string> args(argv + 1, argv + argc);
  ParseResult cmd = ParseCommandLine(argc > 0 ? argv[0] : "velmoapp", args);
  if (cmd.outcome != ParseOutcome::kRun) {
    std::fputs(cmd.message.c_str(), stderr);
    return ExitStatus(cmd.outcome);
  }

  // 5. Settings.
  const config::AppConfig cfg = config::NewAppConfig();

  // 6.
  base::log::Info().Str("version", config::kAppVersion).Msg("starting application...");
  base::log::StartupStep("log open");

  // 7. Components.
  auto token_store = std::make_shared<token::Token>(app_folder);
  // 7.2 The node controller. Its events go to the page through the shell's event hub, in the shell context that the
  // start-up hook hands it; before that the controller sends none.
  auto node = sdk::sdk::New(sdk::TokenFrom(token_store), [](const base::Context& ctx, const std::string& event) {
    frelo::runtime::EventsEmit(ctx, event);
  });
  // 7.3 The earnings component.
  auto dashboard_service = dashboard::Dashboard::New(cfg.DashboardURL, cfg.WebAppURL,
                                                     std::make_shared<dashboard::TokenOf<token::Token>>(token_store));
  if (!dashboard_service) {
    base::log::Fatal().Err(dashboard_service.error()).Msg("dashboard service");
  }
  // 7.4 The daily reward component.
  auto points_service = pointsservice::PointsService::New(
      cfg.PointsURL, std::make_shared<pointsservice::TokenOf<token::Token>>(token_store));
  if (!points_service) {
    base::log::Fatal().Err(points_service.error()).Msg("points service");
  }
  // 7.5 The referral component.
  auto referral_service =
      referral::Referral::New(cfg.ReferralURL, std::make_shared<referral::TokenOf<token::Token>>(token_store));
  if (!referral_service) {
    base::log::Fatal().Err(referral_service.error()).Msg("referral service");
  }
  // 7.6 The sign-in component. After a sign-in it has the node run with the new token: started, or restarted when it
  // runs with an earlier one.
  auto auth_service =
      std::make_shared<auth::Auth>(std::make_shared<auth::TokenOf<token::Token>>(token_store), cfg.OAuth2Proxy,
                                   auth::DefaultSettings(), std::make_shared<auth::NodeOf<sdk::sdk>>(node));
  // 7.7 The link builder; the start-up hook hands it the shell context.
  auto link_builder =
      std::make_shared<links::Links>(std::make_shared<links::AuthOf<auth::Auth>>(auth_service), base::Context());
  // 7.8 The tray, which drives the window through the shell's runtime calls.
  auto tray_manager = std::make_shared<tray::Manager>(
      "velmoapp", tray::Runtime{frelo::runtime::WindowUnminimise, frelo::runtime::WindowShow,
                                frelo::runtime::WindowHide, frelo::runtime::Quit});
  // 7.9 Start at login.
  auto autostart_created = autostart::Manager::New("velmoapp");
  if (!autostart_created) {
    base::log::Fatal().Err(autostart_created.error()).Msg("initialize autostart manager");
    return 1;
  }
  auto autostart_manager = std::make_shared<const autostart::Manager>(std::move(*autostart_created));
  base::log::StartupStep("components built");

  // 8. The stored token.
  if (!token_store->Load())
    base::log::Debug().Msg("auth token missing");
  base::log::StartupStep("token loaded");

  // 9. The token check; it may hold start-up for up to the validation time-out.
  if (auth_service->IsTokenValid()) {
    // Background tasks for a signed-in user, in this order, without waiting for them:
    // 9.1 the node start.
    base::Spawn([node] { node->StartSDK(); });
    // 9.2 the self-updater.
    base::Spawn([] { selfupdate::autoupdate(build::kReleaseStoreUrl); });
    // 9.3 the default start at login.
    StartDefaultAutostart(autostart_manager);
  } else {
    base::log::Info().Msg("token from config is not valid");
  }

  base::log::StartupStep("token checked");

  // 10. The bound object the page calls.
  std::shared_ptr<dashboard::Dashboard> earnings = std::move(*dashboard_service);
  std::shared_ptr<pointsservice::PointsService> points = std::move(*points_service);
  std::shared_ptr<referral::Referral> referrals = std::move(*referral_service);
  auto bridge = std::make_shared<jsbridge::jsbridge>(
      std::make_shared<jsbridge::TokenOf<token::Token>>(token_store),
      std::make_shared<jsbridge::DashboardOf<dashboard::Dashboard>>(earnings),
      std::make_shared<jsbridge::LinksOf<links::Links>>(link_builder),
      std::make_shared<jsbridge::SDKOf<sdk::sdk>>(node),
      std::make_shared<jsbridge::ReferralOf<referral::Referral>>(referrals),
      std::make_shared<jsbridge::AuthOf<auth::Auth>>(auth_service),
      std::make_shared<jsbridge::PointServiceOf<pointsservice::PointsService>>(points),
      std::make_shared<jsbridge::TrayOf<tray::Manager>>(tray_manager),
      std::make_shared<jsbridge::AutostartOf<const autostart::Manager>>(autostart_manager));

  // 11. The window and the shell, which keeps this thread until the application quits.
  auto tray_runner = std::make_shared<TrayRunnerOf<tray::Manager>>(tray_manager);
  StartupParts hook_parts{tray_runner,
                          std::make_shared<ContextTakerOf<dashboard::Dashboard>>(earnings),
                          std::make_shared<ContextTakerOf<sdk::sdk>>(node),
                          std::make_shared<AuthenticatorOf<auth::Auth>>(auth_service),
                          std::make_shared<ContextTakerOf<referral::Referral>>(referrals),
                          std::make_shared<ContextTakerOf<links::Links>>(link_builder),
                          std::make_shared<ContextTakerOf<pointsservice::PointsService>>(points),
                          cmd.options.minimized};
  frelo::options::App options =
      NewAppOptions(jsbridge::Bind(bridge), StartupHook(std::move(hook_parts)), std::move(tray_runner));
  base::log::StartupStep("shell starting");
  if (auto st = frelo::app::Run(&options, PlatformHost(kAllowAutomation)); !st) {
    base::log::Fatal().Err(st.error()).Msg("run application");
    return 1;
  }
  return 0;
}

}  // namespace velmo::app
