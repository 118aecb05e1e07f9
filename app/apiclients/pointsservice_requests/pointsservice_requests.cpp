/*
 * Reads and writes the claim request as a one-key JSON object; the reward type stays plain text,
 * so unlisted values pass through unchanged.
 */
#include "app/apiclients/pointsservice_requests/pointsservice_requests.h"

namespace velmo::apiclients::pointsservice_requests {

base::Status FromJson(const base::Json& j, ClaimRewardRequest& r) {
  return base::JsonField(j, "reward_type", r.RewardType);
}

base::Json ToJson(const ClaimRewardRequest& r) {
  base::Json j = base::Json::object();
  base::JsonPut(j, "reward_type", r.RewardType);
  return j;
}

}  // namespace velmo::apiclients::pointsservice_requests
