/*
 * Reads the daily reward's state and claims it through the points API client. Both operations
 * first obtain a request editor for the signed-in account, and a failure there ends the call
 * before anything is sent. They treat answers differently: the status call relies on the record
 * the client has decoded, while the claim call gets the raw response and decodes it here.
 */
#include "app/pointsservice/pointsservice.h"

#include "app/config/config.h"
#include "base/http/http.h"

namespace velmo::pointsservice {

base::Result<std::unique_ptr<PointsService>> PointsService::New(std::string server, std::shared_ptr<Token> token) {
  auto client = apiclients::pointsservice_api::NewClientWithResponses(std::move(server));
  if (!client)
    return base::Fail(base::Error::Wrap(client.error(), "pointsservice client"));
  return std::unique_ptr<PointsService>(new PointsService(std::move(token), std::move(*client)));
}

PointsService::PointsService(std::shared_ptr<Token> token,
                             std::shared_ptr<apiclients::pointsservice_api::ClientWithResponses> client)
    : AccountComponent(std::move(token), std::move(client)) {}

base::Result<responses::DailyRewardStatus> PointsService::StatusDailyReward() {
  auto editor = TRY(SignedInEditor(config::UserAgent()));
  const apiclients::RequestEditorFn editors[] = {std::move(editor)};
  auto res = TRY(client_->GetDailyRewardStatusWithResponse(GetContext(), editors));
  // JSON200 is empty for a refusal and also for a 200 that is not declared as JSON, so a
  // text/plain 200 ends up as an error holding its body.
  if (res.JSON200)
    return *res.JSON200;
  return base::Fail(res.Body);
}

base::Result<responses::ClaimRewardResponse> PointsService::ClaimDailyReward() {
  auto editor = TRY(SignedInEditor(config::UserAgent()));
  const apiclients::RequestEditorFn editors[] = {std::move(editor)};
  apiclients::pointsservice_requests::ClaimRewardRequest body{.RewardType = apiclients::pointsservice_requests::kDaily};
  // The whole body arrives with the response, so there is no stream left to close; a body that was cut short is
  // the read failure of this step.
  auto sent = client_->PostRewardsClaim(GetContext(), body, editors);
  // Tested before TRY, which would pass the error on without the "read response body" label.
  if (!sent && sent.error().Is(base::http::ErrBodyRead()))
    return base::Fail(base::Error::Wrap(sent.error(), "read response body"));
  auto res = TRY(std::move(sent));
  // Only the status decides here, not the content type, so a JSON record sent as text/plain is
  // still accepted.
  if (res.status_code == 200) {
    responses::ClaimRewardResponse claim;
    TRY(base::JsonUnmarshal(res.body, claim));
    return claim;
  }
  responses::GenericError generic;
  // Decoding may fail without losing the answer: {"msg":5} or an HTML page falls through to the
  // last line, which quotes the body.
  if (base::JsonUnmarshal(res.body, generic) && !generic.Msg.empty())
    return base::Fail(generic.Msg);
  return base::Fail("unexpected error: " + res.body);
}

}  // namespace velmo::pointsservice
