// The daily reward component: the state of today's reward and claiming it.
//
// Built once at start-up; lives for the whole process. Both operations may run on several threads at once; what
// they share is described with `apiclients::AccountComponent`.
#pragma once

#include <memory>
#include <string>

#include "app/apiclients/account_component.h"
#include "app/apiclients/pointsservice_api/pointsservice_api.h"

namespace velmo::pointsservice {

namespace responses = apiclients::pointsservice_responses;

// The token source, its adapter and the "token is empty" error are those of every account component.
using apiclients::ErrTokenEmpty;
using apiclients::Token;
using apiclients::TokenOf;

class PointsService : public apiclients::AccountComponent<apiclients::pointsservice_api::ClientWithResponses> {
 public:
  // Fails with "pointsservice client: ..." when the client cannot be made.
  [[nodiscard]] static base::Result<std::unique_ptr<PointsService>> New(std::string server,
                                                                        std::shared_ptr<Token> token);

  // Today's reward state. Any answer other than a JSON 200 gives an error whose text is the whole body.
  [[nodiscard]] base::Result<responses::DailyRewardStatus> StatusDailyReward();
  // Claims the daily reward. A refusal gives an error with the server's "msg" alone, or "unexpected error: <body>"
  // when the answer carries no usable message.
  [[nodiscard]] base::Result<responses::ClaimRewardResponse> ClaimDailyReward();

 private:
  PointsService(std::shared_ptr<Token> token,
                std::shared_ptr<apiclients::pointsservice_api::ClientWithResponses> client);
};

}  // namespace velmo::pointsservice
