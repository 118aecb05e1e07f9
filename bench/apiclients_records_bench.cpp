// Reading (from the body text) and writing (to the text sent on to the page) each account API answer record.
#include <benchmark/benchmark.h>

#include "app/apiclients/dashboardapi_responses/dashboardapi_responses.h"
#include "app/apiclients/pointsservice_responses/pointsservice_responses.h"
#include "app/apiclients/referralservice_responses/referralservice_responses.h"

namespace {

namespace dash = velmo::apiclients::dashboardapi_responses;
namespace points = velmo::apiclients::pointsservice_responses;
namespace ref = velmo::apiclients::referralservice_responses;

// Thirty entries one day (86400 seconds) apart: the first date is 1700000000, the second
// 1700086400. The body is built once, at registration, outside the timing.
std::string StatsBody() {
  std::string out = R"({"earnings_stats":[)";
  for (int i = 0; i < 30; ++i) {
    if (i)
      out += ",";
    out += R"({"bonus_earning":1.25,"date":)" + std::to_string(1700000000 + i * 86400) + R"(,"earning":12.5})";
  }
  return out + "]}";
}

// The tasks are a list of lists: one group of two and one of one, all copies of the same task, so
// the nested arrays are exercised too.
std::string TasksBody() {
  std::string task =
      R"({"badge":"+500","description":"Invite a friend with your referral link","link":"https://example.test/x",)"
      R"("points_amount":500,"slug":"refer_a_friend","success":false,"title":"Refer a friend"})";
  return R"({"tasks":[[)" + task + "," + task + "],[" + task + "]]}";
}

// Each pass decodes into a fresh record, so no strings or vectors left from the pass before make
// it cheaper; creating and destroying the record is part of the measured time.
template <typename T>
void BM_Decode(benchmark::State& state, std::string body) {
  for (auto _ : state) {
    T record{};
    auto st = base::JsonUnmarshal(body, record);
    if (!st)
      state.SkipWithError(st.error().message().c_str());
    benchmark::DoNotOptimize(record);
  }
  // Throughput is counted in bytes of input text, which makes records of different sizes
  // comparable.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

// Decodes the body once before the loop, then times both steps of writing: building the JSON value
// with ToJson and turning it into text. ToJson is found through the namespace of the record's
// type.
template <typename T>
void BM_Encode(benchmark::State& state, std::string body) {
  T record{};
  // A broken fixture is reported as an error, so the time of writing an empty record is not taken
  // for a result.
  if (!base::JsonUnmarshal(body, record))
    state.SkipWithError("fixture does not decode");
  for (auto _ : state)
    benchmark::DoNotOptimize(base::JsonMarshal(ToJson(record)));
}

// Gives a record its pair of benchmarks over the same body, for example Decode/TaskList and
// Encode/TaskList. The library copies the name, so the temporary string may go.
template <typename T>
void Register(const std::string& name, std::string body) {
  benchmark::RegisterBenchmark(("Decode/" + name).c_str(), BM_Decode<T>, body);
  benchmark::RegisterBenchmark(("Encode/" + name).c_str(), BM_Encode<T>, body);
}

void RegisterAll() {
  Register<dash::Earnings>("Earnings",
                           R"({"bonus_earning":1.25,"epoch_earnings":1234.5,"today_earnings":36.75,"uptime":86400,)"
                           R"("uptime_today":3600})");
  Register<dash::EarningsWithDetails>(
      "EarningsWithDetails",
      R"({"device_type":"desktop","earnings":12.5,"ip":"203.0.113.7","is_connected":true,"quality":0.95,)"
      R"("uptime":7200})");
  Register<dash::EarningStats>("EarningStats30Days", StatsBody());
  // Two namespaces have a GenericError, so the names carry a prefix that keeps their results
  // apart.
  Register<dash::GenericError>("DashboardGenericError", R"({"msg":"no data for this user"})");
  Register<points::DailyRewardStatus>("DailyRewardStatus", R"({"status":"not_claimed","streak_day":3,"week":12})");
  Register<points::ClaimRewardResponse>("ClaimRewardResponse",
                                        R"({"points_rewarded":450,"special_reward":false,"streak_day":3,"week":12})");
  Register<points::TaskList>("TaskList", TasksBody());
  Register<ref::ReferralInfo>("ReferralInfo", R"({"pending_referrals":1,"referral_link":"K7Q2M9XP","referrals":4})");
  Register<ref::GetReferrals>("GetReferrals", R"({"referrals":["a","b","c","d"]})");
  Register<ref::GenericError>("ReferralGenericError", R"({"msg":"unauthorized"})");
}

}  // namespace

int main(int argc, char** argv) {
  // The benchmarks are registered at run time, so this has to come before the run; otherwise there
  // would be nothing to select from.
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv; whatever is left is a mistake and ends the
  // program before anything is timed.
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
