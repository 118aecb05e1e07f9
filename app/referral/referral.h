// The referral component: the signed-in user's personal referral link.
//
// Built once at start-up; lives for the whole process. `ReferralLink` may run on several threads at once; it
// shares only the read-only client, the token source and the context, which the start-up hook sets once (`mu_`
// guards it). Every call makes exactly one request and keeps nothing.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/apiclients/referral_api/referral_api.h"
#include "base/context.h"

namespace velmo::referral {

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

class Referral {
 public:
  // Fails with "referral client: ..." when the client cannot be made. Links lead to `identityUrl`'s registration
  // page (the identity server's base URL of this build unless given).
  [[nodiscard]] static base::Result<std::unique_ptr<Referral>> New(std::string server,
                                                                   std::shared_ptr<Token> token,
                                                                   std::string identityUrl = {});

  void SetContext(base::Context ctx);
  base::Context GetContext() const;

  // The identity server's registration address with the user's referral code, placed as it is.
  [[nodiscard]] base::Result<std::string> ReferralLink();

 private:
  Referral(std::shared_ptr<Token> token,
           std::shared_ptr<apiclients::referralservice::ClientWithResponses> client,
           std::string identityUrl);
  [[nodiscard]] base::Result<std::string> referralCode();

  const std::shared_ptr<Token> token_;
  mutable std::mutex mu_;
  base::Context ctx_;  // guarded by mu_
  const std::shared_ptr<apiclients::referralservice::ClientWithResponses> client_;
  const std::string identityUrl_;
};

}  // namespace velmo::referral
