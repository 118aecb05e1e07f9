// Reading and writing the API records.
#include <gtest/gtest.h>

#include "app/apiclients/dashboardapi_responses/dashboardapi_responses.h"
#include "app/apiclients/pointsservice_requests/pointsservice_requests.h"
#include "app/apiclients/pointsservice_responses/pointsservice_responses.h"
#include "app/apiclients/referralservice_requests/referralservice_requests.h"
#include "app/apiclients/referralservice_responses/referralservice_responses.h"

namespace velmo::apiclients {
namespace {

// Reads the text into a fresh record and writes it back. A failure comes back as text starting
// with "error: ", so the case tables can hold good and bad outcomes as plain strings.
template <typename T>
std::string RoundTrip(const std::string& text) {
  // Value-initialized, so keys absent from the input show the record's defaults in the output.
  T record{};
  auto st = base::JsonUnmarshal(text, record);
  if (!st)
    return "error: " + st.error().message();
  // `ToJson` is found through the namespace of T, which lets one template serve records from
  // several packages.
  return base::JsonMarshal(ToJson(record));
}

TEST(RecordsTest, WrittenInListedOrderWithOptionalsOmitted) {
  // `got` is computed while the table is being initialized, so each conversion has run before the
  // first comparison.
  struct Case {
    std::string name, got, want;
  } cases[] = {
      {"earnings zero", RoundTrip<dashboardapi_responses::Earnings>("{}"),
       R"({"bonus_earning":0,"epoch_earnings":0,"today_earnings":0,"uptime":0,"uptime_today":0})"},
      {"earnings reordered",
       RoundTrip<dashboardapi_responses::Earnings>(
           R"({"uptime_today":7,"uptime":9,"today_earnings":0.1,"epoch_earnings":123.456,"bonus_earning":0.3})"),
       R"({"bonus_earning":0.3,"epoch_earnings":123.456,"today_earnings":0.1,"uptime":9,"uptime_today":7})"},
      {"details", RoundTrip<dashboardapi_responses::EarningsWithDetails>(R"({"quality":0.5,"ip":"10.0.0.1"})"),
       R"({"device_type":"","earnings":0,"ip":"10.0.0.1","is_connected":false,"quality":0.5,"uptime":0})"},
      {"stats", RoundTrip<dashboardapi_responses::EarningStats>(R"({"earnings_stats":[{"date":1700000000}]})"),
       R"({"earnings_stats":[{"bonus_earning":0,"date":1700000000,"earning":0}]})"},
      {"claim day 7",
       RoundTrip<pointsservice_responses::ClaimRewardResponse>(
           R"({"boost_duration_in_seconds":86400,"special_reward":true,"streak_day":7,"week":3})"),
       R"({"boost_duration_in_seconds":86400,"special_reward":true,"streak_day":7,"week":3})"},
      {"claim day 2",
       RoundTrip<pointsservice_responses::ClaimRewardResponse>(R"({"points_rewarded":450,"streak_day":2})"),
       R"({"points_rewarded":450,"special_reward":false,"streak_day":2,"week":0})"},
      {"status", RoundTrip<pointsservice_responses::DailyRewardStatus>(R"({"week":1,"status":"locked"})"),
       R"({"status":"locked","streak_day":0,"week":1})"},
      {"tasks",
       RoundTrip<pointsservice_responses::TaskList>(
           R"({"tasks":[[{"slug":"a","points_amount":2.5,"link":"https://x/?a&b"}],[]]})"),
       R"({"tasks":[[{"badge":"","description":"","link":"https://x/?a\u0026b","points_amount":2.5,"slug":"a",)"
       R"("success":false,"title":""}],[]]})"},
      {"claim request", RoundTrip<pointsservice_requests::ClaimRewardRequest>(R"({"reward_type":"daily"})"),
       R"({"reward_type":"daily"})"},
      {"referral info", RoundTrip<referralservice_responses::ReferralInfo>(R"({"referrals":3})"),
       R"({"pending_referrals":0,"referral_link":"","referrals":3})"},
      {"referral error without msg", RoundTrip<referralservice_responses::GenericError>("{}"), "{}"},
      {"referral error", RoundTrip<referralservice_responses::GenericError>(R"({"msg":"m"})"), R"({"msg":"m"})"},
      {"register", RoundTrip<referralservice_requests::RegisterRequest>(R"({"id":"u","email":"e"})"),
       R"({"email":"e","id":"u","referral_code":""})"},
      {"referrals", RoundTrip<referralservice_responses::GetReferrals>(R"({"referrals":["a","b"]})"),
       R"({"referrals":["a","b"]})"},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure message, since the rows share one assertion line.
    SCOPED_TRACE(c.name);
    // A non-fatal check, so a failing row does not hide those after it.
    EXPECT_EQ(c.got, c.want);
  }
}

// First reads twice into one record to show what input leaves alone, then feeds in text that must
// be refused.
TEST(RecordsTest, ReadingRules) {
  // null leaves fields as they were; unknown keys are skipped at any depth; keys are case-sensitive.
  pointsservice_responses::ClaimRewardResponse claim;
  // Values other than the defaults, so that a cleared or overwritten field can be told from an
  // untouched one.
  claim.PointsRewarded = 500;
  claim.Week = 4;
  // "Week" differs from the key "week" in case and counts as unknown, so its 9 is not stored;
  // "more" is skipped with everything nested in it.
  ASSERT_TRUE(base::JsonUnmarshal(R"({"points_rewarded":null,"Week":9,"more":{"a":[{"b":1}]}})", claim));
  // For an optional field null means empty: the 500 set above is gone.
  EXPECT_EQ(claim.PointsRewarded, std::nullopt);
  EXPECT_EQ(claim.Week, 4);
  // A null in place of the whole record is accepted and changes nothing, so `Week` is still 4.
  ASSERT_TRUE(base::JsonUnmarshal("null", claim));
  EXPECT_EQ(claim.Week, 4);

  // Each row but the last is well-formed JSON of the wrong type for its target; the last is cut
  // off in the middle. A quoted "1" is not converted to an integer, nor is 0.5 rounded.
  struct Case {
    std::string name, got;
  } errors[] = {
      {"string for integer", RoundTrip<pointsservice_responses::DailyRewardStatus>(R"({"week":"1"})")},
      {"number for string", RoundTrip<pointsservice_responses::DailyRewardStatus>(R"({"status":1})")},
      {"string for bool", RoundTrip<pointsservice_responses::ClaimRewardResponse>(R"({"special_reward":"yes"})")},
      {"object for list", RoundTrip<referralservice_responses::GetReferrals>(R"({"referrals":{}})")},
      {"array for record", RoundTrip<dashboardapi_responses::Earnings>("[]")},
      {"fraction for integer", RoundTrip<dashboardapi_responses::Earnings>(R"({"uptime":0.5})")},
      {"malformed", RoundTrip<dashboardapi_responses::Earnings>(R"({"uptime":)")},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.name);
    // Checks the prefix only, which leaves the wording of the messages free to change; the full
    // text is printed on failure.
    EXPECT_TRUE(c.got.starts_with("error: ")) << c.got;
  }
}

}  // namespace
}  // namespace velmo::apiclients
