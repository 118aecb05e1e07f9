// The earnings component: the signed-in user's earnings summary and the address of the web dashboard.
//
// Built once at start-up; lives for the whole process. `Earnings` may run on several threads at once; what it
// shares with other calls is described with `apiclients::AccountComponent`.
#pragma once

#include <memory>
#include <string>

#include "app/apiclients/account_component.h"
#include "app/apiclients/dashboardapi/dashboardapi.h"

namespace velmo::dashboard {

namespace responses = apiclients::dashboardapi_responses;

// The token source, its adapter and the "token is empty" error are those of every account component.
using apiclients::ErrTokenEmpty;
using apiclients::Token;
using apiclients::TokenOf;

class Dashboard : public apiclients::AccountComponent<apiclients::dashboardapi::ClientWithResponses> {
 public:
  // Fails with "dashboard client: ..." when the client cannot be made.
  [[nodiscard]] static base::Result<std::unique_ptr<Dashboard>> New(std::string server,
                                                                    std::string webLink,
                                                                    std::shared_ptr<Token> token);

  // Today's and this epoch's earnings. A 404 or a non-JSON answer gives an error whose text is the body.
  [[nodiscard]] base::Result<responses::Earnings> Earnings();
  // The web dashboard's address; makes no request and never fails.
  std::string DashboardLink() const { return webLink_; }

 private:
  Dashboard(std::shared_ptr<Token> token,
            std::string webLink,
            std::shared_ptr<apiclients::dashboardapi::ClientWithResponses> client);

  const std::string webLink_;
};

}  // namespace velmo::dashboard
