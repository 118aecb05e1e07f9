// Records of the points API's answers. Integers are signed 64-bit; the declared ranges are the API's statement of
// what the server sends and are not checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/apiclients/generic_error.h"
#include "base/json.h"

namespace velmo::apiclients::pointsservice_responses {

// "locked", "not_claimed" or "claimed".
using RewardStatusStatus = std::string;
inline constexpr const char kLocked[] = "locked";
inline constexpr const char kNotClaimed[] = "not_claimed";
inline constexpr const char kClaimed[] = "claimed";

struct DailyRewardStatus {
  RewardStatusStatus Status;   // "status"
  std::int64_t StreakDay = 0;  // "streak_day", 1 to 7
  std::int64_t Week = 0;       // "week", 1 to 52
};

struct ClaimRewardResponse {
  std::optional<std::int64_t> BoostDurationInSeconds;  // "boost_duration_in_seconds", day 7 only
  std::optional<std::int64_t> PointsRewarded;          // "points_rewarded", 300 to 800 on days 1 to 6
  bool SpecialReward = false;                          // "special_reward"
  std::int64_t StreakDay = 0;                          // "streak_day"
  std::int64_t Week = 0;                               // "week"
};

// The error body of a refusal, shared with the other API that sends the same one.
using GenericError = apiclients::GenericError;

struct Task {
  std::string Badge;                // "badge"
  std::string Description;          // "description"
  std::optional<std::string> Link;  // "link"
  float PointsAmount = 0;           // "points_amount"
  std::string Slug;                 // "slug"
  bool Success = false;             // "success"
  std::string Title;                // "title"
};

// One group of tasks.
using TasksResponse = std::vector<Task>;

// The task list answer.
struct TaskList {
  std::vector<TasksResponse> Tasks;  // "tasks"
};

base::Status FromJson(const base::Json& j, DailyRewardStatus& r);
base::Json ToJson(const DailyRewardStatus& r);
base::Status FromJson(const base::Json& j, ClaimRewardResponse& r);
base::Json ToJson(const ClaimRewardResponse& r);
base::Status FromJson(const base::Json& j, Task& r);
base::Json ToJson(const Task& r);
base::Status FromJson(const base::Json& j, TaskList& r);
base::Json ToJson(const TaskList& r);

}  // namespace velmo::apiclients::pointsservice_responses
