// The daily reward component: the state of today's reward and claiming it.
//
// Built once at start-up; lives for the whole process. Both operations may run on several threads at once; they
// share only the read-only client, the token source and the context, which the start-up hook sets once (`mu_`
// guards it). Every call makes exactly one request and keeps nothing.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/apiclients/pointsservice_api/pointsservice_api.h"
#include "base/context.h"

namespace velmo::pointsservice {

namespace responses = apiclients::pointsservice_responses;

// What this component needs from the token store.
class Token {
 public:
  virtual ~Token() = default;
  virtual std::string GetToken() const = 0;
};

template <typename Store>
class TokenOf final : public Token {
 public:
  explicit TokenOf(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  std::string GetToken() const override { return store_->GetToken(); }

 private:
  std::shared_ptr<Store> store_;
};

// "token is empty": the same error value on every call.
const base::Error& ErrTokenEmpty();

class PointsService {
 public:
  // Fails with "pointsservice client: ..." when the client cannot be made.
  [[nodiscard]] static base::Result<std::unique_ptr<PointsService>> New(std::string server,
                                                                        std::shared_ptr<Token> token);

  void SetContext(base::Context ctx);
  base::Context GetContext() const;

  // Today's reward state. Any answer other than a JSON 200 gives an error whose text is the whole body.
  [[nodiscard]] base::Result<responses::DailyRewardStatus> StatusDailyReward();
  // Claims the daily reward. A refusal gives an error with the server's "msg" alone, or "unexpected error: <body>"
  // when the answer carries no usable message.
  [[nodiscard]] base::Result<responses::ClaimRewardResponse> ClaimDailyReward();

 private:
  PointsService(std::shared_ptr<Token> token,
                std::shared_ptr<apiclients::pointsservice_api::ClientWithResponses> client);

  const std::shared_ptr<Token> token_;
  mutable std::mutex mu_;
  base::Context ctx_;  // guarded by mu_
  const std::shared_ptr<apiclients::pointsservice_api::ClientWithResponses> client_;
};

}  // namespace velmo::pointsservice
