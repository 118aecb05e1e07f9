// The sign-in component: decides whether the stored access token is good, and runs the receiving end of the
// authorisation-code sign-in: a loopback listener with one route, "/callback", that checks the state, exchanges the
// code for an access token, stores it, has the node run with the new token, and sends the window back to the start
// page. A failed callback answers with a page that shows the failure and then returns to
// the start page as well, so the user can begin again.
//
// Built once at start-up and kept for the whole process; every method may be called from any thread. `IsTokenValid`
// builds a fresh validation client for each call that has to ask the identity server. `mu_` guards `server_`,
// `webServerPort_`, `authState_` and `ctx_`, and is never held while waiting for the network or while the listener
// shuts down. A callback takes the awaited state under `mu_` before it exchanges the code, so that concurrent
// callbacks with one state make one exchange; a failed attempt puts the state back for the next try. The listener
// closes 3 seconds after the first successful callback; `StartLocalServer` then opens a new one on a new port.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/config/config.h"
#include "base/context.h"
#include "base/error.h"
#include "base/httpserver/server.h"
#include "base/json.h"
#include "base/mutex.h"

namespace velmo::auth {

// What the sign-in component needs from the token store.
class Token {
 public:
  virtual ~Token() = default;
  virtual std::string GetToken() const = 0;
  virtual void SetAndStoreToken(const std::string& token) = 0;
  virtual void SetAuthenticated() = 0;
  virtual bool IsAuthenticated() const = 0;
};

// Presents any store with those four operations (the token store) as a `Token`.
template <typename Store>
class TokenOf final : public Token {
 public:
  explicit TokenOf(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  std::string GetToken() const override { return store_->GetToken(); }
  void SetAndStoreToken(const std::string& token) override { store_->SetAndStoreToken(token); }
  void SetAuthenticated() override { store_->SetAuthenticated(); }
  bool IsAuthenticated() const override { return store_->IsAuthenticated(); }

 private:
  std::shared_ptr<Store> store_;
};

// What the sign-in component needs from the node controller: after a sign-in the node must run with the newly
// stored token. One that does not run is started, as at a start with a valid token, so that the start page finds it
// running; one that runs with another token (an earlier user's) is restarted, or its work would be credited to that
// user. True when the node runs afterwards.
class Node {
 public:
  virtual ~Node() = default;
  virtual bool RunWithStoredToken() = 0;
};

// Presents the node controller as a `Node`.
template <typename Controller>
class NodeOf final : public Node {
 public:
  explicit NodeOf(std::shared_ptr<Controller> controller) : controller_(std::move(controller)) {}
  bool RunWithStoredToken() override { return controller_->RunWithStoredToken(); }

 private:
  std::shared_ptr<Controller> controller_;
};

// The token endpoint's answer. Unknown members are ignored; missing ones stay empty or zero.
struct KeycloakTokenResponse {
  std::string AccessToken;
  std::int64_t ExpiresIn = 0;
  std::string RefreshToken;
  std::int64_t RefreshExpiresIn = 0;
  std::string TokenType;
  std::int64_t NotBeforePolicy = 0;
  std::string SessionState;
  std::string Scope;
};
base::Status FromJson(const base::Json& j, KeycloakTokenResponse& out);

inline constexpr char kClientID[] = "desktop-app";
inline constexpr char kTokenPath[] = "/realms/velmo-prod/protocol/openid-connect/token";

// Runs a script in the main window (the shell's WindowExecJS).
using ExecJSFunc = std::function<void(const base::Context& ctx, const std::string& script)>;

// Where the component reaches out of the process. The defaults are this build's settings and the shell's runtime.
struct Settings {
  std::string identityURL;  // identity server base URL, no trailing slash
  std::string clientSecret;
  std::string startURL;  // the page the window returns to after sign-in
  ExecJSFunc execJS;
  // How long a successful callback waits for the node's start before it sends the window back anyway. The start
  // normally takes a moment; the library's calls have no time-out of their own.
  std::chrono::milliseconds nodeStartWait = std::chrono::seconds(5);
};
Settings DefaultSettings();

class Auth {
 public:
  // `node` may be null (no node to keep in step with the signed-in user).
  Auth(std::shared_ptr<Token> token,
       config::OAuth2Proxy oauthCfg,
       Settings settings = DefaultSettings(),
       std::shared_ptr<Node> node = nullptr);
  // Closes the listener and waits for the component's own tasks.
  ~Auth();
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  // Keeps the shell context; unless the stored token is valid, opens the callback listener.
  void StartAuthentication(const base::Context& ctx);
  // True when the token store already holds a confirmed token, or when the identity server accepts the stored
  // token (which then becomes confirmed). A rejected token stays in the store.
  bool IsTokenValid();
  // Opens the callback listener on a system-chosen port of both 127.0.0.1 and ::1, unless one is running.
  void StartLocalServer();
  // "http://localhost:<port>/callback" for the current listener (port 0 before the first one).
  std::string GetRedirectURL();
  // A fresh state of 32 lower-case hex characters; only callbacks carrying the latest one are accepted, and only one
  // of them completes a sign-in.
  std::string NewAuthState();

  // The answer to one callback request (the route handler of "/callback").
  void handleCallback(const base::httpserver::Request& req, base::httpserver::Response& res);
  // Fails, as a failed exchange does, when the access token holds a control character: it is sent in a header of
  // every later request, where a line break would add headers of its own.
  [[nodiscard]] base::Result<KeycloakTokenResponse> exchangeCodeForToken(const std::string& code);

 private:
  // Takes the awaited state if `state` is it, so that no other callback can use it; false otherwise.
  bool spendState(const std::string& state, std::uint64_t& serial);
  // Puts a spent state back after a failed attempt, unless a newer link has replaced it meanwhile.
  void restoreState(const std::string& state, std::uint64_t serial);

  // Has the node run with the newly stored token; waits for that at most `nodeStartWait`.
  void startNode();

  void serve(std::shared_ptr<base::httpserver::Server> server);
  void delayedShutdown(std::weak_ptr<base::httpserver::Server> server);

  std::shared_ptr<Token> token_;
  const config::OAuth2Proxy oauthCfg_;
  const Settings settings_;
  const std::shared_ptr<Node> node_;

  base::Mutex mu_;
  int webServerPort_ GUARDED_BY(mu_) = 0;  // the callback listener's port, 0 until one is opened
  base::Context ctx_ GUARDED_BY(mu_);      // the shell context, set by StartAuthentication
  std::shared_ptr<base::httpserver::Server> server_ GUARDED_BY(mu_);  // the running listener, or none
  bool closing_ GUARDED_BY(mu_) = false;               // `server_` took its sign-in and shuts down after the delay
  std::string authState_ GUARDED_BY(mu_);              // the state value the callback awaits
  std::uint64_t authStateSerial_ GUARDED_BY(mu_) = 0;  // counts the states NewAuthState made

  // The component's own tasks (the delayed shutdowns), so the destructor can end and await them.
  base::CondVar tasks_cv_;
  int tasks_ GUARDED_BY(mu_) = 0;
  base::Context stop_;
  std::function<void()> cancelStop_;
};

}  // namespace velmo::auth
