/*
 * Converts the points API's records from and to JSON, with a reader and a writer per record that
 * must name the same keys. Readers go field by field and stop at the first failure, so a record
 * may be left partly filled. Writers put the keys in the order of their calls, which therefore
 * decides the output's order.
 */
#include "app/apiclients/pointsservice_responses/pointsservice_responses.h"

namespace velmo::apiclients::pointsservice_responses {

using base::Json;
using base::JsonField;
using base::JsonPut;

// A missing key is no error: {"week":1,"status":"locked"} leaves `StreakDay` at 0.
base::Status FromJson(const Json& j, DailyRewardStatus& r) {
  TRY(JsonField(j, "status", r.Status));
  TRY(JsonField(j, "streak_day", r.StreakDay));
  TRY(JsonField(j, "week", r.Week));
  return base::Ok();
}

Json ToJson(const DailyRewardStatus& r) {
  Json j = Json::object();
  JsonPut(j, "status", r.Status);
  JsonPut(j, "streak_day", r.StreakDay);
  JsonPut(j, "week", r.Week);
  return j;
}

base::Status FromJson(const Json& j, ClaimRewardResponse& r) {
  // This field and the next are optional: an explicit null empties them.
  TRY(JsonField(j, "boost_duration_in_seconds", r.BoostDurationInSeconds));
  TRY(JsonField(j, "points_rewarded", r.PointsRewarded));
  TRY(JsonField(j, "special_reward", r.SpecialReward));
  TRY(JsonField(j, "streak_day", r.StreakDay));
  TRY(JsonField(j, "week", r.Week));
  return base::Ok();
}

Json ToJson(const ClaimRewardResponse& r) {
  Json j = Json::object();
  // An empty optional writes no key at all, so a day 2 claim with 450 points has no boost entry,
  // whereas a false `SpecialReward` is still written.
  JsonPut(j, "boost_duration_in_seconds", r.BoostDurationInSeconds);
  JsonPut(j, "points_rewarded", r.PointsRewarded);
  JsonPut(j, "special_reward", r.SpecialReward);
  JsonPut(j, "streak_day", r.StreakDay);
  JsonPut(j, "week", r.Week);
  return j;
}

base::Status FromJson(const Json& j, Task& r) {
  TRY(JsonField(j, "badge", r.Badge));
  TRY(JsonField(j, "description", r.Description));
  TRY(JsonField(j, "link", r.Link));
  TRY(JsonField(j, "points_amount", r.PointsAmount));
  TRY(JsonField(j, "slug", r.Slug));
  TRY(JsonField(j, "success", r.Success));
  TRY(JsonField(j, "title", r.Title));
  return base::Ok();
}

Json ToJson(const Task& r) {
  Json j = Json::object();
  JsonPut(j, "badge", r.Badge);
  JsonPut(j, "description", r.Description);
  JsonPut(j, "link", r.Link);
  JsonPut(j, "points_amount", r.PointsAmount);
  JsonPut(j, "slug", r.Slug);
  JsonPut(j, "success", r.Success);
  JsonPut(j, "title", r.Title);
  return j;
}

base::Status FromJson(const Json& j, TaskList& r) {
  // The list is nested: [[task],[]] becomes two groups, the second one empty, with each task read
  // by the `Task` reader.
  return JsonField(j, "tasks", r.Tasks);
}

Json ToJson(const TaskList& r) {
  Json j = Json::object();
  JsonPut(j, "tasks", r.Tasks);
  return j;
}

}  // namespace velmo::apiclients::pointsservice_responses
