#include "app/auth/auth.h"

#include "app/oauth2proxy/oauth2proxy.h"
#include "base/log.h"

namespace velmo::auth {

Auth::Auth(std::shared_ptr<Token> token, config::OAuth2Proxy oauthCfg)
    : token_(std::move(token)), oauthCfg_(std::move(oauthCfg)) {}

bool Auth::IsTokenValid() {
  if (token_->IsAuthenticated())
    return true;
  const std::string token = token_->GetToken();
  if (token.empty())
    return false;

  auto proxy =
      oauth2proxy::OauthProxy::New(oauthCfg_.URL, oauthCfg_.HTTPClientTimeout, oauthCfg_.CacheTTL,
                                   /*cache_errors=*/true, oauth2proxy::NewLogger(oauth2proxy::DefaultLoggerConfig()));
  auto user = proxy->AuthenticateWithToken(token);
  if (!user) {
    base::log::Error().Err(user.error()).Msg("auth user in oauth2");
    return false;
  }
  token_->SetAuthenticated();
  base::log::Info().Msg("user authenticated successfully");
  return true;
}

}  // namespace velmo::auth
