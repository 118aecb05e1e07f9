// One whole component call (token, editor, request, answer, parsing) against a loopback server: requests per second.
#include <benchmark/benchmark.h>

#include "app/config/config.h"
#include "app/dashboard/dashboard.h"
#include "app/pointsservice/pointsservice.h"
#include "app/referral/referral.h"
#include "app/testing/fixed_token.h"
#include "base/http/testing/test_server.h"

namespace {

using FixedToken = velmo::testing::FixedToken<velmo::apiclients::Token>;

std::shared_ptr<FixedToken> BenchToken() {
  return std::make_shared<FixedToken>("bench-token");
}

// Answers the four routes with fixed JSON, so the server's share of a call stays small and
// constant. The routes are in place before Start, ahead of the first request.
class Server {
 public:
  Server() {
    auto json = [](std::string body) {
      // The handler keeps its own copy of the body, since it runs long after the constructor's
      // temporary strings are gone.
      return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); };
    };
    srv_->Get("/dashboard/earnings",
              json(R"({"bonus_earning":1.25,"epoch_earnings":1234.5,"today_earnings":36.75,"uptime":86400,)"
                   R"("uptime_today":3600})"));
    srv_->Get("/pointsservice/daily_reward/status", json(R"({"status":"not_claimed","streak_day":3,"week":12})"));
    srv_->Post("/pointsservice/rewards/claim",
               json(R"({"points_rewarded":450,"special_reward":false,"streak_day":3,"week":12})"));
    srv_->Get("/referralservice/public/account/referral_info",
              json(R"({"pending_referrals":1,"referral_link":"K7Q2M9XP","referrals":4})"));
    srv_.Start();
  }
  std::string url() const { return srv_.url(); }

 private:
  base::http::testing::TestServer srv_;
};

// Created by the first caller and deliberately never destroyed, so it outlives the static clients
// below whatever the order of destruction at exit. The static's initialisation is safe when
// several benchmark threads arrive together.
Server& SharedServer() {
  static auto* srv = new Server();
  return *srv;
}

// Times `call` alone: the client is built by the caller before the loop. A failed call puts its
// message in the report as the benchmark's error.
template <typename F>
void Run(benchmark::State& state, F call) {
  for (auto _ : state) {
    auto res = call();
    if (!res)
      state.SkipWithError(res.error().message().c_str());
    benchmark::DoNotOptimize(res);
  }
  state.SetItemsProcessed(state.iterations());
}

// The client is static, so it is built once and the four threads of the second run share it; the
// lambda can name it without a capture.
void BM_DashboardEarnings(benchmark::State& state) {
  velmo::config::InitUserAgent();
  static auto dash = velmo::dashboard::Dashboard::New(SharedServer().url() + "/dashboard", "", BenchToken()).value();
  Run(state, [] { return dash->Earnings(); });
}
// Wall time is what counts here, because the calling thread mostly waits for the socket and its
// CPU time would make the rate look too high.
BENCHMARK(BM_DashboardEarnings)->UseRealTime()->Threads(1)->Threads(4);

void BM_PointsStatus(benchmark::State& state) {
  velmo::config::InitUserAgent();
  static auto svc =
      velmo::pointsservice::PointsService::New(SharedServer().url() + "/pointsservice", BenchToken()).value();
  Run(state, [] { return svc->StatusDailyReward(); });
}
BENCHMARK(BM_PointsStatus)->UseRealTime();

// The server keeps no state, so the same claim succeeds on every iteration.
void BM_PointsClaim(benchmark::State& state) {
  velmo::config::InitUserAgent();
  static auto svc =
      velmo::pointsservice::PointsService::New(SharedServer().url() + "/pointsservice", BenchToken()).value();
  Run(state, [] { return svc->ClaimDailyReward(); });
}
BENCHMARK(BM_PointsClaim)->UseRealTime();

void BM_ReferralLink(benchmark::State& state) {
  velmo::config::InitUserAgent();
  static auto ref = velmo::referral::Referral::New(SharedServer().url() + "/referralservice", BenchToken()).value();
  Run(state, [] { return ref->ReferralLink(); });
}
BENCHMARK(BM_ReferralLink)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
