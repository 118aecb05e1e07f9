/*
 * Converts the referral API's answer records to and from JSON, one `FromJson` and `ToJson` pair
 * per record, whose keys must stay equal for a record to survive the round trip.
 */
#include "app/apiclients/referralservice_responses/referralservice_responses.h"

namespace velmo::apiclients::referralservice_responses {

using base::Json;
using base::JsonField;
using base::JsonPut;

base::Status FromJson(const Json& j, ReferralInfo& r) {
  // `TRY` leaves at the first failure, so an error at "referral_link" returns with
  // `PendingReferrals` already read; do not use `r` after an error.
  TRY(JsonField(j, "pending_referrals", r.PendingReferrals));
  TRY(JsonField(j, "referral_link", r.ReferralLink));
  TRY(JsonField(j, "referrals", r.Referrals));
  return base::Ok();
}

Json ToJson(const ReferralInfo& r) {
  Json j = Json::object();
  JsonPut(j, "pending_referrals", r.PendingReferrals);
  JsonPut(j, "referral_link", r.ReferralLink);
  JsonPut(j, "referrals", r.Referrals);
  return j;
}

base::Status FromJson(const Json& j, GetReferrals& r) {
  return JsonField(j, "referrals", r.Referrals);
}

Json ToJson(const GetReferrals& r) {
  Json j = Json::object();
  JsonPut(j, "referrals", r.Referrals);
  return j;
}

base::Status FromJson(const Json& j, GenericError& r) {
  return JsonField(j, "msg", r.Msg);
}

Json ToJson(const GenericError& r) {
  Json j = Json::object();
  JsonPut(j, "msg", r.Msg);
  return j;
}

}  // namespace velmo::apiclients::referralservice_responses
