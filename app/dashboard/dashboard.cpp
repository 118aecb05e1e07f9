/*
 * Builds the earnings client and runs its one request, with the token and context handling coming
 * from the account component base.
 */
#include "app/dashboard/dashboard.h"

#include "app/config/config.h"

namespace velmo::dashboard {

base::Result<std::unique_ptr<Dashboard>> Dashboard::New(std::string server,
                                                        std::string webLink,
                                                        std::shared_ptr<Token> token) {
  auto client = apiclients::dashboardapi::NewClientWithResponses(std::move(server));
  if (!client)
    return base::Fail(base::Error::Wrap(client.error(), "dashboard client"));
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<Dashboard>(new Dashboard(std::move(token), std::move(webLink), std::move(*client)));
}

Dashboard::Dashboard(std::shared_ptr<Token> token,
                     std::string webLink,
                     std::shared_ptr<apiclients::dashboardapi::ClientWithResponses> client)
    : AccountComponent(std::move(token), std::move(client)), webLink_(std::move(webLink)) {}

// Without a token, TRY returns the editor's error before any request is sent.
base::Result<responses::Earnings> Dashboard::Earnings() {
  auto editor = TRY(SignedInEditor(config::UserAgent()));
  const apiclients::RequestEditorFn editors[] = {std::move(editor)};
  auto res = TRY(client_->GetEarningsWithResponse(GetContext(), editors));
  // The parsed record decides, not the status: a 401 with a JSON object still returns a record,
  // with zeros for absent fields.
  if (res.JSONDefault)
    return *res.JSONDefault;
  return base::Fail(res.Body);
}

}  // namespace velmo::dashboard
