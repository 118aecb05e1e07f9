// The referral component: the signed-in user's personal referral link.
//
// Built once at start-up; lives for the whole process. `ReferralLink` may run on several threads at once; what it
// shares with other calls is described with `apiclients::AccountComponent`.
#pragma once

#include <memory>
#include <string>

#include "app/apiclients/account_component.h"
#include "app/apiclients/referral_api/referral_api.h"

namespace velmo::referral {

// The token source, its adapter and the "token is empty" error are those of every account component.
using apiclients::ErrTokenEmpty;
using apiclients::Token;
using apiclients::TokenOf;

class Referral : public apiclients::AccountComponent<apiclients::referralservice::ClientWithResponses> {
 public:
  // Fails with "referral client: ..." when the client cannot be made. Links lead to `identityUrl`'s registration
  // page (the identity server's base URL of this build unless given).
  [[nodiscard]] static base::Result<std::unique_ptr<Referral>> New(std::string server,
                                                                   std::shared_ptr<Token> token,
                                                                   std::string identityUrl = {});

  // The identity server's registration address with the user's referral code, placed as it is.
  [[nodiscard]] base::Result<std::string> ReferralLink();

 private:
  Referral(std::shared_ptr<Token> token,
           std::shared_ptr<apiclients::referralservice::ClientWithResponses> client,
           std::string identityUrl);
  [[nodiscard]] base::Result<std::string> referralCode();

  const std::string identityUrl_;
};

}  // namespace velmo::referral
