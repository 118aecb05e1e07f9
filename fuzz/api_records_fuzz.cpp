// The account API's request and answer records, read from JSON as the API clients read a response body.
//
// Property: a record that reads without error is written by its ToJson as JSON that reads back without error into a
// record that writes the same JSON again (what the client sends or caches can be read back unchanged).
#include <cstddef>
#include <cstdint>

#include "app/apiclients/dashboardapi_responses/dashboardapi_responses.h"
#include "app/apiclients/pointsservice_requests/pointsservice_requests.h"
#include "app/apiclients/pointsservice_responses/pointsservice_responses.h"
#include "app/apiclients/referralservice_requests/referralservice_requests.h"
#include "app/apiclients/referralservice_responses/referralservice_responses.h"
#include "base/json.h"
#include "fuzz/fuzz_check.h"

namespace {

namespace dashboard = velmo::apiclients::dashboardapi_responses;
namespace points = velmo::apiclients::pointsservice_responses;
namespace points_requests = velmo::apiclients::pointsservice_requests;
namespace referral = velmo::apiclients::referralservice_responses;
namespace referral_requests = velmo::apiclients::referralservice_requests;

template <typename Record>
void CheckRecord(const base::Json& json) {
  Record record{};
  if (!base::JsonGet(json, record))
    return;
  const base::Json written = ToJson(record);
  Record back{};
  base::Status read_back = base::JsonGet(written, back);
  FUZZ_CHECK(read_back.has_value(), "written record does not read back: " + written.dump() + ": " +
                                        (read_back ? std::string() : read_back.error().message()));
  FUZZ_CHECK(ToJson(back) == written, "record changes on a round trip: " + written.dump());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto json = base::JsonParse(velmo::fuzz::AsText(data, size));
  if (!json)
    return 0;
  CheckRecord<dashboard::Earnings>(*json);
  CheckRecord<dashboard::EarningsWithDetails>(*json);
  CheckRecord<dashboard::SingleDayStatistics>(*json);
  CheckRecord<dashboard::EarningStats>(*json);
  CheckRecord<dashboard::GenericError>(*json);
  CheckRecord<points::DailyRewardStatus>(*json);
  CheckRecord<points::ClaimRewardResponse>(*json);
  CheckRecord<points::GenericError>(*json);
  CheckRecord<points::Task>(*json);
  CheckRecord<points::TaskList>(*json);
  CheckRecord<points_requests::ClaimRewardRequest>(*json);
  CheckRecord<referral::ReferralInfo>(*json);
  CheckRecord<referral::GetReferrals>(*json);
  CheckRecord<referral::GenericError>(*json);
  CheckRecord<referral_requests::RegisterRequest>(*json);
  // Lists of records, as the dashboard's address table arrives.
  std::vector<dashboard::EarningsWithDetails> rows;
  (void)base::JsonGet(*json, rows);
  return 0;
}
