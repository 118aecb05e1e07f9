// The identity server's sign-in pages, and the client's whole sign-in against them with a plain HTTP client in the
// browser's place.
#include <gtest/gtest.h>

#include <regex>

#include "app/auth/auth.h"
#include "app/links/links.h"
#include "app/token/token.h"
#include "base/files.h"
#include "base/http/http.h"
#include "base/http/url.h"
#include "base/testing/subprocess.h"
#include "devstack/testing/devstack_process.h"
#include "velmo/build_settings.h"

namespace velmo::devstack {
namespace {

using namespace std::chrono_literals;
using base::Json;
using testing::DevstackProcess;

// Must equal one of the addresses in IsStartURL exactly, final slash included.
constexpr char kStart[] = "frelo://frelo.localhost/";
constexpr char kRealm[] = "/realms/velmo-prod/protocol/openid-connect";

base::http::Request Req(const std::string& method, const std::string& url) {
  base::http::Request req;
  req.method = method;
  req.url = url;
  return req;
}

// One request as a browser would send it, without following redirects.
base::http::Response Send(const std::string& method,
                          const std::string& url,
                          const std::string& form = {},
                          const std::string& cookie = {}) {
  // With no redirects followed, a test sees the 302 itself and can read its Location and
  // Set-Cookie headers.
  base::http::Client client(base::http::Client::Options{.timeout = 20s, .max_redirects = 0});
  base::http::Request req = Req(method, url);
  // A POST gets the form content type even when its body is empty.
  if (!form.empty() || method == "POST") {
    req.body = form;
    req.header.Set("Content-Type", "application/x-www-form-urlencoded");
  }
  if (!cookie.empty())
    req.header.Set("Cookie", cookie);
  auto res = client.Do(base::Context(), req);
  // EXPECT and not ASSERT, because gtest's ASSERT macros work just in functions returning void.
  // After a failed request the caller gets a blank response.
  EXPECT_TRUE(res) << method << " " << url << ": " << (res ? "" : res.error().message());
  return res ? *res : base::http::Response{};
}

std::string HtmlUnescape(std::string s) {
  // The ampersand comes last so that nothing is decoded twice: "&amp;lt;" becomes "&lt;" and stays
  // so, where the reverse order would go on to "<".
  for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    // The search resumes one place after the replacement, so an "&" just produced is not joined
    // with the text behind it into a new entity.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + 1))
      s.replace(p, std::string_view(from).size(), to);
  }
  return s;
}

// What a browser submits for the page's form: its action and its hidden fields.
struct Form {
  std::string action;
  base::http::Values fields;
};
// The patterns follow the server's markup to the letter, attribute order included, so a change in
// Hidden or in the form tags needs one here. Visible inputs are not collected; tests set those by
// name.
Form ReadForm(const std::string& html) {
  Form f;
  std::smatch m;
  // On a page without a form the action stays empty, which a test can check.
  if (std::regex_search(html, m, std::regex(R"re(<form method="post" action="([^"]*)">)re")))
    f.action = HtmlUnescape(m[1]);
  static const std::regex hidden(R"re(<input type="hidden" name="([^"]*)" value="([^"]*)">)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), hidden); it != std::sregex_iterator(); ++it)
    f.fields.Set(HtmlUnescape((*it)[1]), HtmlUnescape((*it)[2]));
  return f;
}

// "velmo_idp_session=..." from a Set-Cookie header.
std::string CookieOf(const base::http::Response& res) {
  std::string c = res.header.Get("Set-Cookie");
  // Keeps the name and value and drops Path and the other attributes, giving what a Cookie header
  // carries. Without a ';' npos makes substr take the whole string.
  return c.substr(0, c.find(';'));
}

// gtest builds a new fixture for each test, so every test has its own DevstackProcess and users or
// codes made in one do not reach the next.
class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::InitUserAgent();
    // A failure here keeps the test body from running against a stack that did not start.
    ASSERT_TRUE(stack_.ok()) << stack_.error();
    id_ = stack_.url("identity");
  }

  // Encodes the values, so a redirect with its own '?' or a state with quotes arrives as one
  // parameter.
  std::string AuthURL(const std::string& redirect_uri, const std::string& state = "st") {
    base::http::Values q;
    q.Set("client_id", "desktop-app");
    q.Set("redirect_uri", redirect_uri);
    q.Set("response_type", "code");
    q.Set("scope", "openid profile email");
    q.Set("state", state);
    return id_ + kRealm + "/auth?" + q.Encode();
  }
  // Signs the demo user in through the form; returns the 302 answer.
  base::http::Response SignIn(const std::string& redirect_uri, const std::string& state = "st") {
    // Starts from the served page and not from a hand-made form, so the hidden fields are tested
    // too. No cookie is sent, so the form appears even after an earlier sign-in.
    Form f = ReadForm(Send("GET", AuthURL(redirect_uri, state)).body);
    f.fields.Set("username", "demo");
    f.fields.Set("password", "demo-password");
    return Send("POST", id_ + f.action, f.fields.Encode());
  }
  // Gives an empty string if the address cannot be parsed, so tests check the code or the status
  // of the exchange.
  std::string CodeOf(const base::http::Response& redirect) {
    auto url = base::http::ParseUrl(redirect.header.Get("Location"));
    return url ? url->Query().Get("code") : "";
  }
  // The defaults make a correct request; a test varies one argument to see which check refuses it.
  base::http::Response Exchange(const std::string& code,
                                const std::string& redirect_uri,
                                const std::string& secret = build::kClientSecret) {
    base::http::Values f;
    f.Set("grant_type", "authorization_code");
    f.Set("client_id", "desktop-app");
    f.Set("client_secret", secret);
    f.Set("code", code);
    f.Set("redirect_uri", redirect_uri);
    return Send("POST", id_ + kRealm + "/token", f.Encode());
  }
  int UserInfoStatus(const std::string& token) {
    base::http::Client client;
    base::http::Request req = Req("GET", id_ + "/oauth2/userinfo");
    req.header.Set("Authorization", "Bearer " + token);
    auto res = client.Do(base::Context(), req);
    // A request that gets no answer gives -1, which cannot be mistaken for an HTTP status.
    return res ? res->status_code : -1;
  }

  DevstackProcess stack_;
  std::string id_;
};

TEST_F(IdentityTest, WholeSignInWithTheClientsListener) {
  // Declared before the store so that the folder is removed after this test's own reference to the
  // store has gone.
  base::testing::TempDir dir;
  auto store = std::make_shared<token::Token>(dir.path());
  // The lock and the list are captured by reference in execJS, so they stand before auth and are
  // destroyed after it.
  std::mutex mu;
  std::vector<std::string> scripts;
  auto auth = std::make_shared<auth::Auth>(
      std::make_shared<auth::TokenOf<token::Token>>(store), config::OAuth2Proxy{id_ + "/oauth2/userinfo", 15s, 96h},
      auth::Settings{.identityURL = id_,
                     .clientSecret = build::kClientSecret,
                     .startURL = kStart,
                     .execJS = [&](const base::Context&, const std::string& script) {
                       std::lock_guard lock(mu);
                       scripts.push_back(script);
                     }});
  const base::Context shell = base::Context().WithValue("shell", 1);
  auth->StartAuthentication(shell);
  links::Links links(std::make_shared<links::AuthOf<auth::Auth>>(auth), shell, id_, kStart);

  // The page sets its location to the authorisation link; the identity server shows its sign-in form.
  auto page = Send("GET", links.AuthLink());
  ASSERT_EQ(page.status_code, 200) << page.body;
  EXPECT_TRUE(page.header.Get("Content-Type").starts_with("text/html"));
  Form form = ReadForm(page.body);
  ASSERT_FALSE(form.action.empty()) << page.body;
  // The hidden field shows that the address in the client's link got through the server's check
  // and into the form unchanged.
  EXPECT_EQ(form.fields.Get("redirect_uri"), auth->GetRedirectURL());

  // A wrong password is refused on the page itself.
  form.fields.Set("username", "demo");
  form.fields.Set("password", "wrong");
  auto refused = Send("POST", id_ + form.action, form.fields.Encode());
  EXPECT_EQ(refused.status_code, 401);
  EXPECT_NE(refused.body.find("Invalid username or password."), std::string::npos);
  EXPECT_FALSE(refused.header.Has("Location"));

  // The same form serves again after the refusal, since the server keeps nothing between the page
  // and its submission.
  form.fields.Set("password", "demo-password");
  auto signed_in = Send("POST", id_ + form.action, form.fields.Encode());
  ASSERT_EQ(signed_in.status_code, 302) << signed_in.body;
  const std::string location = signed_in.header.Get("Location");
  // The '?' rules out a longer address that merely begins like the redirect.
  ASSERT_TRUE(location.starts_with(auth->GetRedirectURL() + "?")) << location;

  // The browser follows the redirect to the loopback listener.
  auto callback = Send("GET", location);
  EXPECT_EQ(callback.status_code, 200) << callback.body;
  // Checked right after the callback's answer, without waiting: the token must be in the store by
  // the time the listener replies.
  EXPECT_TRUE(store->IsAuthenticated());
  const std::string token = store->GetToken();
  ASSERT_FALSE(token.empty());
  // The same callback again, while the listener still runs: its state is spent.
  auto replay = Send("GET", location);
  // This 400 comes from the client's listener, not the identity server, and the unchanged token
  // shows that the repeat had no effect.
  EXPECT_EQ(replay.status_code, 400);
  EXPECT_EQ(store->GetToken(), token);
  EXPECT_EQ(UserInfoStatus(token), 200);
  {
    std::lock_guard lock(mu);
    // Compares the whole list, so it also shows that the replayed callback ran no second script.
    EXPECT_EQ(scripts, std::vector<std::string>{"location.replace('frelo://frelo.localhost/');"});
  }
  // Stored encrypted in the app folder.
  auto file = base::ReadFile(dir.path() + "/token");
  ASSERT_TRUE(file) << file.error().message();
  // The token must not appear in the file as plain text.
  EXPECT_EQ(file->find(token), std::string::npos);
  // A second Token on the same folder shows that the file alone is enough to get the token back.
  token::Token reloaded(dir.path());
  ASSERT_TRUE(reloaded.Load());
  EXPECT_EQ(reloaded.GetToken(), token);

  // Replays: the identity server refuses the code a second time.
  auto again = Exchange(CodeOf(signed_in), auth->GetRedirectURL());
  EXPECT_EQ(again.status_code, 400);
  EXPECT_EQ(base::JsonParse(again.body).value().value("error", ""), "invalid_grant");
}

TEST_F(IdentityTest, AuthorisationAcceptsOnlyTheClientAndItsRedirects) {
  // Each refused address breaks one rule of IsAllowedRedirect where it can: host, path, missing
  // port, port range, query or scheme. Port 0 passes the digit check and fails on the range.
  struct Case {
    std::string redirect_uri;
    int status;
  } cases[] = {
      {"http://localhost:45678/callback", 200},  {"http://127.0.0.1:45678/callback", 200},
      {"frelo://frelo.localhost/", 200},         {"http://evil.test:45678/callback", 400},
      {"http://localhost:45678/other", 400},     {"http://localhost/callback", 400},
      {"http://localhost:0/callback", 400},      {"http://localhost:45678/callback?next=x", 400},
      {"https://localhost:45678/callback", 400}, {"", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirect_uri);
    auto res = Send("GET", AuthURL(c.redirect_uri));
    EXPECT_EQ(res.status_code, c.status);
    // Refusals are pages as well, because a person in a browser sees them.
    EXPECT_TRUE(res.header.Get("Content-Type").starts_with("text/html"));
  }
  std::string wrong_client = AuthURL("http://localhost:45678/callback");
  // 11 is the length of "desktop-app", so just the client id changes and the redirect stays valid.
  wrong_client.replace(wrong_client.find("desktop-app"), 11, "other-app");
  EXPECT_EQ(Send("GET", wrong_client).status_code, 400);

  // Whatever the request carries is escaped on the page, and the state comes back unchanged.
  const std::string nasty = "\"><script>alert(1)</script>";
  auto page = Send("GET", AuthURL("http://localhost:45678/callback", nasty));
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
  // ReadForm unescapes as a browser would, so equality shows that escaping loses nothing.
  EXPECT_EQ(ReadForm(page.body).fields.Get("state"), nasty);
  auto redirect = SignIn("http://localhost:45678/callback", nasty);
  ASSERT_EQ(redirect.status_code, 302);
  EXPECT_EQ(base::http::ParseUrl(redirect.header.Get("Location"))->Query().Get("state"), nasty);
}

TEST_F(IdentityTest, TokenEndpointChecksSecretCodeAndRedirect) {
  const std::string cb = "http://localhost:45678/callback";
  struct Case {
    const char* name;
    std::string form;
    std::string error;
  } cases[] = {
      {"malformed form", "code=%zz", "invalid_request"},
      {"wrong grant", "grant_type=password&client_id=desktop-app", "unsupported_grant_type"},
      {"unknown code", "", "invalid_grant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = c.form.empty() ? Exchange("no-such-code", cb) : Send("POST", id_ + kRealm + "/token", c.form);
    EXPECT_EQ(res.status_code, 400);
    EXPECT_EQ(base::JsonParse(res.body).value().value("error", ""), c.error) << res.body;
  }

  // A wrong secret is refused, and the code is not spent by it.
  const std::string code = CodeOf(SignIn(cb));
  ASSERT_FALSE(code.empty());
  auto bad_secret = Exchange(code, cb, std::string(32, 'x'));
  EXPECT_EQ(bad_secret.status_code, 400);
  EXPECT_EQ(base::JsonParse(bad_secret.body).value().value("error", ""), "invalid_client");
  // A different redirect URI spends the code without a token.
  auto wrong_redirect = Exchange(code, "http://localhost:45679/callback");
  EXPECT_EQ(wrong_redirect.status_code, 400);
  // Everything in this request is right, so the refusal comes from the code having been spent by
  // the mismatch before it.
  EXPECT_EQ(Exchange(code, cb).status_code, 400);

  auto ok = Exchange(CodeOf(SignIn(cb)), cb);
  ASSERT_EQ(ok.status_code, 200) << ok.body;
  // Decoded into the client's own record type, so the reply's field names are checked against what
  // the client reads.
  auth::KeycloakTokenResponse record;
  ASSERT_TRUE(base::JsonUnmarshal(ok.body, record));
  EXPECT_EQ(record.TokenType, "Bearer");
  EXPECT_GT(record.ExpiresIn, 0);
  EXPECT_EQ(UserInfoStatus(record.AccessToken), 200);
}

TEST_F(IdentityTest, RegistrationSessionAndLogout) {
  // The handler reads just client_id and redirect_uri; the other parameters are there as in a full
  // link and change nothing.
  const std::string reg =
      id_ + kRealm + "/registrations?client_id=desktop-app&response_type=code&scope=openid&redirect_uri=" + kStart +
      "&registration_landing=desktop_app";
  auto page = Send("GET", reg);
  ASSERT_EQ(page.status_code, 200);
  Form form = ReadForm(page.body);
  // The referral code stays unset, so this also covers registering without one.
  form.fields.Set("username", "newbie");
  form.fields.Set("email", "newbie@velmo.test");
  form.fields.Set("password", "long-enough");
  auto made = Send("POST", id_ + form.action, form.fields.Encode());
  ASSERT_EQ(made.status_code, 302) << made.body;
  // Equal to the bare start page: registration returns no code, and the session cookie does the
  // rest.
  EXPECT_EQ(made.header.Get("Location"), kStart);
  const std::string cookie = CookieOf(made);
  ASSERT_FALSE(cookie.empty());

  // The name is now taken.
  auto taken = Send("POST", id_ + form.action, form.fields.Encode());
  EXPECT_EQ(taken.status_code, 409);
  EXPECT_NE(taken.body.find("this user name is taken"), std::string::npos);

  // With the session the authorisation page answers at once, and the code gives the new user's token.
  const std::string cb = "http://127.0.0.1:45678/callback";
  // The cookie is the one difference from a first visit, so the 302 in place of the form comes
  // from the session.
  auto quick = Send("GET", AuthURL(cb), {}, cookie);
  ASSERT_EQ(quick.status_code, 302) << quick.body;
  auto tok = Exchange(CodeOf(quick), cb);
  ASSERT_EQ(tok.status_code, 200) << tok.body;
  const std::string access = base::JsonParse(tok.body).value().value("access_token", "");
  EXPECT_EQ(UserInfoStatus(access), 200);

  // Logout accepts only the start page, ends the session and revokes its tokens.
  EXPECT_EQ(
      Send("GET", id_ + kRealm + "/logout?client_id=desktop-app&post_logout_redirect_uri=http://evil.test/", {}, cookie)
          .status_code,
      400);
  auto out = Send("GET", id_ + kRealm + "/logout?client_id=desktop-app&post_logout_redirect_uri=" + kStart, {}, cookie);
  EXPECT_EQ(out.status_code, 302);
  EXPECT_EQ(out.header.Get("Location"), kStart);
  // The same token gave 200 above; it is revoked because the exchange noted it under the session
  // that the code came from.
  EXPECT_EQ(UserInfoStatus(access), 401);
  // The old cookie is sent again on purpose: the session must be gone on the server, not merely
  // cleared in the browser.
  EXPECT_EQ(Send("GET", AuthURL(cb), {}, cookie).status_code, 200);  // the form again
}

TEST_F(IdentityTest, ReferralRegistrationPageTakesTheCode) {
  base::http::Client client;
  // The referral code is read through the admin service, as the identity pages do not show it.
  auto demo = client.Do(base::Context(), Req("GET", stack_.url("admin") + "/admin/users/demo"));
  ASSERT_TRUE(demo);
  const std::string code = base::JsonParse(demo->body).value().value("referral_code", "");
  ASSERT_EQ(code.size(), 8u);

  // The parameter decodes to a b tag, which must come back in the field as text.
  auto escaped = Send("GET", id_ + "/registration?referral_code=%3Cb%3E");
  EXPECT_EQ(escaped.status_code, 200);
  EXPECT_NE(escaped.body.find("value=\"&lt;b&gt;\""), std::string::npos);

  auto page = Send("GET", id_ + "/registration?referral_code=" + code);
  ASSERT_EQ(page.status_code, 200);
  EXPECT_NE(page.body.find("value=\"" + code + "\""), std::string::npos);
  base::http::Values f;
  f.Set("username", "friend");
  f.Set("password", "long-enough");
  // Eight characters, like a real code, so it is refused for being unknown and not for its length.
  f.Set("referral_code", "NOSUCHCO");
  EXPECT_EQ(Send("POST", id_ + "/registration", f.Encode()).status_code, 404);
  f.Set("referral_code", code);
  // The same user name works now, so the refused attempt left no account behind.
  EXPECT_EQ(Send("POST", id_ + "/registration", f.Encode()).status_code, 201);
  auto after = client.Do(base::Context(), Req("GET", stack_.url("admin") + "/admin/users/demo"));
  ASSERT_TRUE(after);
  // An exact list: the refused attempt was not counted, and the successful one appears once.
  EXPECT_EQ(base::JsonParse(after->body).value()["referrals"], Json::array({"friend"}));
}

}  // namespace
}  // namespace velmo::devstack
