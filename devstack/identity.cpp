// The identity server: the user-info endpoint that validates access tokens, and the sign-in pages of the realm
// "velmo-prod" for the client "desktop-app": authorisation (a sign-in form that sends the browser back to the
// client's loopback callback with a one-time code), the code exchange, registration, logout, and the shared
// registration page that takes a referral code.
//
// Codes live for a minute and are spent on their first presentation. A successful sign-in or registration opens a
// browser session (a cookie); while it lasts the authorisation page answers at once. Logging out ends the session
// and revokes the access tokens issued through it. Everything the pages show of the request is HTML-escaped.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/http/url.h"
#include "base/strings.h"
#include "devstack/services.h"
#include "velmo/build_settings.h"

namespace velmo::devstack {
namespace {

using base::Json;
using Clock = std::chrono::steady_clock;

// Shared by the routes and by the action attributes of the forms under this realm, so changing it
// moves both together.
constexpr char kRealm[] = "/realms/velmo-prod/protocol/openid-connect";
constexpr char kClientID[] = "desktop-app";
// SessionId looks for this name and OpenSession and EndSession write it; if they differed, a
// session could be neither found nor cleared.
constexpr char kSessionCookie[] = "velmo_idp_session";
constexpr auto kCodeLifetime = std::chrono::seconds(60);
// Reported to the client as expires_in. MintToken is not given this number, so changing it here
// changes only what the client is told.
constexpr int kTokenLifetimeSeconds = 300;

// Makes both session ids and codes. 24 random bytes become 48 hex digits, which need no escaping
// in a cookie or a query string.
std::string RandomId() {
  auto bytes = base::RandomBytes(24);
  return bytes ? base::HexEncode(*bytes) : std::string();
}

// Compares to the end even after a mismatch, so the time taken does not show how many leading
// characters were right. Different lengths are refused before the loop.
bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  // Collects differing bits with OR, which clears none of them: for "ab" and "ac" the pairs give 0
  // and then 1, so diff ends as 1 and the result is false.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The client's start page: its own scheme or plain http on the shell's asset host.
bool IsStartURL(const std::string& uri) {
  // Whole strings are compared, so a missing final slash, an added port or a query makes the
  // address fail.
  return uri == "frelo://frelo.localhost/" || uri == "http://frelo.localhost/";
}

// http://localhost:<port>/callback or http://127.0.0.1:<port>/callback, or the start page.
bool IsAllowedRedirect(const std::string& uri) {
  if (IsStartURL(uri))
    return true;
  auto url = base::http::ParseUrl(uri);
  // Anything beyond scheme, host, port and path must be absent: "/callback?next=x" fails on
  // has_query and "/other" on the path.
  if (!url || url->scheme != "http" || !url->user_info.empty() || url->has_query || url->has_fragment ||
      url->path != "/callback")
    return false;
  const std::string host = url->Hostname();
  const std::string port = url->Port();
  // An address without a port is refused. At most five characters, all of them digits, also keep
  // std::stoi below from throwing: the largest input is 99999, which fits an int.
  if ((host != "localhost" && host != "127.0.0.1") || port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int n = std::stoi(port);
  // Five digits can still exceed a port number: 70000 passes the checks above and fails here, as
  // does 0.
  return n >= 1 && n <= 65535;
}

// The redirects that AuthRequest::Problem lets through have no query, so they take the '?':
// "/callback" becomes "/callback?" followed by the encoded code and state.
std::string WithQuery(const std::string& uri, const base::http::Values& q) {
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") + q.Encode();
}

// The body goes in as it is because it is markup, so whoever builds it must escape the values
// inside. The title is plain text and is escaped here, in both places.
std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
         base::HtmlEscape(title) +
         "</title><style>body{font-family:sans-serif;background:#14121b;color:#eee;display:flex;"
         "justify-content:center;padding-top:40px}main{width:300px}input{display:block;width:100%;margin:6px 0 14px;"
         "padding:8px;box-sizing:border-box}button{width:100%;padding:10px;background:#8f4ae3;color:#fff;border:0}"
         ".error{color:#ff7a7a}</style></head><body><main><h1>" +
         base::HtmlEscape(title) + "</h1>" + body + "</main></body></html>\n";
}

// With no-store the browser asks again each time, which matters because the authorisation address
// answers with a form or a redirect depending on the session.
void SendPage(httplib::Response& res, int status, const std::string& title, const std::string& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(Page(title, body), "text/html; charset=utf-8");
}

// Takes the message as plain text; a caller that escaped it first would have the entities shown
// literally.
void SendErrorPage(httplib::Response& res, int status, const std::string& message) {
  SendPage(res, status, "Request refused", "<p class=\"error\">" + base::HtmlEscape(message) + "</p>");
}

// Escaping keeps a quote in the value from ending the attribute early. The browser undoes it on
// submit, so the server gets the original text back.
std::string Hidden(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + base::HtmlEscape(name) + "\" value=\"" + base::HtmlEscape(value) + "\">";
}

// Escapes the label and the value but not the name and type, which must be literals from the code.
// Both password fields pass an empty value, so a refused form comes back without the password.
std::string Field(const std::string& label,
                  const std::string& name,
                  const std::string& type,
                  const std::string& value) {
  return "<label>" + base::HtmlEscape(label) + "<input name=\"" + name + "\" type=\"" + type + "\" value=\"" +
         base::HtmlEscape(value) + "\"></label>";
}

// Returns an empty string when there is no error, so the form builders can put it in front without
// a test of their own.
std::string ErrorLine(const std::string& error) {
  return error.empty() ? "" : "<p class=\"error\" role=\"alert\">" + base::HtmlEscape(error) + "</p>";
}

// The fields of a form body; malformed escapes make the request bad.
bool ParseForm(const httplib::Request& req, base::http::Values& out) {
  // Parses the raw body instead of using req's parameters, so that a bad escape such as "%zz" can
  // be told apart and answered with 400.
  return static_cast<bool>(base::http::ParseQuery(req.body, out));
}

// A missing parameter reads as empty, so a required one then fails the same comparison as a wrong
// one.
std::string Param(const httplib::Request& req, const char* key) {
  return req.has_param(key) ? req.get_param_value(key) : std::string();
}

// Refusals of the token endpoint go out as 400, bad client credentials included; the error field
// tells them apart.
void SendTokenError(httplib::Response& res, const std::string& error, const std::string& description) {
  Send(res, Reply{400, Json{{"error", error}, {"error_description", description}}});
}

// What IssueCode remembers for the exchange. The token request comes from the client, without the
// browser's cookie, so the session id has to travel with the code.
struct Code {
  std::string user;
  // Kept exactly as the authorisation request gave it; the exchange must repeat it character for
  // character.
  std::string redirect_uri;
  std::string session;
  // On the steady clock, so setting the system time neither lengthens nor shortens a code's life.
  Clock::time_point expires;
};

// Has no expiry of its own: it ends at logout, or when SessionUser finds that its user no longer
// exists.
struct Session {
  std::string user;
  std::vector<std::string> tokens;  // issued through this session, revoked at logout
};

// The sign-in pages' own state: codes and browser sessions.
class Identity {
 public:
  // Keeps a reference, so the State must outlive this object and the handlers that share it.
  explicit Identity(State& state) : state_(state) {}

  // The session's user, when the request carries a live session cookie.
  std::string SessionUser(const httplib::Request& req, std::string* id_out = nullptr) {
    std::string id = SessionId(req);
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end())
      return {};
    // An account may disappear while its session lasts. HasUser runs with mu_ held, so it must not
    // call back into Identity: a std::mutex cannot be locked twice by one thread.
    if (!state_.HasUser(it->second.user)) {
      sessions_.erase(it);
      return {};
    }
    // Left untouched when no user is found, so callers test the returned name before using the id.
    if (id_out)
      *id_out = id;
    return it->second.user;
  }

  // Stores the session before its id goes into the cookie, and returns the id so that a code
  // issued in the same request can be tied to it.
  std::string OpenSession(httplib::Response& res, const std::string& user) {
    std::string id = RandomId();
    {
      std::lock_guard lock(mu_);
      sessions_[id] = Session{user, {}};
    }
    // Without Max-Age the cookie lasts as long as the browser's own session. SameSite=Lax still
    // sends it when a link from elsewhere opens the authorisation page with a GET.
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Lax");
    return id;
  }

  // Ends the request's session; revokes the tokens issued through it.
  void EndSession(const httplib::Request& req, httplib::Response& res) {
    std::string id = SessionId(req);
    // Filled under the lock and used after it is released, so mu_ is not held during RevokeTokens.
    // With no matching session it stays empty.
    std::vector<std::string> tokens;
    {
      std::lock_guard lock(mu_);
      if (auto it = sessions_.find(id); it != sessions_.end()) {
        tokens = std::move(it->second.tokens);
        sessions_.erase(it);
      }
    }
    state_.RevokeTokens(tokens);
    // Max-Age=0 makes the browser drop the cookie. Name and Path must equal those in OpenSession,
    // or it would count as a different cookie.
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
  }

  std::string IssueCode(const std::string& user, const std::string& redirect_uri, const std::string& session) {
    std::string code = RandomId();
    std::lock_guard lock(mu_);
    // Expired codes go whenever a new one is made.
    const auto now = Clock::now();
    // This sweep is what removes codes that nobody presents, since TakeCode deletes just the one
    // it is given.
    std::erase_if(codes_, [&](const auto& kv) { return kv.second.expires <= now; });
    codes_[code] = Code{user, redirect_uri, session, now + kCodeLifetime};
    return code;
  }

  // Spends the code: it is gone after this call whatever the outcome.
  std::optional<Code> TakeCode(const std::string& code) {
    std::lock_guard lock(mu_);
    auto it = codes_.find(code);
    if (it == codes_.end())
      return std::nullopt;
    // Copied first, because the erase destroys the entry that the iterator points to.
    Code c = it->second;
    codes_.erase(it);
    // Uses the same bound as the sweep in IssueCode: a code made at second 0 is refused from
    // second 60 on. The erase has already happened, so an expired code is gone too.
    if (c.expires <= Clock::now())
      return std::nullopt;
    return c;
  }

  void NoteToken(const std::string& session, const std::string& token) {
    std::lock_guard lock(mu_);
    // Uses find because indexing the map would create an entry, with an empty user, for an unknown
    // id.
    if (auto it = sessions_.find(session); it != sessions_.end())
      it->second.tokens.push_back(token);
  }

  State& state() { return state_; }

 private:
  // Splits the header at ';' and returns the first value under the session name, or an empty
  // string. In "theme=dark; velmo_idp_session=ab12" the second part loses its leading space,
  // matches and yields "ab12".
  static std::string SessionId(const httplib::Request& req) {
    const std::string cookies = req.get_header_value("Cookie");
    // The '=' belongs to the key, so a cookie whose name merely begins the same way, such as
    // "velmo_idp_session2", does not match.
    const std::string key = std::string(kSessionCookie) + "=";
    size_t pos = 0;
    while (pos < cookies.size()) {
      size_t end = cookies.find(';', pos);
      if (end == std::string::npos)
        end = cookies.size();
      std::string part = cookies.substr(pos, end - pos);
      // For a part that is empty or all spaces the search gives npos, and erase(0, npos) simply
      // empties it.
      part.erase(0, part.find_first_not_of(' '));
      if (part.starts_with(key))
        return part.substr(key.size());
      pos = end + 1;
    }
    return {};
  }

  State& state_;
  // httplib serves requests from a pool of threads, so every access to the two maps needs this
  // lock.
  std::mutex mu_;
  std::map<std::string, Code> codes_;        // guarded by mu_
  std::map<std::string, Session> sessions_;  // guarded by mu_
};

// The parameters of an authorisation request, from the query (GET) or the form (POST).
struct AuthRequest {
  // Neither scope nor state is checked. State goes back to the client unchanged; scope is just
  // carried along, as the token reply names a fixed one.
  std::string client_id, redirect_uri, response_type, scope, state;

  // An error text for a request that must not go on, or empty.
  std::string Problem() const {
    // The text is shown on an error page and not sent to redirect_uri, because that address may be
    // the very thing that is wrong.
    if (client_id != kClientID)
      return "Unknown client.";
    if (!IsAllowedRedirect(redirect_uri))
      return "This redirect address is not allowed for the client.";
    if (response_type != "code")
      return "Only the authorisation-code flow is supported (response_type=code).";
    return {};
  }
  std::string HiddenFields() const {
    // Repeats all five parameters in the form, so the POST can rebuild the request and the server
    // stores nothing in between. They return by way of the browser, which is why the POST runs
    // Problem again.
    return Hidden("client_id", client_id) + Hidden("redirect_uri", redirect_uri) +
           Hidden("response_type", response_type) + Hidden("scope", scope) + Hidden("state", state);
  }
};

std::string SignInForm(const AuthRequest& a, const std::string& user, const std::string& error) {
  return ErrorLine(error) + "<form method=\"post\" action=\"" + std::string(kRealm) + "/auth\">" + a.HiddenFields() +
         Field("User name", "username", "text", user) + Field("Password", "password", "password", "") +
         "<button type=\"submit\">Sign in</button></form>";
}

// Sends the browser back to the client with a fresh code and the request's state.
void RedirectWithCode(Identity& id,
                      httplib::Response& res,
                      const AuthRequest& a,
                      const std::string& user,
                      const std::string& session) {
  base::http::Values q;
  // The request must have passed Problem first, since the code goes wherever redirect_uri points.
  // The same address is stored with the code for the exchange to compare.
  q.Set("code", id.IssueCode(user, a.redirect_uri, session));
  q.Set("state", a.state);
  res.set_redirect(WithQuery(a.redirect_uri, q), 302);
}

// Action and hidden are inserted as markup: pass a literal path, and fields built with Hidden. The
// other values are escaped by Field, the error by ErrorLine.
std::string RegistrationForm(const std::string& action,
                             const std::string& hidden,
                             const std::string& user,
                             const std::string& email,
                             const std::string& referral_code,
                             const std::string& error) {
  return ErrorLine(error) + "<form method=\"post\" action=\"" + action + "\">" + hidden +
         Field("User name", "username", "text", user) + Field("E-mail", "email", "email", email) +
         Field("Password", "password", "password", "") +
         Field("Referral code", "referral_code", "text", referral_code) +
         "<button type=\"submit\">Create account</button></form>";
}

// The handlers capture the shared_ptr by value, so the Identity lives as long as the server keeps
// any of them.
void RegisterSignIn(httplib::Server& srv, const std::shared_ptr<Identity>& id) {
  const std::string auth_path = std::string(kRealm) + "/auth";
  srv.Get(auth_path, [id](const httplib::Request& req, httplib::Response& res) {
    AuthRequest a{Param(req, "client_id"), Param(req, "redirect_uri"), Param(req, "response_type"), Param(req, "scope"),
                  Param(req, "state")};
    if (auto problem = a.Problem(); !problem.empty())
      return SendErrorPage(res, 400, problem);
    std::string session;
    // A live session skips the form, and the new code is tied to that same session, so logout also
    // revokes the token it leads to.
    if (std::string user = id->SessionUser(req, &session); !user.empty())
      return RedirectWithCode(*id, res, a, user, session);
    SendPage(res, 200, "Sign in to Velmo", SignInForm(a, "", ""));
  });
  srv.Post(auth_path, [id](const httplib::Request& req, httplib::Response& res) {
    base::http::Values form;
    if (!ParseForm(req, form))
      return SendErrorPage(res, 400, "The form could not be read.");
    AuthRequest a{form.Get("client_id"), form.Get("redirect_uri"), form.Get("response_type"), form.Get("scope"),
                  form.Get("state")};
    if (auto problem = a.Problem(); !problem.empty())
      return SendErrorPage(res, 400, problem);
    const std::string user = form.Get("username");
    // The form is sent again with the same hidden fields and user name, so the user can retry
    // without going back to the client.
    if (!id->state().CheckPassword(user, form.Get("password")))
      return SendPage(res, 401, "Sign in to Velmo", SignInForm(a, user, "Invalid username or password."));
    // Must come before the redirect, because the code records the session id. Cookie and redirect
    // leave in the same answer.
    std::string session = id->OpenSession(res, user);
    RedirectWithCode(*id, res, a, user, session);
  });

  srv.Post(std::string(kRealm) + "/token", [id](const httplib::Request& req, httplib::Response& res) {
    base::http::Values form;
    if (!ParseForm(req, form))
      return SendTokenError(res, "invalid_request", "malformed form body");
    if (form.Get("grant_type") != "authorization_code")
      return SendTokenError(res, "unsupported_grant_type", "only authorization_code is supported");
    // Checked before the code is taken, so a request with a wrong secret leaves the code unspent.
    if (form.Get("client_id") != kClientID || !SameSecret(form.Get("client_secret"), build::kClientSecret))
      return SendTokenError(res, "invalid_client", "invalid client credentials");
    auto code = id->TakeCode(form.Get("code"));
    if (!code)
      return SendTokenError(res, "invalid_grant", "code not valid");
    // Comes after TakeCode, so a mismatch costs the client its code: it must send the browser
    // through authorisation again.
    if (form.Get("redirect_uri") != code->redirect_uri)
      return SendTokenError(res, "invalid_grant", "incorrect redirect_uri");
    // An empty token is answered as "user not found"; the code is spent by then.
    std::string token = id->state().MintToken(code->user);
    if (token.empty())
      return SendTokenError(res, "invalid_grant", "user not found");
    // Ties the token to the browser session so that EndSession can find and revoke it.
    id->NoteToken(code->session, token);
    Send(res, Reply{200, Json{{"access_token", token},
                              {"expires_in", kTokenLifetimeSeconds},
                              {"refresh_expires_in", 0},
                              {"token_type", "Bearer"},
                              {"not-before-policy", 0},
                              {"session_state", code->session},
                              {"scope", "openid profile email"}}});
  });
}

// Creates the account from a registration form; on failure answers the form again with the reason.
bool CreateFromForm(Identity& id,
                    const base::http::Values& form,
                    httplib::Response& res,
                    const std::string& title,
                    const std::string& action,
                    const std::string& hidden) {
  const std::string user = form.Get("username"), email = form.Get("email"), code = form.Get("referral_code");
  // On success nothing is written to res and the caller must answer; on failure the answer is
  // complete and the caller must just return.
  Reply made = id.state().RegisterUser(user, email, form.Get("password"), code);
  if (made.status == 200)
    return true;
  std::string reason = made.body.value("msg", std::string("registration failed"));
  // Passes on the status chosen by RegisterUser and refills everything but the password.
  SendPage(res, made.status, title, RegistrationForm(action, hidden, user, email, code, reason));
  return false;
}

void RegisterAccounts(httplib::Server& srv, const std::shared_ptr<Identity>& id) {
  // The client's registration link: the new user is signed in and sent back to the client's start page.
  static const std::string reg_path = std::string(kRealm) + "/registrations";
  static const std::string reg_title = "Create your Velmo account";
  // Stricter than AuthRequest::Problem: the loopback callback is refused here, because these pages
  // send the browser back without a code.
  auto problem_of = [](const std::string& client_id, const std::string& redirect_uri) -> std::string {
    if (client_id != kClientID)
      return "Unknown client.";
    if (!IsStartURL(redirect_uri))
      return "This redirect address is not allowed for the client.";
    return {};
  };
  srv.Get(reg_path, [problem_of](const httplib::Request& req, httplib::Response& res) {
    const std::string redirect_uri = Param(req, "redirect_uri");
    if (auto problem = problem_of(Param(req, "client_id"), redirect_uri); !problem.empty())
      return SendErrorPage(res, 400, problem);
    std::string hidden = Hidden("client_id", kClientID) + Hidden("redirect_uri", redirect_uri);
    SendPage(res, 200, reg_title, RegistrationForm(reg_path, hidden, "", "", "", ""));
  });
  srv.Post(reg_path, [id, problem_of](const httplib::Request& req, httplib::Response& res) {
    base::http::Values form;
    if (!ParseForm(req, form))
      return SendErrorPage(res, 400, "The form could not be read.");
    const std::string redirect_uri = form.Get("redirect_uri");
    if (auto problem = problem_of(form.Get("client_id"), redirect_uri); !problem.empty())
      return SendErrorPage(res, 400, problem);
    std::string hidden = Hidden("client_id", kClientID) + Hidden("redirect_uri", redirect_uri);
    if (!CreateFromForm(*id, form, res, reg_title, reg_path, hidden))
      return;
    // With this session the authorisation page later hands out a code without asking for the
    // password just chosen.
    id->OpenSession(res, form.Get("username"));
    res.set_redirect(redirect_uri, 302);
  });

  // The logout link: ends the browser session and returns to the client's start page.
  srv.Get(std::string(kRealm) + "/logout", [id](const httplib::Request& req, httplib::Response& res) {
    const std::string redirect_uri = Param(req, "post_logout_redirect_uri");
    // Both checks precede EndSession, so a refused link leaves the session and its tokens as they
    // were.
    if (Param(req, "client_id") != kClientID)
      return SendErrorPage(res, 400, "Unknown client.");
    if (!IsStartURL(redirect_uri))
      return SendErrorPage(res, 400, "This redirect address is not allowed for the client.");
    id->EndSession(req, res);
    res.set_redirect(redirect_uri, 302);
  });

  // The shared referral link: a registration page that takes the referral code.
  static const std::string shared_title = "Join Velmo";
  // Needs no Identity, as it merely copies the code from the link into the form; RegisterUser
  // judges it on submit.
  srv.Get("/registration", [](const httplib::Request& req, httplib::Response& res) {
    SendPage(res, 200, shared_title, RegistrationForm("/registration", "", "", "", Param(req, "referral_code"), ""));
  });
  srv.Post("/registration", [id](const httplib::Request& req, httplib::Response& res) {
    base::http::Values form;
    if (!ParseForm(req, form))
      return SendErrorPage(res, 400, "The form could not be read.");
    if (!CreateFromForm(*id, form, res, shared_title, "/registration", ""))
      return;
    // No session is opened on this path, so the new user signs in later with the password.
    SendPage(
        res, 201, "Account created",
        "<p>Welcome, " + base::HtmlEscape(form.Get("username")) + ". Sign in from the Velmo app to start earning.</p>");
  });
}

}  // namespace

// The handlers hold references to state, so it must outlive the server's use of them.
void RegisterIdentity(httplib::Server& srv, State& state) {
  auto id = std::make_shared<Identity>(state);
  srv.Get("/oauth2/userinfo", [&state](const httplib::Request& req, httplib::Response& res) {
    // Passes on the raw Authorization header, which httplib gives as an empty string when it is
    // absent.
    Send(res, state.UserInfo(req.get_header_value("Authorization")));
  });
  RegisterSignIn(srv, id);
  RegisterAccounts(srv, id);
}

}  // namespace velmo::devstack
