// The earnings component: the signed-in user's earnings summary and the address of the web dashboard.
//
// Built once at start-up; lives for the whole process. `Earnings` may run on several threads at once: it shares
// only the read-only client, the token source and the context, which the start-up hook sets once (`mu_` guards
// it). Every call makes exactly one request and keeps nothing.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/apiclients/dashboardapi/dashboardapi.h"
#include "base/context.h"

namespace velmo::dashboard {

namespace responses = apiclients::dashboardapi_responses;

// What this component needs from the token store.
class Token {
 public:
  virtual ~Token() = default;
  virtual std::string GetToken() const = 0;
};

template <typename Store>
class TokenOf final : public Token {
 public:
  explicit TokenOf(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  std::string GetToken() const override { return store_->GetToken(); }

 private:
  std::shared_ptr<Store> store_;
};

// "token is empty": the same error value on every call.
const base::Error& ErrTokenEmpty();

class Dashboard {
 public:
  // Fails with "dashboard client: ..." when the client cannot be made.
  [[nodiscard]] static base::Result<std::unique_ptr<Dashboard>> New(std::string server,
                                                                    std::string webLink,
                                                                    std::shared_ptr<Token> token);

  void SetContext(base::Context ctx);
  base::Context GetContext() const;

  // Today's and this epoch's earnings. A 404 or a non-JSON answer gives an error whose text is the body.
  [[nodiscard]] base::Result<responses::Earnings> Earnings();
  // The web dashboard's address; makes no request and never fails.
  std::string DashboardLink() const { return webLink_; }

 private:
  Dashboard(std::shared_ptr<Token> token,
            std::string webLink,
            std::shared_ptr<apiclients::dashboardapi::ClientWithResponses> client);

  const std::shared_ptr<Token> token_;
  const std::string webLink_;
  mutable std::mutex mu_;
  base::Context ctx_;  // guarded by mu_
  const std::shared_ptr<apiclients::dashboardapi::ClientWithResponses> client_;
};

}  // namespace velmo::dashboard
