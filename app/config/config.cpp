/*
 * Fills the settings from the build's base addresses plus fixed paths, and keeps the process-wide
 * user-agent text. That text is empty until InitUserAgent runs.
 */
#include "app/config/config.h"

#include "base/platform.h"
#include "velmo/build_settings.h"

namespace velmo::config {
namespace {
// Allocated once and never freed, so references to it stay valid even while other statics are
// destroyed at exit.
std::string& UserAgentStorage() {
  static auto* text = new std::string;
  return *text;
}
}  // namespace

AppConfig NewAppConfig() {
  using namespace std::chrono_literals;
  AppConfig cfg;
  cfg.OAuth2Proxy.URL = std::string(build::kIdentityUrl) + "/oauth2/userinfo";
  cfg.OAuth2Proxy.HTTPClientTimeout = 15s;
  cfg.OAuth2Proxy.CacheTTL = 96h;
  cfg.DashboardURL = std::string(build::kAccountApiUrl) + "/dashboard";
  cfg.WebAppURL = build::kWebAppUrl;
  cfg.ReferralURL = std::string(build::kAccountApiUrl) + "/referralservice";
  cfg.PointsURL = std::string(build::kAccountApiUrl) + "/pointsservice";
  return cfg;
}

const std::string& UserAgent() {
  return UserAgentStorage();
}

// Assigns in place without a lock, so it must not overlap with readers.
void InitUserAgent() {
  UserAgentStorage() = std::string("Velmo dapp ") + base::OsName() + " " + kAppVersion;
}

}  // namespace velmo::config
