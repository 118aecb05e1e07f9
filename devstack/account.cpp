// The account API: dashboard, points and referral services under one server.
#include "devstack/services.h"

namespace velmo::devstack {

// The handlers keep a reference to the state, so it must outlive the server. They only take the
// request apart; the answers come from State.
void RegisterAccount(httplib::Server& srv, State& state) {
  auto get = [&srv, &state](const char* path, Reply (State::*op)(const std::string&)) {
    // op is copied because it is a parameter of the outer lambda and is gone when a request comes
    // in. The Authorization value is passed on whole, and is empty when the header is absent.
    srv.Get(path, [&state, op](const httplib::Request& req, httplib::Response& res) {
      Send(res, (state.*op)(req.get_header_value("Authorization")));
    });
  };
  get("/dashboard/earnings", &State::Earnings);
  get("/dashboard/earnings_details", &State::EarningsDetails);
  get("/dashboard/earnings_statistics", &State::EarningsStatistics);
  get("/pointsservice/daily_reward/status", &State::DailyRewardStatus);
  get("/pointsservice/tasks", &State::Tasks);
  get("/referralservice/public/account/referral_info", &State::ReferralInfo);

  srv.Post("/pointsservice/rewards/claim", [&state](const httplib::Request& req, httplib::Response& res) {
    Send(res, state.ClaimReward(req.get_header_value("Authorization"), req.body));
  });
  srv.Post("/referralservice/account/create", [&state](const httplib::Request& req, httplib::Response& res) {
    Send(res, state.CreateAccount(req.get_header_value("Authorization"), req.body));
  });
  // Takes one non-empty path segment: for /validate/ABC, matches[1] is ABC, while ABC/x does not
  // match.
  srv.Get(R"(/referralservice/public/account/validate/([^/]+))",
          [&state](const httplib::Request& req, httplib::Response& res) {
            Send(res, state.ValidateReferralCode(req.get_header_value("Authorization"), req.matches[1].str()));
          });
  // Without user_id the method gets an empty string.
  srv.Get("/referralservice/referrals", [&state](const httplib::Request& req, httplib::Response& res) {
    Send(res, state.Referrals(req.get_header_value("Authorization"), req.get_param_value("user_id")));
  });
}

}  // namespace velmo::devstack
