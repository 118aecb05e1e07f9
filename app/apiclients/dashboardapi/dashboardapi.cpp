#include "app/apiclients/dashboardapi/dashboardapi.h"

namespace velmo::apiclients::dashboardapi {

base::Result<std::shared_ptr<Client>> NewClient(std::string server, std::span<const ClientOption> opts) {
  auto client = std::make_shared<Client>();
  TRY(InitClient(*client, std::move(server), opts));
  return client;
}

base::Result<std::shared_ptr<ClientWithResponses>> NewClientWithResponses(std::string server,
                                                                          std::span<const ClientOption> opts) {
  auto client = TRY(NewClient(std::move(server), opts));
  return std::make_shared<ClientWithResponses>(std::move(client));
}

base::Result<base::http::Request> NewGetEarningsRequest(const std::string& server) {
  return BuildRequest(server, "GET", "/earnings");
}
base::Result<base::http::Request> NewGetEarningsDetailsRequest(const std::string& server) {
  return BuildRequest(server, "GET", "/earnings_details");
}
base::Result<base::http::Request> NewGetEarningsStatisticsRequest(const std::string& server) {
  return BuildRequest(server, "GET", "/earnings_statistics");
}

base::Result<base::http::Response> Client::GetEarnings(const base::Context& ctx, Editors editors) {
  return Send(ctx, NewGetEarningsRequest(Server), editors);
}
base::Result<base::http::Response> Client::GetEarningsDetails(const base::Context& ctx, Editors editors) {
  return Send(ctx, NewGetEarningsDetailsRequest(Server), editors);
}
base::Result<base::http::Response> Client::GetEarningsStatistics(const base::Context& ctx, Editors editors) {
  return Send(ctx, NewGetEarningsStatisticsRequest(Server), editors);
}

namespace {

// The three operations answer alike: 404 with the error record, anything else with the operation's record.
template <typename R>
base::Result<R> ParseNotFoundOrDefault(base::http::Response res) {
  R out;
  const bool json = IsJsonResponse(res);
  const int status = res.status_code;
  out.Take(std::move(res));
  if (!json)
    return out;
  if (status == 404) {
    TRY(DecodeInto(out.Body, out.JSON404));
  } else {
    TRY(DecodeInto(out.Body, out.JSONDefault));
  }
  return out;
}

}  // namespace

base::Result<GetEarningsResponse> ParseGetEarningsResponse(base::http::Response res) {
  return ParseNotFoundOrDefault<GetEarningsResponse>(std::move(res));
}
base::Result<GetEarningsDetailsResponse> ParseGetEarningsDetailsResponse(base::http::Response res) {
  return ParseNotFoundOrDefault<GetEarningsDetailsResponse>(std::move(res));
}
base::Result<GetEarningsStatisticsResponse> ParseGetEarningsStatisticsResponse(base::http::Response res) {
  return ParseNotFoundOrDefault<GetEarningsStatisticsResponse>(std::move(res));
}

base::Result<GetEarningsResponse> ClientWithResponses::GetEarningsWithResponse(const base::Context& ctx,
                                                                               Editors editors) {
  return ParseGetEarningsResponse(TRY(GetEarnings(ctx, editors)));
}
base::Result<GetEarningsDetailsResponse> ClientWithResponses::GetEarningsDetailsWithResponse(const base::Context& ctx,
                                                                                             Editors editors) {
  return ParseGetEarningsDetailsResponse(TRY(GetEarningsDetails(ctx, editors)));
}
base::Result<GetEarningsStatisticsResponse> ClientWithResponses::GetEarningsStatisticsWithResponse(
    const base::Context& ctx,
    Editors editors) {
  return ParseGetEarningsStatisticsResponse(TRY(GetEarningsStatistics(ctx, editors)));
}

}  // namespace velmo::apiclients::dashboardapi
