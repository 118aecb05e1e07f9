/*
 * Converts the registration record to and from JSON; both directions spell out the same three
 * keys, so a key changed in one must change in the other.
 */
#include "app/apiclients/referralservice_requests/referralservice_requests.h"

namespace velmo::apiclients::referralservice_requests {

base::Status FromJson(const base::Json& j, RegisterRequest& r) {
  TRY(base::JsonField(j, "email", r.Email));
  TRY(base::JsonField(j, "id", r.Id));
  TRY(base::JsonField(j, "referral_code", r.ReferralCode));
  return base::Ok();
}

base::Json ToJson(const RegisterRequest& r) {
  base::Json j = base::Json::object();
  base::JsonPut(j, "email", r.Email);
  base::JsonPut(j, "id", r.Id);
  base::JsonPut(j, "referral_code", r.ReferralCode);
  return j;
}

}  // namespace velmo::apiclients::referralservice_requests
