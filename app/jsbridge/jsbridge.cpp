/*
 * Forwards each call from the page's script to one of nine components and returns the answer as it
 * is, errors included. Bind publishes the methods under text names, and the script reaches them by
 * those names. Logout is the one method with two steps, and their order matters.
 */
#include "app/jsbridge/jsbridge.h"

#include <utility>

namespace velmo::jsbridge {

// Takes a share in each component, so they live at least as long as the bridge. No pointer is
// checked here or in the methods, so all nine must be non-null.
jsbridge::jsbridge(std::shared_ptr<Token> token,
                   std::shared_ptr<Dashboard> dashboard,
                   std::shared_ptr<Links> links,
                   std::shared_ptr<SDK> sdk,
                   std::shared_ptr<Referral> referral,
                   std::shared_ptr<Auth> auth,
                   std::shared_ptr<PointService> points,
                   std::shared_ptr<Tray> tray,
                   std::shared_ptr<Autostart> autostart)
    : token_(std::move(token)),
      dashboard_(std::move(dashboard)),
      links_(std::move(links)),
      sdk_(std::move(sdk)),
      referral_(std::move(referral)),
      auth_(std::move(auth)),
      points_(std::move(points)),
      tray_(std::move(tray)),
      autostart_(std::move(autostart)) {}

std::string jsbridge::AuthLink() {
  return links_->AuthLink();
}

// A refused or failed claim comes back as the Result's error; the bridge neither retries nor logs
// it.
base::Result<pointsapi::ClaimRewardResponse> jsbridge::ClaimDailyReward() {
  return points_->ClaimDailyReward();
}

std::string jsbridge::DashboardLink() {
  return dashboard_->DashboardLink();
}

base::Result<dashboardapi::Earnings> jsbridge::Earnings() {
  return dashboard_->Earnings();
}

bool jsbridge::IsAuthenticated() {
  return token_->IsAuthenticated();
}

bool jsbridge::IsSDKRunning() {
  return sdk_->IsSDKRunning();
}

// The token is cleared first, so by the time the listener is asked to start for a new sign-in, the
// old session is already gone from the store. Neither step reports a result, so the script cannot
// learn of a failure from this call.
void jsbridge::Logout() {
  token_->Logout();
  auth_->StartLocalServer();
}

std::string jsbridge::LogoutURL() {
  return links_->LogoutURL();
}

base::Result<std::string> jsbridge::ReferralLink() {
  return referral_->ReferralLink();
}

std::string jsbridge::RegisterLink() {
  return links_->RegisterLink();
}

// The bool is the controller's own answer, passed on without a look at IsSDKRunning first.
bool jsbridge::StartSDK() {
  return sdk_->StartSDK();
}

base::Result<pointsapi::DailyRewardStatus> jsbridge::StatusDailyReward() {
  return points_->StatusDailyReward();
}

void jsbridge::StopSDK() {
  sdk_->StopSDK();
}

// This and the other start-at-login and tray methods are not part of JsBridge, so code holding
// only that interface cannot call them; the script can, through Bind.
base::Status jsbridge::DisableAutoStart() {
  return autostart_->Disable();
}

base::Status jsbridge::EnableAutoStart() {
  return autostart_->Enable();
}

void jsbridge::Hide() {
  tray_->Hide();
}

// Has three outcomes: true, false, or an error when the state could not be determined. An error
// must not be read as "disabled".
base::Result<bool> jsbridge::IsAutoStartEnabled() {
  return autostart_->IsEnabled();
}

void jsbridge::Show() {
  tray_->Show();
}

void jsbridge::Toggle() {
  tray_->Toggle();
}

// The bound object takes over the caller's share of the bridge. Each text name is what the script
// uses, so renaming a C++ method leaves the script working only while its text here stays the
// same. A new method needs its own entry to be callable from the page.
frelo::binding::BindObject Bind(std::shared_ptr<jsbridge> bridge) {
  return frelo::binding::Object(std::move(bridge), "jsbridge", "jsbridge")
      .Method("AuthLink", &jsbridge::AuthLink)
      .Method("ClaimDailyReward", &jsbridge::ClaimDailyReward)
      .Method("DashboardLink", &jsbridge::DashboardLink)
      .Method("DisableAutoStart", &jsbridge::DisableAutoStart)
      .Method("EnableAutoStart", &jsbridge::EnableAutoStart)
      .Method("Earnings", &jsbridge::Earnings)
      .Method("Hide", &jsbridge::Hide)
      .Method("IsAuthenticated", &jsbridge::IsAuthenticated)
      .Method("IsAutoStartEnabled", &jsbridge::IsAutoStartEnabled)
      .Method("IsSDKRunning", &jsbridge::IsSDKRunning)
      .Method("Logout", &jsbridge::Logout)
      .Method("LogoutURL", &jsbridge::LogoutURL)
      .Method("ReferralLink", &jsbridge::ReferralLink)
      .Method("RegisterLink", &jsbridge::RegisterLink)
      .Method("Show", &jsbridge::Show)
      .Method("StartSDK", &jsbridge::StartSDK)
      .Method("StatusDailyReward", &jsbridge::StatusDailyReward)
      .Method("StopSDK", &jsbridge::StopSDK)
      .Method("Toggle", &jsbridge::Toggle);
}

}  // namespace velmo::jsbridge
