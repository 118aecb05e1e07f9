// What the three signed-in account components (earnings, daily reward, referral link) have in common: the token
// source they read, the one "token is empty" error, and the frame that holds the token source, the request
// context and the API client, and that makes the per-call editor of every service call.
//
// A component is built once at start-up and lives for the whole process. Its calls may run on several threads at
// once: they share only the read-only client, the token source and the context, which the start-up hook sets once
// (`mu_` guards it). Every call makes exactly one request and keeps nothing.
#pragma once

#include <memory>
#include <string>

#include "app/apiclients/client_base.h"
#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"

namespace velmo::apiclients {

// What an account component needs from the token store.
class Token {
 public:
  virtual ~Token() = default;
  virtual std::string GetToken() const = 0;
};

// Presents any store with a `GetToken` operation (the token store) as a `Token`.
template <typename Store>
class TokenOf final : public Token {
 public:
  explicit TokenOf(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  std::string GetToken() const override { return store_->GetToken(); }

 private:
  std::shared_ptr<Store> store_;
};

// "token is empty": the same error value on every call, whichever component returns it.
const base::Error& ErrTokenEmpty();

// The frame of one account component over the API client `ClientWithResponses`.
template <typename ClientWithResponses>
class AccountComponent {
 public:
  void SetContext(base::Context ctx) {
    base::MutexLock lock(mu_);
    ctx_ = std::move(ctx);
  }
  base::Context GetContext() const {
    base::MutexLock lock(mu_);
    return ctx_;
  }

 protected:
  AccountComponent(std::shared_ptr<Token> token, std::shared_ptr<ClientWithResponses> client)
      : token_(std::move(token)), client_(std::move(client)) {}

  // The first steps of every service call: reads the token and fails with `ErrTokenEmpty` when it is empty, so
  // that nothing is sent; otherwise gives the editor that sets the bearer token and `user_agent`.
  [[nodiscard]] base::Result<RequestEditorFn> SignedInEditor(std::string user_agent) const {
    std::string token = token_->GetToken();
    if (token.empty())
      return base::Fail(ErrTokenEmpty());
    return BearerAndUserAgent(std::move(token), std::move(user_agent));
  }

  const std::shared_ptr<Token> token_;
  const std::shared_ptr<ClientWithResponses> client_;

 private:
  mutable base::Mutex mu_;
  base::Context ctx_ GUARDED_BY(mu_);
};

}  // namespace velmo::apiclients
