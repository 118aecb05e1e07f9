// Built-in settings of the application: the version, the user-agent text and the service addresses.
//
// Everything here is fixed at build time (the addresses come from the build's settings) and filled once at
// start-up before any task starts; afterwards it is only read.
#pragma once

#include <chrono>
#include <string>

#include "velmo/version.h"

namespace velmo::config {

// The project's version (the top-level CMakeLists.txt).
inline constexpr const char kAppVersion[] = VELMO_VERSION;

// Settings of the token validation client.
struct OAuth2Proxy {
  std::string URL;
  std::chrono::milliseconds HTTPClientTimeout{0};
  std::chrono::milliseconds CacheTTL{0};
};

struct AppConfig {
  config::OAuth2Proxy OAuth2Proxy;
  std::string DashboardURL;
  std::string WebAppURL;
  std::string ReferralURL;
  std::string PointsURL;
};

// The settings of this build.
AppConfig NewAppConfig();

// "Velmo dapp <os> <version>", formed once at start-up by InitUserAgent and read-only afterwards.
const std::string& UserAgent();
void InitUserAgent();

}  // namespace velmo::config
