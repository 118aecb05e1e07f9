// Records of the dashboard API's answers. Amounts are 32-bit floats, integers signed 64-bit; every amount and
// count is declared not negative by the API, and the client does not check it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/apiclients/generic_error.h"
#include "base/json.h"

namespace velmo::apiclients::dashboardapi_responses {

// Today's and the current epoch's earnings.
struct Earnings {
  float BonusEarning = 0;        // "bonus_earning"
  float EpochEarnings = 0;       // "epoch_earnings"
  float TodayEarnings = 0;       // "today_earnings"
  std::int64_t Uptime = 0;       // "uptime": node uptime in seconds
  std::int64_t UptimeToday = 0;  // "uptime_today": today's node uptime in seconds
};

// One row of the web dashboard's address table.
struct EarningsWithDetails {
  std::string DeviceType;    // "device_type"
  float Earnings = 0;        // "earnings"
  std::string Ip;            // "ip"
  bool IsConnected = false;  // "is_connected"
  float Quality = 0;         // "quality", 0 to 1
  std::int64_t Uptime = 0;   // "uptime"
};

struct SingleDayStatistics {
  float BonusEarning = 0;  // "bonus_earning"
  std::int64_t Date = 0;   // "date": time stamp of the day
  float Earning = 0;       // "earning"
};

struct EarningStats {
  std::vector<SingleDayStatistics> EarningsStats;  // "earnings_stats", at most 30 entries
};

// The error body of a refusal, shared with the other API that sends the same one.
using GenericError = apiclients::GenericError;

base::Status FromJson(const base::Json& j, Earnings& r);
base::Json ToJson(const Earnings& r);
base::Status FromJson(const base::Json& j, EarningsWithDetails& r);
base::Json ToJson(const EarningsWithDetails& r);
base::Status FromJson(const base::Json& j, SingleDayStatistics& r);
base::Json ToJson(const SingleDayStatistics& r);
base::Status FromJson(const base::Json& j, EarningStats& r);
base::Json ToJson(const EarningStats& r);

}  // namespace velmo::apiclients::dashboardapi_responses
