// Request records of the points API.
#pragma once

#include <string>

#include "base/json.h"

namespace velmo::apiclients::pointsservice_requests {

// The kind of reward claimed. The API declares the values below; the client does not restrict it.
using ClaimRewardRequestRewardType = std::string;
inline constexpr const char kDownloadApp[] = "download_app";
inline constexpr const char kReferAFriend[] = "refer_a_friend";
inline constexpr const char kJoinDiscord[] = "join_discord";
inline constexpr const char kJoinTelegram[] = "join_telegram";
inline constexpr const char kFollowX[] = "follow_x";
inline constexpr const char kHours100[] = "hours_100";
inline constexpr const char kDaily[] = "daily";
inline constexpr const char kDays7Strick[] = "days_7_strick";
inline constexpr const char kVerifyEmail[] = "verify_email";

struct ClaimRewardRequest {
  ClaimRewardRequestRewardType RewardType;  // "reward_type"
};

base::Status FromJson(const base::Json& j, ClaimRewardRequest& r);
base::Json ToJson(const ClaimRewardRequest& r);

}  // namespace velmo::apiclients::pointsservice_requests
