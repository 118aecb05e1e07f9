// Records of the referral API's answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace velmo::apiclients::referralservice_responses {

struct ReferralInfo {
  float PendingReferrals = 0;  // "pending_referrals"
  std::string ReferralLink;    // "referral_link": holds the user's referral code
  float Referrals = 0;         // "referrals"
};

struct GetReferrals {
  std::vector<std::string> Referrals;  // "referrals"
};

struct GenericError {
  std::optional<std::string> Msg;  // "msg"
};

base::Status FromJson(const base::Json& j, ReferralInfo& r);
base::Json ToJson(const ReferralInfo& r);
base::Status FromJson(const base::Json& j, GetReferrals& r);
base::Json ToJson(const GetReferrals& r);
base::Status FromJson(const base::Json& j, GenericError& r);
base::Json ToJson(const GenericError& r);

}  // namespace velmo::apiclients::referralservice_responses
