#include "app/dashboard/dashboard.h"

#include "app/config/config.h"

namespace velmo::dashboard {

const base::Error& ErrTokenEmpty() {
  static const base::Error err = base::Error::New("token is empty");
  return err;
}

base::Result<std::unique_ptr<Dashboard>> Dashboard::New(std::string server,
                                                        std::string webLink,
                                                        std::shared_ptr<Token> token) {
  auto client = apiclients::dashboardapi::NewClientWithResponses(std::move(server));
  if (!client)
    return base::Fail(base::Error::Wrap(client.error(), "dashboard client"));
  return std::unique_ptr<Dashboard>(new Dashboard(std::move(token), std::move(webLink), std::move(*client)));
}

Dashboard::Dashboard(std::shared_ptr<Token> token,
                     std::string webLink,
                     std::shared_ptr<apiclients::dashboardapi::ClientWithResponses> client)
    : token_(std::move(token)), webLink_(std::move(webLink)), client_(std::move(client)) {}

void Dashboard::SetContext(base::Context ctx) {
  std::lock_guard lock(mu_);
  ctx_ = std::move(ctx);
}

base::Context Dashboard::GetContext() const {
  std::lock_guard lock(mu_);
  return ctx_;
}

base::Result<responses::Earnings> Dashboard::Earnings() {
  const std::string token = token_->GetToken();
  if (token.empty())
    return base::Fail(ErrTokenEmpty());
  const apiclients::RequestEditorFn editors[] = {apiclients::BearerAndUserAgent(token, config::UserAgent())};
  auto res = TRY(client_->GetEarningsWithResponse(GetContext(), editors));
  if (res.JSONDefault)
    return *res.JSONDefault;
  return base::Fail(res.Body);
}

}  // namespace velmo::dashboard
