/*
 * Turns each dashboard operation into a GET request and its answer into a typed record. A
 * `...WithResponse` call goes through the wrapped client's raw operation, which builds the request
 * from `Server` and sends it, and then through the operation's parser. The three parsers share one
 * table of declared answers, so they differ just in the record type. An error in building,
 * editing, sending or decoding is returned in place of a record.
 */
#include "app/apiclients/dashboardapi/dashboardapi.h"

namespace velmo::apiclients::dashboardapi {

base::Result<std::shared_ptr<Client>> NewClient(std::string server, std::span<const ClientOption> opts) {
  return NewClientOf<Client>(std::move(server), opts);
}

base::Result<std::shared_ptr<ClientWithResponses>> NewClientWithResponses(std::string server,
                                                                          std::span<const ClientOption> opts) {
  // `Client` is named here because the wrapper stores a `ClientInterface` and can't tell which
  // concrete client to make.
  return NewClientWithResponsesOf<ClientWithResponses, Client>(std::move(server), opts);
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
  // A failed build isn't checked here: `Send` takes the result as it is and returns its error
  // without sending.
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
  // Order matters: `kDefaultAnswer` matches any status, so it must stay last. With it first, a 404
  // would be decoded into `JSONDefault`; as it stands, 404 fills `JSON404` and 401 or 500 fills
  // `JSONDefault`.
  static constexpr DeclaredAnswer<R> kAnswers[] = {
      {404, &DecodeAnswer<R, &R::JSON404>},
      {kDefaultAnswer, &DecodeAnswer<R, &R::JSONDefault>},
  };
  return ParseResponse<R>(std::move(res), kAnswers);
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
  // `TRY` returns a transport or editor error at once, so the parser sees real responses of any
  // status.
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
