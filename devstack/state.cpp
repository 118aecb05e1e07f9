/*
 * Holds the stack's users, tokens, earnings, reward streaks and injected faults in memory and
 * turns each request about them into a status and a JSON body. A call for a signed-in user parses
 * any JSON body, takes mu_, and resolves the Authorization header to a User through tokens_ and
 * users_. Heartbeats add time and points to the current day; RollDay moves a finished day into the
 * totals, so calls that judge or change the day's counters run it first. mu_ is not recursive:
 * Authorized, RollDay and the helpers ending in Locked expect the caller to hold it, and must not
 * call the public methods that lock it.
 */
#include "devstack/state.h"

#include <algorithm>
#include <cmath>

#include "base/crypto.h"

namespace velmo::devstack {
namespace {

using base::Json;

// Points earned per second of node uptime, and how much a day-7 boost adds on top.
constexpr double kRatePerSecond = 0.01;
constexpr double kBoostExtra = 1.0;
constexpr std::int64_t kBoostSeconds = 86400;
// Without a declared interval a heartbeat counts the time since the previous one, at most this much.
constexpr std::int64_t kMaxHeartbeatGap = 60;
constexpr std::int64_t kFirstHeartbeatSeconds = 5;
constexpr std::int64_t kMaxDeclaredSeconds = 86400;
constexpr auto kConnectedWindow = std::chrono::seconds(30);

// AddFault accepts exactly these names and spells them out again in its error text, so a new
// service has to be added in both places.
const char* const kServices[] = {"identity", "account", "webapp", "release", "node"};

// The match is case-sensitive and 7 is the length of the prefix with its space: "Bearer abc" gives
// "abc", while "bearer abc" gives an empty string, which Authorized treats as no token.
std::string BearerToken(const std::string& header) {
  return header.starts_with("Bearer ") ? header.substr(7) : std::string();
}

// Reads an optional member of an object; wrong types are an error text.
template <typename T>
std::optional<std::string> Read(const Json& obj, const char* key, T& out) {
  auto st = base::JsonField(obj, key, out);
  // Success is the empty optional, so callers can test the result as an error and return its text.
  // They count on an absent member leaving their default in place.
  if (!st)
    return st.error().message();
  return std::nullopt;
}

// Halves round away from zero: 0.125 becomes 12.5, then 13, then 0.13. Stored sums stay unrounded
// and are rounded only for an answer, so the error does not build up.
double Round2(double v) {
  return std::round(v * 100) / 100;
}

}  // namespace

Reply ErrorReply(int status, std::string msg) {
  return Reply{status, Json{{"msg", std::move(msg)}}};
}

// The body runs after all members are built, so Reset can already lock mu_ and draw the demo
// user's referral code from rng_.
State::State(Settings initial, std::function<Clock::time_point()> now)
    : initial_(initial), now_(std::move(now)), rng_(std::random_device{}()) {
  Reset();
}

// Tokens go together with the users, so those handed out earlier stop working. The generator is
// not reseeded, so the demo user gets a newly drawn referral code.
void State::Reset() {
  std::lock_guard lock(mu_);
  settings_ = initial_;
  users_.clear();
  tokens_.clear();
  faults_.clear();
  AddUserLocked(kDemoUser, kDemoEmail, kDemoPassword);
}

// Counts whole days since the clock's epoch, so a day starts at midnight UTC whatever the local
// time zone.
std::int64_t State::Today() const {
  return std::chrono::duration_cast<std::chrono::days>(now_().time_since_epoch()).count();
}

// A second call on the same day changes nothing. Skipped days need no special case: after 100
// seconds on day 5, a first call on day 8 adds those 100 to uptime and starts day 8 at 0.
void State::RollDay(User& u, std::int64_t day) {
  if (u.today == day)
    return;
  // The totals hold the earlier days of the epoch; a new day adds the finished one to them.
  u.today = day;
  u.uptime += u.uptime_today;
  u.epoch_earnings += u.today_earnings;
  u.uptime_today = 0;
  u.today_earnings = 0;
}

// The pointer leads into users_ and is good only while the caller holds mu_, since Reset can
// remove the user.
State::User* State::Authorized(const std::string& header) {
  std::string token = BearerToken(header);
  if (token.empty())
    return nullptr;
  auto it = tokens_.find(token);
  if (it == tokens_.end())
    return nullptr;
  auto user = users_.find(it->second);
  return user == users_.end() ? nullptr : &user->second;
}

// try_emplace leaves an existing entry alone, so its referral code, earnings and streak survive.
// E-mail and password are overwritten, so callers must pass the old values to keep them.
State::User& State::AddUserLocked(const std::string& name, const std::string& email, const std::string& password) {
  auto [it, inserted] = users_.try_emplace(name);
  User& u = it->second;
  if (inserted) {
    u.name = name;
    u.referral_code = NewReferralCodeLocked();
  }
  u.email = email;
  u.password = password;
  return u;
}

// Adds a token without replacing earlier ones, so a user can hold several at once.
std::string State::MintTokenLocked(const std::string& name) {
  auto bytes = base::RandomBytes(24);
  std::string token = "dev-" + base::HexEncode(bytes ? *bytes : std::to_string(rng_()));
  tokens_[token] = name;
  return token;
}

// The alphabet leaves out I, O, 0 and 1, and the 1 taken from sizeof keeps the terminating zero
// out of the draw. A code already in use is drawn again, because lookups by code stop at the first
// user who has it.
std::string State::NewReferralCodeLocked() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  for (;;) {
    std::string code;
    for (int i = 0; i < 8; ++i)
      code += kAlphabet[rng_() % (sizeof kAlphabet - 1)];
    bool used =
        std::any_of(users_.begin(), users_.end(), [&](const auto& kv) { return kv.second.referral_code == code; });
    if (!used)
      return code;
  }
}

Reply State::CreateUser(const Json& body) {
  if (!body.is_object())
    return ErrorReply(400, "body must be a JSON object");
  std::string user, email, password;
  for (auto [key, out] : {std::pair{"user", &user}, {"email", &email}, {"password", &password}}) {
    if (auto err = Read(body, key, *out))
      return ErrorReply(400, *err);
  }
  if (user.empty())
    return ErrorReply(400, "user is required");
  std::lock_guard lock(mu_);
  // An existing user keeps the e-mail and password not given again.
  if (auto it = users_.find(user); it != users_.end()) {
    if (email.empty())
      email = it->second.email;
    if (password.empty())
      password = it->second.password;
  }
  if (email.empty())
    email = user + "@velmo.test";
  AddUserLocked(user, email, password);
  return Reply{200, Json{{"user", user}, {"email", email}, {"token", MintTokenLocked(user)}}};
}

Reply State::UserState(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = users_.find(name);
  if (it == users_.end())
    return ErrorReply(404, "no such user");
  User& u = it->second;
  RollDay(u, Today());
  Json j = EarningsJson(u);
  j["user"] = u.name;
  j["email"] = u.email;
  j["referral_code"] = u.referral_code;
  j["points"] = u.points;
  j["referrals"] = u.referrals;
  return Reply{200, j};
}

// Nothing is stored until all checks pass. TakeFault uses the first match in the order added, so
// an earlier broad fault hides a later specific one until it is used up or cleared.
Reply State::AddFault(const Json& body) {
  if (!body.is_object())
    return ErrorReply(400, "body must be a JSON object");
  Fault f;
  for (auto [key, out] : {std::pair{"service", &f.service},
                          {"method", &f.method},
                          {"path", &f.path},
                          {"body", &f.body},
                          {"content_type", &f.content_type}}) {
    if (auto err = Read(body, key, *out))
      return ErrorReply(400, *err);
  }
  for (auto [key, out] : {std::pair{"status", &f.status}, {"delay_ms", &f.delay_ms}, {"times", &f.times}}) {
    if (auto err = Read(body, key, *out))
      return ErrorReply(400, *err);
  }
  if (std::find(std::begin(kServices), std::end(kServices), f.service) == std::end(kServices)) {
    return ErrorReply(400, "service must be one of identity, account, webapp, release, node");
  }
  if (f.status != 0 && (f.status < 100 || f.status > 599))
    return ErrorReply(400, "status must be 100-599");
  if (f.delay_ms < 0 || f.delay_ms > 120000)
    return ErrorReply(400, "delay_ms must be 0-120000");
  if (f.times == 0 || f.times < -1)
    return ErrorReply(400, "times must be -1 or at least 1");
  if (f.status == 0 && f.delay_ms == 0)
    return ErrorReply(400, "a fault needs a status or a delay");
  if (f.status != 0 && f.content_type.empty())
    f.content_type = "application/json";
  if (f.status != 0 && f.body.empty() && f.content_type == "application/json") {
    f.body = Json{{"msg", "injected fault"}}.dump();
  }
  std::lock_guard lock(mu_);
  faults_.push_back(f);
  return Reply{200, Json{{"faults", faults_.size()}}};
}

void State::ClearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

// One request uses up one count, even of a fault that only delays. The delay is returned for the
// caller to carry out, because sleeping here would hold mu_ and block the other services.
std::optional<Fault> State::TakeFault(const std::string& service, const std::string& method, const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->service != service)
      continue;
    if (!it->method.empty() && it->method != method)
      continue;
    if (!it->path.empty() && it->path != path)
      continue;
    Fault f = *it;
    // The copy is taken first because erase destroys the entry. With times at 2, the first call
    // leaves 1 and the second removes the fault; -1 is not counted down.
    if (it->times > 0 && --it->times == 0)
      faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

Reply State::UpdateSettings(const Json& body) {
  if (!body.is_object())
    return ErrorReply(400, "body must be a JSON object");
  std::lock_guard lock(mu_);
  // Changes go to a copy, so a bad second field does not leave the first one applied.
  Settings next = settings_;
  if (auto err = Read(body, "reward_unlock_seconds", next.reward_unlock_seconds))
    return ErrorReply(400, *err);
  if (auto err = Read(body, "heartbeat_fail", next.heartbeat_fail))
    return ErrorReply(400, *err);
  if (next.reward_unlock_seconds < 0)
    return ErrorReply(400, "reward_unlock_seconds must not be negative");
  settings_ = next;
  return Reply{200, Json{{"reward_unlock_seconds", settings_.reward_unlock_seconds},
                         {"heartbeat_fail", settings_.heartbeat_fail}}};
}

Reply State::UserInfo(const std::string& header) {
  std::lock_guard lock(mu_);
  User* u = Authorized(header);
  if (!u)
    return Reply{401, Json{{"error", "invalid_token"}, {"error_description", "Token verification failed"}}};
  return Reply{200, Json{{"user", u->name}, {"email", u->email}}};
}

// A user created without a password has an empty one stored; the extra check stops an empty input
// from matching it.
bool State::CheckPassword(const std::string& user, const std::string& password) {
  std::lock_guard lock(mu_);
  auto it = users_.find(user);
  return it != users_.end() && !it->second.password.empty() && it->second.password == password;
}

bool State::HasUser(const std::string& user) {
  std::lock_guard lock(mu_);
  return users_.contains(user);
}

std::string State::MintToken(const std::string& user) {
  std::lock_guard lock(mu_);
  if (!users_.contains(user))
    return {};
  return MintTokenLocked(user);
}

void State::RevokeTokens(const std::vector<std::string>& tokens) {
  std::lock_guard lock(mu_);
  for (const auto& t : tokens)
    tokens_.erase(t);
}

// Unlike CreateUser, this refuses a taken name and hands out no token. The referral code is
// resolved before the user is added, so an unknown code leaves no account behind.
Reply State::RegisterUser(const std::string& user,
                          const std::string& email,
                          const std::string& password,
                          const std::string& referral_code) {
  if (user.empty() || user.size() > 64)
    return ErrorReply(400, "a user name of 1 to 64 characters is required");
  if (password.size() < 8 || password.size() > 128)
    return ErrorReply(400, "a password of 8 to 128 characters is required");
  if (email.size() > 254 || (!email.empty() && email.find('@') == std::string::npos))
    return ErrorReply(400, "the e-mail address is not valid");
  std::lock_guard lock(mu_);
  if (users_.contains(user))
    return ErrorReply(409, "this user name is taken");
  User* referrer = nullptr;
  if (!referral_code.empty()) {
    auto it = std::find_if(users_.begin(), users_.end(),
                           [&](const auto& kv) { return kv.second.referral_code == referral_code; });
    if (it == users_.end())
      return ErrorReply(404, "referral code not found");
    referrer = &it->second;
  }
  // Inserting into a std::map does not move its other elements, so referrer stays valid; a
  // container that moves them would break this.
  AddUserLocked(user, email.empty() ? user + "@velmo.test" : email, password);
  if (referrer)
    referrer->referrals.push_back(user);
  return Reply{200, Json{{"user", user}}};
}

std::optional<std::string> State::UserForToken(const std::string& token) {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(token);
  if (it == tokens_.end())
    return std::nullopt;
  return it->second;
}

// Empty text and JSON null both mean that no time was declared, and the gap since the last
// heartbeat is used instead. A heartbeat answered with an error changes neither the counters nor
// last_heartbeat.
Reply State::Heartbeat(const std::string& header, const std::string& body) {
  std::int64_t declared = -1;
  if (!body.empty()) {
    auto j = base::JsonParse(body);
    if (!j)
      return ErrorReply(400, j.error().message());
    if (!j->is_object() && !j->is_null())
      return ErrorReply(400, "body must be a JSON object");
    if (j->is_object()) {
      if (auto err = Read(*j, "seconds", declared))
        return ErrorReply(400, *err);
      // Tells a negative number that was sent from the -1 that marks no declaration; without the
      // contains test, a body lacking the member would be refused.
      if (j->contains("seconds") && (declared < 0 || declared > kMaxDeclaredSeconds)) {
        return ErrorReply(400, "seconds must be 0-86400");
      }
    }
  }
  std::lock_guard lock(mu_);
  // Comes before the token check, so the simulated outage answers 503 whatever the token is.
  if (settings_.heartbeat_fail)
    return ErrorReply(503, "heartbeat sink unavailable");
  User* u = Authorized(header);
  if (!u)
    return ErrorReply(401, "unauthorized");
  const auto now = now_();
  std::int64_t secs = declared;
  if (secs < 0) {
    // A gap of 20 seconds counts as 20 and one of 5 minutes as 60, so time offline is not credited
    // in full. A clock that went back gives 0, not a negative amount.
    secs = u->last_heartbeat ? std::clamp<std::int64_t>(
                                   std::chrono::duration_cast<std::chrono::seconds>(now - *u->last_heartbeat).count(),
                                   0, kMaxHeartbeatGap)
                             : kFirstHeartbeatSeconds;
  }
  u->last_heartbeat = now;
  const std::int64_t day = Today();
  // Must come before the additions below, or the first heartbeat after midnight would be counted
  // into the previous day.
  RollDay(*u, day);
  const double base_amount = kRatePerSecond * static_cast<double>(secs);
  // For 100 seconds the base is 1.0. During a boost the bonus is another 1.0, so today_earnings
  // grows by 2.0 and bonus_earning by 1.0: the bonus is already part of the earnings. At
  // boost_until itself the boost is over.
  const double bonus = now < u->boost_until ? base_amount * kBoostExtra : 0;
  u->uptime_today += secs;
  u->today_earnings += base_amount + bonus;
  u->bonus_earning += bonus;
  u->days[day].earning += base_amount + bonus;
  u->days[day].bonus += bonus;
  return Reply{200, Json{{"user", u->name},
                         {"accrued_seconds", secs},
                         {"uptime", u->uptime + u->uptime_today},
                         {"uptime_today", u->uptime_today}}};
}

// Reports the counters as stored, so the caller has to run RollDay first.
Json State::EarningsJson(const User& u) const {
  Json j = Json::object();
  j["bonus_earning"] = base::JsonFloat32(static_cast<float>(Round2(u.bonus_earning)));
  j["epoch_earnings"] = base::JsonFloat32(static_cast<float>(Round2(u.epoch_earnings)));
  j["today_earnings"] = base::JsonFloat32(static_cast<float>(Round2(u.today_earnings)));
  j["uptime"] = u.uptime;
  j["uptime_today"] = u.uptime_today;
  return j;
}

Reply State::Earnings(const std::string& header) {
  std::lock_guard lock(mu_);
  User* u = Authorized(header);
  if (!u)
    return ErrorReply(401, "unauthorized");
  RollDay(*u, Today());
  return Reply{200, EarningsJson(*u)};
}

// Earnings and uptime are sums of the finished days and the current one, which RollDay would not
// change, so no roll is needed here.
Reply State::EarningsDetails(const std::string& header) {
  std::lock_guard lock(mu_);
  User* u = Authorized(header);
  if (!u)
    return ErrorReply(401, "unauthorized");
  if (!u->last_heartbeat)
    return ErrorReply(404, "no connection data for this user");
  bool connected = now_() - *u->last_heartbeat < kConnectedWindow;
  return Reply{200,
               Json{{"device_type", "desktop"},
                    {"earnings", base::JsonFloat32(static_cast<float>(Round2(u->epoch_earnings + u->today_earnings)))},
                    {"ip", "127.0.0.1"},
                    {"is_connected", connected},
                    {"quality", connected ? 0.95 : 0.0},
                    {"uptime", u->uptime + u->uptime_today}}};
}

Reply State::EarningsStatistics(const std::string& header) {
  std::lock_guard lock(mu_);
  User* u = Authorized(header);
  if (!u)
    return ErrorReply(401, "unauthorized");
  Json stats = Json::array();
  const std::int64_t today = Today();
  for (const auto& [day, s] : u->days) {
    // Keeps today and the 29 days before it: on day 100, day 71 is listed and day 70 is not. The
    // map is ordered by day, so the oldest comes first.
    if (day <= today - 30)
      continue;
    stats.push_back(Json{{"bonus_earning", base::JsonFloat32(static_cast<float>(Round2(s.bonus)))},
                         {"date", day * 86400},
                         {"earning", base::JsonFloat32(static_cast<float>(Round2(s.earning)))}});
  }
  return Reply{200, Json{{"earnings_stats", stats}}};
}

// Before today's claim this is the streak day a claim would get, afterwards the one it got. If
// yesterday's was 6, 6 % 7 + 1 gives 7; if it was 7, the result is 1.
int State::NextStreakDay(const User& u, std::int64_t day) const {
  if (u.last_claim_day == day)
    return u.last_claim_streak;
  if (u.last_claim_day == day - 1)
    return u.last_claim_streak % 7 + 1;
  return 1;  // a missed day starts the streak again
}

Reply State::DailyRewardStatus(const std::string& header) {
  std::lock_guard lock(mu_);
  User* u = Authorized(header);
  if (!u)
    return ErrorReply(401, "unauthorized");
  const std::int64_t day = Today();
  RollDay(*u, day);
  std::string status = u->last_claim_day == day                            ? "claimed"
                       : u->uptime_today < settings_.reward_unlock_seconds ? "locked"
                                                                           : "not_claimed";
  // Weeks are blocks of seven days since the epoch and repeat after 52, so they are not calendar
  // weeks: day 20000 is in block 2857, 2857 % 52 is 49, and the answer is 50.
  return Reply{200, Json{{"status", status}, {"streak_day", NextStreakDay(*u, day)}, {"week", (day / 7) % 52 + 1}}};
}

Reply State::ClaimReward(const std::string& header, const std::string& body) {
  auto j = base::JsonParse(body);
  if (!j)
    return ErrorReply(400, j.error().message());
  if (!j->is_object())
    return ErrorReply(400, "body must be a JSON object");
  std::string type;
  if (auto err = Read(*j, "reward_type", type))
    return ErrorReply(400, *err);
  std::lock_guard lock(mu_);
  User* u = Authorized(header);
  if (!u)
    return ErrorReply(401, "unauthorized");
  if (type != "daily")
    return ErrorReply(400, "reward type \"" + type + "\" cannot be claimed here");
  const std::int64_t day = Today();
  RollDay(*u, day);
  if (u->last_claim_day == day)
    return ErrorReply(400, "daily reward already claimed today");
  if (u->uptime_today < settings_.reward_unlock_seconds) {
    return ErrorReply(400, "daily reward is locked: keep your node connected for " +
                               std::to_string(settings_.reward_unlock_seconds) + " seconds today");
  }
  // Has to be read before last_claim_day is set; afterwards NextStreakDay would take today as
  // claimed and return the old streak.
  const int streak = NextStreakDay(*u, day);
  u->last_claim_day = day;
  u->last_claim_streak = streak;
  Json out = Json::object();
  // The seventh day gives a boost in place of points. It runs 24 hours from the claim, so it
  // reaches into the next day. Other days draw 300 to 800 points, both ends included.
  if (streak == 7) {
    u->boost_until = now_() + std::chrono::seconds(kBoostSeconds);
    out["boost_duration_in_seconds"] = kBoostSeconds;
    out["special_reward"] = true;
  } else {
    std::int64_t points = std::uniform_int_distribution<std::int64_t>(300, 800)(rng_);
    u->points += points;
    out["points_rewarded"] = points;
    out["special_reward"] = false;
  }
  out["streak_day"] = streak;
  out["week"] = (day / 7) % 52 + 1;
  return Reply{200, out};
}

// No task progress is stored; each done flag is worked out from the user's last claim, uptime and
// referrals at the time of the call.
Reply State::Tasks(const std::string& header) {
  std::lock_guard lock(mu_);
  User* u = Authorized(header);
  if (!u)
    return ErrorReply(401, "unauthorized");
  auto task = [](std::string slug, std::string title, std::string description, float points, bool done) {
    return Json{{"badge", done ? "Done" : "+" + base::FormatFloat32(points)},
                {"description", description},
                {"points_amount", base::JsonFloat32(points)},
                {"slug", slug},
                {"success", done},
                {"title", title}};
  };
  Json daily = Json::array(
      {task("daily", "Daily reward", "Claim your daily reward", 300, u->last_claim_day == Today()),
       task("hours_100", "100 hours online", "Keep your node running for 100 hours", 1000, u->uptime >= 100 * 3600)});
  Json social = Json::array({task("refer_a_friend", "Refer a friend", "Invite a friend with your referral link", 500,
                                  !u->referrals.empty())});
  return Reply{200, Json{{"tasks", Json::array({daily, social})}}};
}

Reply State::ReferralInfo(const std::string& header) {
  std::lock_guard lock(mu_);
  User* u = Authorized(header);
  if (!u)
    return ErrorReply(401, "unauthorized");
  float referrals = static_cast<float>(u->referrals.size());
  // Referred accounts count as pending until their node has run for a day.
  float pending = 0;
  for (const auto& name : u->referrals) {
    auto it = users_.find(name);
    // CreateAccount can record an id that has no entry in users_; such a name counts as pending
    // too.
    if (it == users_.end() || it->second.uptime < 86400)
      pending += 1;
  }
  return Reply{200, Json{{"pending_referrals", base::JsonFloat32(pending)},
                         {"referral_link", u->referral_code},
                         {"referrals", base::JsonFloat32(referrals)}}};
}

// Adds no entry to users_: its one lasting effect is the referral recorded for the code's owner,
// and without a code it changes nothing.
Reply State::CreateAccount(const std::string& header, const std::string& body) {
  auto j = base::JsonParse(body);
  if (!j)
    return ErrorReply(400, j.error().message());
  if (!j->is_object())
    return ErrorReply(400, "body must be a JSON object");
  std::string email, id, code;
  for (auto [key, out] : {std::pair{"email", &email}, {"id", &id}, {"referral_code", &code}}) {
    if (auto err = Read(*j, key, *out))
      return ErrorReply(400, *err);
  }
  std::lock_guard lock(mu_);
  User* u = Authorized(header);
  if (!u)
    return ErrorReply(401, "unauthorized");
  if (id.empty())
    return ErrorReply(400, "id is required");
  if (!code.empty()) {
    auto referrer =
        std::find_if(users_.begin(), users_.end(), [&](const auto& kv) { return kv.second.referral_code == code; });
    if (referrer == users_.end())
      return ErrorReply(404, "referral code not found");
    // Repeating the call leaves a single entry for the id, and an owner's own id is not recorded
    // as their referral.
    if (referrer->first != id && std::find(referrer->second.referrals.begin(), referrer->second.referrals.end(), id) ==
                                     referrer->second.referrals.end()) {
      referrer->second.referrals.push_back(id);
    }
  }
  return Reply{200, Json::object()};
}

Reply State::ValidateReferralCode(const std::string& header, const std::string& code) {
  std::lock_guard lock(mu_);
  if (!Authorized(header))
    return ErrorReply(401, "unauthorized");
  // An empty code is not found, since each user gets an eight-character one on creation.
  bool found =
      std::any_of(users_.begin(), users_.end(), [&](const auto& kv) { return kv.second.referral_code == code; });
  if (!found)
    return ErrorReply(404, "referral code not found");
  return Reply{200, Json::object()};
}

Reply State::Referrals(const std::string& header, const std::string& user_id) {
  std::lock_guard lock(mu_);
  if (!Authorized(header))
    return ErrorReply(401, "unauthorized");
  if (user_id.empty())
    return ErrorReply(400, "user_id is required");
  auto it = users_.find(user_id);
  if (it == users_.end())
    return ErrorReply(404, "no such user");
  return Reply{200, Json{{"referrals", it->second.referrals}}};
}

}  // namespace velmo::devstack
