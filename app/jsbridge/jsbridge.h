// The script bridge: the one object the page's script can call. Every feature of the page reaches the program
// through its methods; each forwards to one component and hands that component's answer back unchanged.
//
// The bridge is built once at start-up over the components it forwards to, each seen through a narrow interface
// declared here, and bound into the page under the package and type name "jsbridge" (`Bind`). It holds no state of
// its own and takes no lock: every bound call runs on a task of its own, so any method may run on several threads at
// once, and each component guards its own state.
#pragma once

#include <memory>
#include <string>

#include "app/apiclients/dashboardapi_responses/dashboardapi_responses.h"
#include "app/apiclients/pointsservice_responses/pointsservice_responses.h"
#include "base/error.h"
#include "shell/binding/binding.h"

namespace velmo::jsbridge {

namespace dashboardapi = apiclients::dashboardapi_responses;
namespace pointsapi = apiclients::pointsservice_responses;

// The token store.
class Token {
 public:
  virtual ~Token() = default;
  virtual bool IsAuthenticated() const = 0;
  virtual void Logout() = 0;
};

// The earnings component.
class Dashboard {
 public:
  virtual ~Dashboard() = default;
  virtual std::string DashboardLink() const = 0;
  [[nodiscard]] virtual base::Result<dashboardapi::Earnings> Earnings() = 0;
};

// The link builder.
class Links {
 public:
  virtual ~Links() = default;
  virtual std::string AuthLink() = 0;
  virtual std::string LogoutURL() = 0;
  virtual std::string RegisterLink() = 0;
};

// The node controller.
class SDK {
 public:
  virtual ~SDK() = default;
  virtual bool IsSDKRunning() = 0;
  virtual bool StartSDK() = 0;
  virtual void StopSDK() = 0;
};

// The referral component.
class Referral {
 public:
  virtual ~Referral() = default;
  [[nodiscard]] virtual base::Result<std::string> ReferralLink() = 0;
};

// The sign-in component.
class Auth {
 public:
  virtual ~Auth() = default;
  virtual void StartLocalServer() = 0;
};

// The daily reward component.
class PointService {
 public:
  virtual ~PointService() = default;
  [[nodiscard]] virtual base::Result<pointsapi::ClaimRewardResponse> ClaimDailyReward() = 0;
  [[nodiscard]] virtual base::Result<pointsapi::DailyRewardStatus> StatusDailyReward() = 0;
};

// The tray.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual void Hide() = 0;
  virtual void Show() = 0;
  virtual void Toggle() = 0;
};

// The start-at-login manager.
class Autostart {
 public:
  virtual ~Autostart() = default;
  [[nodiscard]] virtual base::Status Disable() const = 0;
  [[nodiscard]] virtual base::Status Enable() const = 0;
  [[nodiscard]] virtual base::Result<bool> IsEnabled() const = 0;
};

// The methods the page's screens are written against.
class JsBridge {
 public:
  virtual ~JsBridge() = default;
  virtual std::string AuthLink() = 0;
  [[nodiscard]] virtual base::Result<pointsapi::ClaimRewardResponse> ClaimDailyReward() = 0;
  virtual std::string DashboardLink() = 0;
  [[nodiscard]] virtual base::Result<dashboardapi::Earnings> Earnings() = 0;
  virtual bool IsAuthenticated() = 0;
  virtual bool IsSDKRunning() = 0;
  virtual void Logout() = 0;
  virtual std::string LogoutURL() = 0;
  [[nodiscard]] virtual base::Result<std::string> ReferralLink() = 0;
  virtual std::string RegisterLink() = 0;
  virtual bool StartSDK() = 0;
  [[nodiscard]] virtual base::Result<pointsapi::DailyRewardStatus> StatusDailyReward() = 0;
  virtual void StopSDK() = 0;
};

class jsbridge final : public JsBridge {
 public:
  jsbridge(std::shared_ptr<Token> token,
           std::shared_ptr<Dashboard> dashboard,
           std::shared_ptr<Links> links,
           std::shared_ptr<SDK> sdk,
           std::shared_ptr<Referral> referral,
           std::shared_ptr<Auth> auth,
           std::shared_ptr<PointService> points,
           std::shared_ptr<Tray> tray,
           std::shared_ptr<Autostart> autostart);

  std::string AuthLink() override;
  base::Result<pointsapi::ClaimRewardResponse> ClaimDailyReward() override;
  std::string DashboardLink() override;
  base::Result<dashboardapi::Earnings> Earnings() override;
  bool IsAuthenticated() override;
  bool IsSDKRunning() override;
  // Signs the user out locally: clears the token store (memory and file), then opens the sign-in callback listener
  // again so a new authorisation link can complete. The node keeps running and the page is not moved.
  void Logout() override;
  std::string LogoutURL() override;
  base::Result<std::string> ReferralLink() override;
  std::string RegisterLink() override;
  bool StartSDK() override;
  base::Result<pointsapi::DailyRewardStatus> StatusDailyReward() override;
  void StopSDK() override;

  base::Status DisableAutoStart();
  base::Status EnableAutoStart();
  void Hide();
  base::Result<bool> IsAutoStartEnabled();
  void Show();
  void Toggle();

 private:
  const std::shared_ptr<Token> token_;
  const std::shared_ptr<Dashboard> dashboard_;
  const std::shared_ptr<Links> links_;
  const std::shared_ptr<SDK> sdk_;
  const std::shared_ptr<Referral> referral_;
  const std::shared_ptr<Auth> auth_;
  const std::shared_ptr<PointService> points_;
  const std::shared_ptr<Tray> tray_;
  const std::shared_ptr<Autostart> autostart_;
};

// The bridge as the shell binds it: package and type "jsbridge", all nineteen methods.
frelo::binding::BindObject Bind(std::shared_ptr<jsbridge> bridge);

// Adapters that present the program's components through the interfaces above. Each keeps its component alive.
template <typename T>
class TokenOf final : public Token {
 public:
  explicit TokenOf(std::shared_ptr<T> c) : c_(std::move(c)) {}
  bool IsAuthenticated() const override { return c_->IsAuthenticated(); }
  void Logout() override { c_->Logout(); }

 private:
  std::shared_ptr<T> c_;
};

template <typename T>
class DashboardOf final : public Dashboard {
 public:
  explicit DashboardOf(std::shared_ptr<T> c) : c_(std::move(c)) {}
  std::string DashboardLink() const override { return c_->DashboardLink(); }
  base::Result<dashboardapi::Earnings> Earnings() override { return c_->Earnings(); }

 private:
  std::shared_ptr<T> c_;
};

template <typename T>
class LinksOf final : public Links {
 public:
  explicit LinksOf(std::shared_ptr<T> c) : c_(std::move(c)) {}
  std::string AuthLink() override { return c_->AuthLink(); }
  std::string LogoutURL() override { return c_->LogoutURL(); }
  std::string RegisterLink() override { return c_->RegisterLink(); }

 private:
  std::shared_ptr<T> c_;
};

template <typename T>
class SDKOf final : public SDK {
 public:
  explicit SDKOf(std::shared_ptr<T> c) : c_(std::move(c)) {}
  bool IsSDKRunning() override { return c_->IsSDKRunning(); }
  bool StartSDK() override { return c_->StartSDK(); }
  void StopSDK() override { c_->StopSDK(); }

 private:
  std::shared_ptr<T> c_;
};

template <typename T>
class ReferralOf final : public Referral {
 public:
  explicit ReferralOf(std::shared_ptr<T> c) : c_(std::move(c)) {}
  base::Result<std::string> ReferralLink() override { return c_->ReferralLink(); }

 private:
  std::shared_ptr<T> c_;
};

template <typename T>
class AuthOf final : public Auth {
 public:
  explicit AuthOf(std::shared_ptr<T> c) : c_(std::move(c)) {}
  void StartLocalServer() override { c_->StartLocalServer(); }

 private:
  std::shared_ptr<T> c_;
};

template <typename T>
class PointServiceOf final : public PointService {
 public:
  explicit PointServiceOf(std::shared_ptr<T> c) : c_(std::move(c)) {}
  base::Result<pointsapi::ClaimRewardResponse> ClaimDailyReward() override { return c_->ClaimDailyReward(); }
  base::Result<pointsapi::DailyRewardStatus> StatusDailyReward() override { return c_->StatusDailyReward(); }

 private:
  std::shared_ptr<T> c_;
};

template <typename T>
class TrayOf final : public Tray {
 public:
  explicit TrayOf(std::shared_ptr<T> c) : c_(std::move(c)) {}
  void Hide() override { c_->Hide(); }
  void Show() override { c_->Show(); }
  void Toggle() override { c_->Toggle(); }

 private:
  std::shared_ptr<T> c_;
};

template <typename T>
class AutostartOf final : public Autostart {
 public:
  explicit AutostartOf(std::shared_ptr<T> c) : c_(std::move(c)) {}
  base::Status Disable() const override { return c_->Disable(); }
  base::Status Enable() const override { return c_->Enable(); }
  base::Result<bool> IsEnabled() const override { return c_->IsEnabled(); }

 private:
  std::shared_ptr<T> c_;
};

}  // namespace velmo::jsbridge
