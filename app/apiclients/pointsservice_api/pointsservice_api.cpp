/*
 * Builds, sends and parses the three operations of the points API. Each one runs through three
 * layers: a request builder that needs only the server address and the inputs, a `Client` method
 * that hands the built request to `Send` with the caller's editors, and a `ClientWithResponses`
 * method that parses the raw answer by its status code. The layers can be used apart, so a request
 * can be built without being sent. A failed send ends the call before any parsing.
 */
#include "app/apiclients/pointsservice_api/pointsservice_api.h"

namespace velmo::apiclients::pointsservice_api {

base::Result<std::shared_ptr<Client>> NewClient(std::string server, std::span<const ClientOption> opts) {
  return NewClientOf<Client>(std::move(server), opts);
}

base::Result<std::shared_ptr<ClientWithResponses>> NewClientWithResponses(std::string server,
                                                                          std::span<const ClientOption> opts) {
  return NewClientWithResponsesOf<ClientWithResponses, Client>(std::move(server), opts);
}

base::Result<base::http::Request> NewGetDailyRewardStatusRequest(const std::string& server) {
  return BuildRequest(server, "GET", "/daily_reward/status");
}

base::Result<base::http::Request> NewPostRewardsClaimRequest(const std::string& server,
                                                             const requests::ClaimRewardRequest& body) {
  // Serializes the record and then joins the path of the raw-body form, so method and path are
  // written down once. A `RewardType` of "daily" becomes the body {"reward_type":"daily"}.
  return NewPostRewardsClaimRequestWithBody(server, "application/json", base::JsonMarshal(ToJson(body)));
}

base::Result<base::http::Request> NewPostRewardsClaimRequestWithBody(const std::string& server,
                                                                     const std::string& content_type,
                                                                     std::string body) {
  // The null argument is the query, which this operation does not have.
  return BuildRequest(server, "POST", "/rewards/claim", nullptr, &content_type, std::move(body));
}

base::Result<base::http::Request> NewGetTasksRequest(const std::string& server) {
  return BuildRequest(server, "GET", "/tasks");
}

base::Result<base::http::Response> Client::GetDailyRewardStatus(const base::Context& ctx, Editors editors) {
  // The builder's result goes to `Send` unopened, so a request that could not be built is not
  // checked for here.
  return Send(ctx, NewGetDailyRewardStatusRequest(Server), editors);
}
base::Result<base::http::Response> Client::PostRewardsClaimWithBody(const base::Context& ctx,
                                                                    const std::string& content_type,
                                                                    std::string body,
                                                                    Editors editors) {
  return Send(ctx, NewPostRewardsClaimRequestWithBody(Server, content_type, std::move(body)), editors);
}
base::Result<base::http::Response> Client::PostRewardsClaim(const base::Context& ctx,
                                                            const requests::ClaimRewardRequest& body,
                                                            Editors editors) {
  // Uses the typed builder directly and does not pass through `PostRewardsClaimWithBody`; a change
  // made in that method alone would not reach typed claims.
  return Send(ctx, NewPostRewardsClaimRequest(Server, body), editors);
}
base::Result<base::http::Response> Client::GetTasks(const base::Context& ctx, Editors editors) {
  return Send(ctx, NewGetTasksRequest(Server), editors);
}

base::Result<GetDailyRewardStatusResponse> ParseGetDailyRewardStatusResponse(base::http::Response res) {
  using R = GetDailyRewardStatusResponse;
  // Ties each status code to the member that its body is decoded into. 401 and 500 share a record
  // type but fill separate members, so a caller can tell them apart by which one is set.
  static constexpr DeclaredAnswer<R> kAnswers[] = {
      {200, &DecodeAnswer<R, &R::JSON200>},
      {401, &DecodeAnswer<R, &R::JSON401>},
      {500, &DecodeAnswer<R, &R::JSON500>},
  };
  return ParseResponse<R>(std::move(res), kAnswers);
}

base::Result<PostRewardsClaimResponse> ParsePostRewardsClaimResponse(base::http::Response res) {
  using R = PostRewardsClaimResponse;
  // Only a successful claim has an entry; a refusal's body is not decoded into a record by this
  // table.
  static constexpr DeclaredAnswer<R> kAnswers[] = {{200, &DecodeAnswer<R, &R::JSON200>}};
  return ParseResponse<R>(std::move(res), kAnswers);
}

base::Result<GetTasksResponse> ParseGetTasksResponse(base::http::Response res) {
  using R = GetTasksResponse;
  static constexpr DeclaredAnswer<R> kAnswers[] = {{200, &DecodeAnswer<R, &R::JSON200>}};
  return ParseResponse<R>(std::move(res), kAnswers);
}

base::Result<GetDailyRewardStatusResponse> ClientWithResponses::GetDailyRewardStatusWithResponse(
    const base::Context& ctx,
    Editors editors) {
  // `TRY` returns the error at once when sending fails, so the parser runs only on a response that
  // was received.
  return ParseGetDailyRewardStatusResponse(TRY(GetDailyRewardStatus(ctx, editors)));
}
base::Result<PostRewardsClaimResponse> ClientWithResponses::PostRewardsClaimWithBodyWithResponse(
    const base::Context& ctx,
    const std::string& content_type,
    std::string body,
    Editors editors) {
  // The body is this method's own copy and is used once, so it is moved along instead of copied.
  return ParsePostRewardsClaimResponse(TRY(PostRewardsClaimWithBody(ctx, content_type, std::move(body), editors)));
}
base::Result<PostRewardsClaimResponse> ClientWithResponses::PostRewardsClaimWithResponse(
    const base::Context& ctx,
    const requests::ClaimRewardRequest& body,
    Editors editors) {
  return ParsePostRewardsClaimResponse(TRY(PostRewardsClaim(ctx, body, editors)));
}
base::Result<GetTasksResponse> ClientWithResponses::GetTasksWithResponse(const base::Context& ctx, Editors editors) {
  return ParseGetTasksResponse(TRY(GetTasks(ctx, editors)));
}

}  // namespace velmo::apiclients::pointsservice_api
