#include "app/auth/auth.h"

#include <thread>

#include "app/oauth2proxy/oauth2proxy.h"
#include "base/crypto.h"
#include "base/http/http.h"
#include "base/http/url.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/task.h"
#include "shell/assetserver/assetserver.h"
#include "shell/runtime/runtime.h"
#include "velmo/build_settings.h"

namespace velmo::auth {
namespace {

using namespace std::chrono_literals;

constexpr auto kListenerTimeout = 20s;
constexpr auto kExchangeTimeout = 20s;
constexpr auto kShutdownDelay = 3s;
// How long a failed callback's page shows its text before it returns to the start page.
constexpr int kFailurePageDelayMs = 3000;

// The script that sends the window back to the application's start page.
std::string ReturnScript(const std::string& start_url) {
  return "location.replace('" + start_url + "');";
}

// A page with a text that returns to the start page after `delay_ms`, with a link for the impatient. The window
// shows the callback address at this point; without the way back the user would be left there with nothing to
// click, and could only end the program.
void AnswerPage(base::httpserver::Response& res,
                int status,
                const std::string& text,
                const std::string& link,
                const std::string& start_url,
                int delay_ms) {
  res.status = status;
  res.header.emplace("Content-Type", "text/html; charset=utf-8");
  res.body = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>" + base::HtmlEscape(text) +
             "</title></head>\n<body>\n<p>" + base::HtmlEscape(text) + "</p>\n<p><a href=\"" +
             base::HtmlEscape(start_url) + "\">" + base::HtmlEscape(link) +
             "</a></p>\n<script>setTimeout(function () { " + ReturnScript(start_url) + " }, " +
             std::to_string(delay_ms) + ");</script>\n</body>\n</html>\n";
}

// A failed callback's answer: its status and text, shown for a moment.
void AnswerFailure(base::httpserver::Response& res, int status, const std::string& text, const std::string& start_url) {
  AnswerPage(res, status, text, "Back to sign-in", start_url, kFailurePageDelayMs);
}

bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f)
      return true;
  }
  return false;
}

}  // namespace

base::Status FromJson(const base::Json& j, KeycloakTokenResponse& out) {
  TRY(base::JsonField(j, "access_token", out.AccessToken));
  TRY(base::JsonField(j, "expires_in", out.ExpiresIn));
  TRY(base::JsonField(j, "refresh_token", out.RefreshToken));
  TRY(base::JsonField(j, "refresh_expires_in", out.RefreshExpiresIn));
  TRY(base::JsonField(j, "token_type", out.TokenType));
  TRY(base::JsonField(j, "not-before-policy", out.NotBeforePolicy));
  TRY(base::JsonField(j, "session_state", out.SessionState));
  TRY(base::JsonField(j, "scope", out.Scope));
  return base::Ok();
}

Settings DefaultSettings() {
  return Settings{
      .identityURL = build::kIdentityUrl,
      .clientSecret = build::kClientSecret,
      .startURL = frelo::assetserver::StartURL(),
      .execJS = frelo::runtime::WindowExecJS,
  };
}

Auth::Auth(std::shared_ptr<Token> token, config::OAuth2Proxy oauthCfg, Settings settings, std::shared_ptr<Node> node)
    : token_(std::move(token)), oauthCfg_(std::move(oauthCfg)), settings_(std::move(settings)), node_(std::move(node)) {
  std::tie(stop_, cancelStop_) = base::Context::Background().WithCancel();
}

Auth::~Auth() {
  // Ends the delays of pending shutdowns, closes the listener (which lets a callback in progress finish), and then
  // waits for the component's own tasks, including one such a callback may have started.
  cancelStop_();
  std::shared_ptr<base::httpserver::Server> server;
  {
    base::MutexLock lock(mu_);
    server = std::move(server_);
  }
  if (server)
    (void)server->Shutdown(base::Context::Background());  // best-effort
  base::MutexLock lock(mu_);
  tasks_cv_.Wait(mu_, [&]() REQUIRES(mu_) { return tasks_ == 0; });
}

void Auth::StartAuthentication(const base::Context& ctx) {
  {
    base::MutexLock lock(mu_);
    ctx_ = ctx;
  }
  if (!IsTokenValid())
    StartLocalServer();
}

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

void Auth::StartLocalServer() {
  base::MutexLock lock(mu_);
  // A listener that has taken its sign-in closes in a moment: a sign-in after it (a logout right after signing in)
  // needs a listener of its own, or its link would lead to a closed port.
  if (server_ && !closing_)
    return;
  // Binding a loopback port does not wait for the network, so the lock may stay held: two concurrent calls must
  // not open two listeners.
  auto listened = base::httpserver::Server::ListenLoopback(
      0, base::httpserver::Options{kListenerTimeout, kListenerTimeout, kListenerTimeout});
  if (!listened) {
    lock.Unlock();
    base::log::Error().Err(listened.error()).Msg("bind to a dynamic port");
    return;
  }
  std::shared_ptr<base::httpserver::Server> server = std::move(*listened);
  server->Route("/callback", [this](const base::httpserver::Request& req, base::httpserver::Response& res) {
    handleCallback(req, res);
  });
  webServerPort_ = server->port();
  server_ = server;
  closing_ = false;
  lock.Unlock();
  serve(std::move(server));
}

void Auth::serve(std::shared_ptr<base::httpserver::Server> server) {
  // The task keeps only the server, which the component outlives or closes before it goes.
  base::Spawn([server = std::move(server)] {
    base::Status st = server->Serve();
    if (!st && !st.error().Is(base::httpserver::ErrServerClosed()))
      base::log::Error().Err(st.error()).Msg("serve");
  });
}

std::string Auth::GetRedirectURL() {
  base::MutexLock lock(mu_);
  return "http://localhost:" + std::to_string(webServerPort_) + "/callback";
}

std::string Auth::NewAuthState() {
  auto bytes = base::RandomBytes(16);
  std::string state;
  if (bytes) {
    state = base::HexEncode(*bytes);
  } else {
    // No state is better than a guessable one: an empty state matches no callback.
    base::log::Error().Err(bytes.error()).Msg("generate auth state");
  }
  base::MutexLock lock(mu_);
  authState_ = state;
  ++authStateSerial_;
  return state;
}

bool Auth::spendState(const std::string& state, std::uint64_t& serial) {
  base::MutexLock lock(mu_);
  if (state.empty() || state != authState_)
    return false;
  authState_.clear();
  serial = authStateSerial_;
  return true;
}

void Auth::restoreState(const std::string& state, std::uint64_t serial) {
  base::MutexLock lock(mu_);
  if (authStateSerial_ == serial)
    authState_ = state;
}

void Auth::handleCallback(const base::httpserver::Request& req, base::httpserver::Response& res) {
  const std::string code = req.QueryValue("code");
  const std::string state = req.QueryValue("state");
  const std::string error = req.QueryValue("error");

  // The state is checked and spent in one step: of several callbacks carrying it, only one goes on to the exchange.
  std::uint64_t serial = 0;
  if (!spendState(state, serial)) {
    AnswerFailure(res, 400, "Invalid state", settings_.startURL);
    base::log::Error().Msg("invalid state received");
    return;
  }

  base::Result<KeycloakTokenResponse> answer;
  if (!error.empty()) {
    // The identity server sends "error" instead of a code when the user denied consent or the request was refused:
    // there is nothing to exchange, so the client secret is not sent.
    answer = base::Fail(base::Error::New("authorization failed: error=" + error));
  } else if (code.empty()) {
    answer = base::Fail(base::Error::New("authorization failed: no code in callback"));
  } else {
    answer = exchangeCodeForToken(code);
  }
  if (!answer) {
    // The attempt failed, so the state still stands for the next one.
    restoreState(state, serial);
    AnswerFailure(res, 500, "Exchange code for token", settings_.startURL);
    base::log::Error().Err(answer.error()).Msg("exchange code for token");
    return;
  }

  std::weak_ptr<base::httpserver::Server> server;
  base::Context ctx;
  {
    base::MutexLock lock(mu_);
    ctx = ctx_;
    server = server_;
    closing_ = true;
  }

  token_->SetAndStoreToken(answer->AccessToken);
  token_->SetAuthenticated();

  delayedShutdown(std::move(server));

  base::log::Debug().Msg("sign-in: token stored");
  startNode();

  // Without a shell there is no window to send back.
  if (!ctx.IsBackground()) {
    base::log::Debug().Msg("sign-in: sending the window back to the start page");
    settings_.execJS(ctx, ReturnScript(settings_.startURL));
  }
  // The script above runs in whichever document the window holds when it arrives, which may be the identity
  // server's page that this answer is about to replace; a navigation started there can be dropped when this answer
  // takes its place, and the window would stay on it. So the answer also goes back to the start page by itself.
  AnswerPage(res, 200, "Signed in", "Continue", settings_.startURL, 0);
}

void Auth::startNode() {
  if (!node_)
    return;
  // The start page asks at once whether the node runs, and a node that is not running yet reads to it as a lost
  // connection, which it then tries to restore for the next 40 seconds. So the window goes back only once the
  // node has started (or the start has failed). The start runs on a task of its own, as at a start with a valid
  // token, so that a library call that hangs holds the callback's answer only for `nodeStartWait`. The task keeps
  // what it uses, so it may outlive the component.
  struct Started {
    base::Mutex mu;
    base::CondVar cv;
    bool done GUARDED_BY(mu) = false;
  };
  auto started = std::make_shared<Started>();
  base::log::Debug().Msg("sign-in: starting the node");
  base::Spawn([node = node_, started] {
    const bool running = node->RunWithStoredToken();
    base::log::Debug().Bool("running", running).Msg("sign-in: node start finished");
    base::MutexLock lock(started->mu);
    started->done = true;
    started->cv.NotifyAll();
  });
  base::MutexLock lock(started->mu);
  if (!started->cv.WaitFor(started->mu, settings_.nodeStartWait, [&]() REQUIRES(started->mu) { return started->done; }))
    base::log::Warn().Msg("sign-in: the node has not started yet, going on without it");
}

void Auth::delayedShutdown(std::weak_ptr<base::httpserver::Server> weak) {
  {
    base::MutexLock lock(mu_);
    ++tasks_;
  }
  base::Spawn([this, weak = std::move(weak)] {
    stop_.WaitFor(kShutdownDelay);
    base::Context ctx;
    std::shared_ptr<base::httpserver::Server> server = weak.lock();
    {
      base::MutexLock lock(mu_);
      ctx = ctx_;
    }
    if (server) {
      if (auto st = server->Shutdown(ctx); !st)
        base::log::Error().Err(st.error()).Msg("shutdown server");
      base::MutexLock lock(mu_);
      if (server_ == server) {
        server_.reset();
        closing_ = false;
      }
    }
    base::MutexLock lock(mu_);
    --tasks_;
    tasks_cv_.NotifyAll();
  });
}

base::Result<KeycloakTokenResponse> Auth::exchangeCodeForToken(const std::string& code) {
  base::Context ctx;
  {
    base::MutexLock lock(mu_);
    ctx = ctx_;
  }
  base::http::Values form;
  form.Set("grant_type", "authorization_code");
  form.Set("client_id", kClientID);
  form.Set("client_secret", settings_.clientSecret);
  form.Set("code", code);
  form.Set("redirect_uri", GetRedirectURL());

  base::http::Request req;
  req.method = "POST";
  req.url = settings_.identityURL + kTokenPath;
  if (auto parsed = base::http::ParseUrl(req.url); !parsed || !parsed->IsAbsolute()) {
    return base::Fail(base::Error::Wrap(parsed ? base::Error::New("unsupported protocol scheme \"\"") : parsed.error(),
                                        "create token request"));
  }
  req.body = form.Encode();
  req.header.Set("Content-Type", "application/x-www-form-urlencoded");
  req.header.Set("User-Agent", config::UserAgent());

  base::http::Client client(base::http::Client::Options{.timeout = kExchangeTimeout});
  auto res = client.Do(ctx, req);
  if (!res && res.error().Is(base::http::ErrBodyRead())) {
    // The answer came but its body broke off: for a success that is the token's decoding failing, otherwise the
    // reading of the body that is only drained.
    bool ok = base::http::BodyReadStatusCode(res.error()) == 200;
    return base::Fail(base::Error::Wrap(res.error(), ok ? "decode token response" : "read token response"));
  }
  if (!res)
    return base::Fail(base::Error::Wrap(res.error(), "exchange code"));

  // The client has read the whole body by now, so nothing is left to read or close.
  if (res->status_code != 200)
    return base::Fail(base::Error::New("token endpoint returned status=" + std::to_string(res->status_code)));
  KeycloakTokenResponse out;
  if (auto st = base::JsonUnmarshal(res->body, out); !st)
    return base::Fail(base::Error::Wrap(st.error(), "decode token response"));
  if (HasControlCharacter(out.AccessToken)) {
    return base::Fail(base::Error::Wrap(base::Error::New("access token holds a control character"), "exchange code"));
  }
  return out;
}

}  // namespace velmo::auth
