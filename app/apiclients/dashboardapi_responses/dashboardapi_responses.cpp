/*
 * Maps the dashboard API's records to and from JSON objects. Each record has a `FromJson` that
 * reads its fields by key and a matching `ToJson` that writes the same keys, so a renamed key must
 * change in both. Reading stops at the first field that fails, and that field's error is the
 * result.
 */
#include "app/apiclients/dashboardapi_responses/dashboardapi_responses.h"

namespace velmo::apiclients::dashboardapi_responses {

using base::Json;
using base::JsonField;
using base::JsonPut;

base::Status FromJson(const Json& j, Earnings& r) {
  // An early return can leave `r` partly filled, so a caller must drop it on error, as
  // `DecodeInto` does with its local record.
  TRY(JsonField(j, "bonus_earning", r.BonusEarning));
  TRY(JsonField(j, "epoch_earnings", r.EpochEarnings));
  TRY(JsonField(j, "today_earnings", r.TodayEarnings));
  TRY(JsonField(j, "uptime", r.Uptime));
  TRY(JsonField(j, "uptime_today", r.UptimeToday));
  return base::Ok();
}

Json ToJson(const Earnings& r) {
  // Starts as an object, so that the result is a JSON object whatever the fields hold.
  Json j = Json::object();
  JsonPut(j, "bonus_earning", r.BonusEarning);
  JsonPut(j, "epoch_earnings", r.EpochEarnings);
  JsonPut(j, "today_earnings", r.TodayEarnings);
  JsonPut(j, "uptime", r.Uptime);
  JsonPut(j, "uptime_today", r.UptimeToday);
  return j;
}

base::Status FromJson(const Json& j, EarningsWithDetails& r) {
  TRY(JsonField(j, "device_type", r.DeviceType));
  TRY(JsonField(j, "earnings", r.Earnings));
  TRY(JsonField(j, "ip", r.Ip));
  TRY(JsonField(j, "is_connected", r.IsConnected));
  TRY(JsonField(j, "quality", r.Quality));
  TRY(JsonField(j, "uptime", r.Uptime));
  return base::Ok();
}

Json ToJson(const EarningsWithDetails& r) {
  Json j = Json::object();
  JsonPut(j, "device_type", r.DeviceType);
  JsonPut(j, "earnings", r.Earnings);
  JsonPut(j, "ip", r.Ip);
  JsonPut(j, "is_connected", r.IsConnected);
  JsonPut(j, "quality", r.Quality);
  JsonPut(j, "uptime", r.Uptime);
  return j;
}

base::Status FromJson(const Json& j, SingleDayStatistics& r) {
  TRY(JsonField(j, "bonus_earning", r.BonusEarning));
  TRY(JsonField(j, "date", r.Date));
  TRY(JsonField(j, "earning", r.Earning));
  return base::Ok();
}

Json ToJson(const SingleDayStatistics& r) {
  Json j = Json::object();
  JsonPut(j, "bonus_earning", r.BonusEarning);
  JsonPut(j, "date", r.Date);
  JsonPut(j, "earning", r.Earning);
  return j;
}

base::Status FromJson(const Json& j, EarningStats& r) {
  // The one field's status is the record's status, so it is returned directly.
  return JsonField(j, "earnings_stats", r.EarningsStats);
}

Json ToJson(const EarningStats& r) {
  Json j = Json::object();
  JsonPut(j, "earnings_stats", r.EarningsStats);
  return j;
}

}  // namespace velmo::apiclients::dashboardapi_responses
