/*
 * Checks the link builder against a real sign-in component backed by a token store in a temporary
 * folder. The sign-in link is tested before and after the local listener starts, because its
 * redirect port depends on that, while the other two links are compared as whole strings.
 */
#include "app/links/links.h"

#include <gtest/gtest.h>

#include "app/auth/auth.h"
#include "app/token/token.h"
#include "base/http/url.h"
#include "base/testing/subprocess.h"

namespace velmo::links {
namespace {

constexpr char kBase[] = "http://127.0.0.1:1";
constexpr char kStart[] = "frelo://frelo.localhost/";

class LinksTest : public ::testing::Test {
 protected:
  // The path of dir_ feeds auth_, and auth_ feeds links_, so the order in which the members are
  // declared matters.
  LinksTest()
      : auth_(std::make_shared<auth::Auth>(
            std::make_shared<auth::TokenOf<token::Token>>(std::make_shared<token::Token>(dir_.path())),
            config::OAuth2Proxy{},
            auth::Settings{.identityURL = kBase, .clientSecret = "s", .startURL = kStart, .execJS = nullptr})),
        links_(std::make_shared<AuthOf<auth::Auth>>(auth_), base::Context(), kBase, kStart) {}

  base::testing::TempDir dir_;
  std::shared_ptr<auth::Auth> auth_;
  Links links_;
};

TEST_F(LinksTest, AuthLinkBeforeAnyListenerCarriesPortZero) {
  const std::string link = links_.AuthLink();
  const std::string prefix = std::string(kBase) + "/realms/velmo-prod/protocol/openid-connect/auth?";
  // Has to be an ASSERT: on a shorter link, the substr below would throw.
  ASSERT_TRUE(link.starts_with(prefix)) << link;
  const std::string query = link.substr(prefix.size());
  // Keys sorted, the redirect URL's ":" and "/" escaped, the scope's spaces as "+".
  const std::string want_head =
      "client_id=desktop-app&redirect_uri=http%3A%2F%2Flocalhost%3A0%2Fcallback&response_type=code&"
      "scope=openid+profile+email&state=";
  ASSERT_TRUE(query.starts_with(want_head)) << query;
  // "state" sorts last among the five keys, so all that follows the expected head is its value.
  const std::string state = query.substr(want_head.size());
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos) << state;
}

TEST_F(LinksTest, EachAuthLinkHasAFreshStateAndTheListenersPort) {
  // Without a running listener both links would carry port 0, as in the test above.
  auth_->StartLocalServer();
  base::http::Values first, second;
  // Parsing undoes the escaping, so the redirect address can be compared directly with
  // GetRedirectURL.
  ASSERT_TRUE(base::http::ParseQuery(base::http::ParseUrl(links_.AuthLink())->raw_query, first));
  ASSERT_TRUE(base::http::ParseQuery(base::http::ParseUrl(links_.AuthLink())->raw_query, second));
  EXPECT_NE(first.Get("state"), second.Get("state"));
  const std::string redirect = second.Get("redirect_uri");
  EXPECT_EQ(redirect, auth_->GetRedirectURL());
  EXPECT_TRUE(redirect.starts_with("http://localhost:")) << redirect;
  EXPECT_NE(redirect, "http://localhost:0/callback");
}

TEST_F(LinksTest, RegisterAndLogoutLinksCarryTheStartURLUnencoded) {
  EXPECT_EQ(links_.RegisterLink(),
            "http://127.0.0.1:1/realms/velmo-prod/protocol/openid-connect/registrations?client_id=desktop-app&"
            "response_type=code&scope=openid&redirect_uri=frelo://frelo.localhost/&registration_landing=desktop_app");
  EXPECT_EQ(links_.LogoutURL(),
            "http://127.0.0.1:1/realms/velmo-prod/protocol/openid-connect/logout?client_id=desktop-app&"
            "post_logout_redirect_uri=frelo://frelo.localhost/");
}

}  // namespace
}  // namespace velmo::links
