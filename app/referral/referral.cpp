/*
 * Turns the signed-in user's referral code, fetched from the referral service, into a registration
 * link. `New` builds the service client and settles the base URL; `ReferralLink` then goes through
 * `referralCode`, which sends a request on each call, as no code is kept between calls. `TRY`
 * hands a failure straight back to the caller.
 */
#include "app/referral/referral.h"

#include "app/config/config.h"
#include "velmo/build_settings.h"

namespace velmo::referral {

base::Result<std::unique_ptr<Referral>> Referral::New(std::string server,
                                                      std::shared_ptr<Token> token,
                                                      std::string identityUrl) {
  auto client = apiclients::referralservice::NewClientWithResponses(std::move(server));
  if (!client)
    return base::Fail(base::Error::Wrap(client.error(), "referral client"));
  if (identityUrl.empty())
    identityUrl = build::kIdentityUrl;
  // The constructor is private, so `std::make_unique` could not reach it.
  return std::unique_ptr<Referral>(new Referral(std::move(token), std::move(*client), std::move(identityUrl)));
}

Referral::Referral(std::shared_ptr<Token> token,
                   std::shared_ptr<apiclients::referralservice::ClientWithResponses> client,
                   std::string identityUrl)
    : AccountComponent(std::move(token), std::move(client)), identityUrl_(std::move(identityUrl)) {}

base::Result<std::string> Referral::referralCode() {
  auto editor = TRY(SignedInEditor(config::UserAgent()));
  const apiclients::RequestEditorFn editors[] = {std::move(editor)};
  auto res = TRY(client_->GetPublicAccountReferralInfoWithResponse(GetContext(), editors));
  if (res.JSONDefault)
    return res.JSONDefault->ReferralLink;
  // An answer without a parsed record fails with its raw body as the message: plain text `ABC`
  // gives the error `ABC`.
  return base::Fail(res.Body);
}

base::Result<std::string> Referral::ReferralLink() {
  std::string code = TRY(referralCode());
  return identityUrl_ + "/registration?referral_code=" + code;
}

}  // namespace velmo::referral
