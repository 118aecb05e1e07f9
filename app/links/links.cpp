/*
 * Joins the fixed base and start addresses with query text to form each link. Only the sign-in
 * link depends on changing state, which it fetches from auth_ on every call. The lock guards the
 * stored context alone, which the link methods don't read.
 */
#include "app/links/links.h"

#include "base/http/url.h"
#include "shell/assetserver/assetserver.h"
#include "velmo/build_settings.h"

namespace velmo::links {

Links::Links(std::shared_ptr<Auth> auth, base::Context ctx)
    : Links(std::move(auth), std::move(ctx), build::kIdentityUrl, frelo::assetserver::StartURL()) {}

Links::Links(std::shared_ptr<Auth> auth, base::Context ctx, std::string identityURL, std::string startURL)
    : auth_(std::move(auth)),
      ctx_(std::move(ctx)),
      identityURL_(std::move(identityURL)),
      startURL_(std::move(startURL)) {}

void Links::SetContext(const base::Context& ctx) {
  base::MutexLock lock(mu_);
  ctx_ = ctx;
}

base::Context Links::GetContext() const {
  base::MutexLock lock(mu_);
  return ctx_;
}

std::string Links::AuthLink() {
  const std::string state = auth_->NewAuthState();
  base::http::Values query;
  query.Set("client_id", "desktop-app");
  // Asked for on each call and not cached, since the port in it changes once a listener has
  // started.
  query.Set("redirect_uri", auth_->GetRedirectURL());
  query.Set("response_type", "code");
  query.Set("scope", "openid profile email");
  query.Set("state", state);
  return identityURL_ + "/realms/velmo-prod/protocol/openid-connect/auth?" + query.Encode();
}

// The start URL is inserted without percent-encoding, and tests compare the exact text, so it must
// contain no "&" or "#".
std::string Links::RegisterLink() const {
  return identityURL_ +
         "/realms/velmo-prod/protocol/openid-connect/"
         "registrations?client_id=desktop-app&response_type=code&scope=openid&"
         "redirect_uri=" +
         startURL_ + "&" + "registration_landing=desktop_app";
}

std::string Links::LogoutURL() const {
  return identityURL_ +
         "/realms/velmo-prod/protocol/openid-connect/logout?client_id=desktop-app&post_logout_redirect_uri=" +
         startURL_;
}

}  // namespace velmo::links
