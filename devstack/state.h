// The development stack's shared state: users and their access tokens, per-user earnings and reward streak,
// forced answers ("faults") and the run-time settings.
//
// Every service of the stack reads and changes this one object; one mutex guards all of it, and no method holds
// it while sleeping or doing input or output. Methods return the answer's status and JSON body so the HTTP glue
// stays thin.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/json.h"

namespace velmo::devstack {

struct Settings {
  std::int64_t reward_unlock_seconds = 600;  // connection time per day before the daily reward unlocks
  bool heartbeat_fail = false;               // heartbeats answer 503 while set
};

struct Fault {
  std::string service;  // "identity", "account", "webapp", "release" or "node"
  std::string method;   // empty: any
  std::string path;     // exact path; empty: any
  int status = 0;       // 0: only the delay, then the normal answer
  std::string body;
  std::string content_type;
  int delay_ms = 0;
  int times = -1;  // answers left; -1 until cleared
};

// A status code and a JSON body.
struct Reply {
  int status = 200;
  base::Json body;
};

// {"msg": text} with `status`: the services' error body.
Reply ErrorReply(int status, std::string msg);

class State {
 public:
  using Clock = std::chrono::system_clock;

  explicit State(
      Settings initial,
      std::function<Clock::time_point()> now = [] { return Clock::now(); });

  // Back to the state at start: only the demo user, no faults, the initial settings.
  void Reset();

  // Admin.
  Reply CreateUser(const base::Json& body);
  Reply UserState(const std::string& name);
  Reply AddFault(const base::Json& body);
  void ClearFaults();
  Reply UpdateSettings(const base::Json& body);
  // The fault to apply to a request of `service`, counting it as used.
  std::optional<Fault> TakeFault(const std::string& service, const std::string& method, const std::string& path);

  // Identity server. The service calls take the request's Authorization header ("Bearer <token>").
  Reply UserInfo(const std::string& authorization);
  // The user's name for a known token.
  std::optional<std::string> UserForToken(const std::string& token);

  // Identity server sign-in pages.
  // Whether `user` exists and `password` is its password.
  bool CheckPassword(const std::string& user, const std::string& password);
  bool HasUser(const std::string& user);
  // A new access token for an existing user (empty when the user does not exist).
  std::string MintToken(const std::string& user);
  void RevokeTokens(const std::vector<std::string>& tokens);
  // Creates a new user; 409 when the name is taken, 404 for an unknown referral code, 400 for bad fields. A
  // referral code records the new user as a referral of the code's owner.
  Reply RegisterUser(const std::string& user,
                     const std::string& email,
                     const std::string& password,
                     const std::string& referral_code);

  // Node heartbeat sink.
  Reply Heartbeat(const std::string& authorization, const std::string& body);

  // Account API.
  Reply Earnings(const std::string& authorization);
  Reply EarningsDetails(const std::string& authorization);
  Reply EarningsStatistics(const std::string& authorization);
  Reply DailyRewardStatus(const std::string& authorization);
  Reply ClaimReward(const std::string& authorization, const std::string& body);
  Reply Tasks(const std::string& authorization);
  Reply ReferralInfo(const std::string& authorization);
  Reply CreateAccount(const std::string& authorization, const std::string& body);
  Reply ValidateReferralCode(const std::string& authorization, const std::string& code);
  Reply Referrals(const std::string& authorization, const std::string& user_id);

  static constexpr const char kDemoUser[] = "demo";
  static constexpr const char kDemoEmail[] = "demo@velmo.test";
  static constexpr const char kDemoPassword[] = "demo-password";

 private:
  struct DayStats {
    double earning = 0;
    double bonus = 0;
  };
  struct User {
    std::string name, email, password, referral_code;
    // "uptime" and "epoch_earnings" cover the epoch's earlier days; the day's figures are kept apart (clients add
    // the two) and join them when the day changes.
    std::int64_t uptime = 0;
    std::int64_t uptime_today = 0;
    double today_earnings = 0, epoch_earnings = 0, bonus_earning = 0;
    std::int64_t today = -1;  // the day the "today" counters belong to
    std::optional<Clock::time_point> last_heartbeat;
    std::int64_t last_claim_day = -1;
    int last_claim_streak = 0;
    Clock::time_point boost_until{};
    std::int64_t points = 0;
    std::map<std::int64_t, DayStats> days;
    std::vector<std::string> referrals;  // accounts created with this user's code
  };

  std::int64_t Today() const;
  void RollDay(User& u, std::int64_t day);
  // The user for the bearer token, or nullptr.
  User* Authorized(const std::string& authorization);
  User& AddUserLocked(const std::string& name, const std::string& email, const std::string& password);
  std::string MintTokenLocked(const std::string& name);
  std::string NewReferralCodeLocked();
  int NextStreakDay(const User& u, std::int64_t day) const;
  base::Json EarningsJson(const User& u) const;

  const Settings initial_;
  const std::function<Clock::time_point()> now_;
  std::mutex mu_;
  Settings settings_;                          // guarded by mu_
  std::map<std::string, User> users_;          // guarded by mu_; by name
  std::map<std::string, std::string> tokens_;  // guarded by mu_; token -> user name
  std::vector<Fault> faults_;                  // guarded by mu_
  std::mt19937_64 rng_;                        // guarded by mu_
};

}  // namespace velmo::devstack
