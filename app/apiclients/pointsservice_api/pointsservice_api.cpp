#include "app/apiclients/pointsservice_api/pointsservice_api.h"

namespace velmo::apiclients::pointsservice_api {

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

base::Result<base::http::Request> NewGetDailyRewardStatusRequest(const std::string& server) {
  return BuildRequest(server, "GET", "/daily_reward/status");
}

base::Result<base::http::Request> NewPostRewardsClaimRequest(const std::string& server,
                                                             const requests::ClaimRewardRequest& body) {
  return NewPostRewardsClaimRequestWithBody(server, "application/json", base::JsonMarshal(ToJson(body)));
}

base::Result<base::http::Request> NewPostRewardsClaimRequestWithBody(const std::string& server,
                                                                     const std::string& content_type,
                                                                     std::string body) {
  return BuildRequest(server, "POST", "/rewards/claim", nullptr, &content_type, std::move(body));
}

base::Result<base::http::Request> NewGetTasksRequest(const std::string& server) {
  return BuildRequest(server, "GET", "/tasks");
}

base::Result<base::http::Response> Client::GetDailyRewardStatus(const base::Context& ctx, Editors editors) {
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
  return Send(ctx, NewPostRewardsClaimRequest(Server, body), editors);
}
base::Result<base::http::Response> Client::GetTasks(const base::Context& ctx, Editors editors) {
  return Send(ctx, NewGetTasksRequest(Server), editors);
}

base::Result<GetDailyRewardStatusResponse> ParseGetDailyRewardStatusResponse(base::http::Response res) {
  GetDailyRewardStatusResponse out;
  const bool json = IsJsonResponse(res);
  const int status = res.status_code;
  out.Take(std::move(res));
  if (!json)
    return out;
  switch (status) {
    case 200:
      TRY(DecodeInto(out.Body, out.JSON200));
      break;
    case 401:
      TRY(DecodeInto(out.Body, out.JSON401));
      break;
    case 500:
      TRY(DecodeInto(out.Body, out.JSON500));
      break;
    default:
      break;
  }
  return out;
}

base::Result<PostRewardsClaimResponse> ParsePostRewardsClaimResponse(base::http::Response res) {
  PostRewardsClaimResponse out;
  const bool json = IsJsonResponse(res);
  const int status = res.status_code;
  out.Take(std::move(res));
  if (json && status == 200)
    TRY(DecodeInto(out.Body, out.JSON200));
  return out;
}

base::Result<GetTasksResponse> ParseGetTasksResponse(base::http::Response res) {
  GetTasksResponse out;
  const bool json = IsJsonResponse(res);
  const int status = res.status_code;
  out.Take(std::move(res));
  if (json && status == 200)
    TRY(DecodeInto(out.Body, out.JSON200));
  return out;
}

base::Result<GetDailyRewardStatusResponse> ClientWithResponses::GetDailyRewardStatusWithResponse(
    const base::Context& ctx,
    Editors editors) {
  return ParseGetDailyRewardStatusResponse(TRY(GetDailyRewardStatus(ctx, editors)));
}
base::Result<PostRewardsClaimResponse> ClientWithResponses::PostRewardsClaimWithBodyWithResponse(
    const base::Context& ctx,
    const std::string& content_type,
    std::string body,
    Editors editors) {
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
