// Request records of the referral API.
#pragma once

#include <string>

#include "base/json.h"

namespace velmo::apiclients::referralservice_requests {

struct RegisterRequest {
  std::string Email;         // "email"
  std::string Id;            // "id": the user's identifier at the identity server
  std::string ReferralCode;  // "referral_code"
};

base::Status FromJson(const base::Json& j, RegisterRequest& r);
base::Json ToJson(const RegisterRequest& r);

}  // namespace velmo::apiclients::referralservice_requests
