// The sign-in component: decides whether the stored access token is good, and (with the loopback callback
// listener) signs the user in.
//
// Built once at start-up and kept for the whole process. `IsTokenValid` may be called from any thread; each call
// that has to ask the identity server builds a fresh validation client, so every such call makes one request.
// `mu_` guards the listener state (`webServerPort_`, `authState_`) and is never held while waiting for the network.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/config/config.h"
#include "base/context.h"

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

class Auth {
 public:
  Auth(std::shared_ptr<Token> token, config::OAuth2Proxy oauthCfg);
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  // True when the token store already holds a confirmed token, or when the identity server accepts the stored
  // token (which then becomes confirmed). A rejected token stays in the store.
  bool IsTokenValid();

 private:
  std::shared_ptr<Token> token_;
  const config::OAuth2Proxy oauthCfg_;

  std::mutex mu_;
  int webServerPort_ = 0;  // guarded by mu_; the callback listener's port, 0 until one is opened
  std::string authState_;  // guarded by mu_; the state value the callback awaits
  base::Context ctx_;      // the shell context, set once before the listener can exist
};

}  // namespace velmo::auth
