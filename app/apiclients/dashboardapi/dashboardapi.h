// Client of the dashboard API: earnings, per-connection details and daily statistics of the signed-in user.
//
// `Client` sends the raw operations; `ClientWithResponses` adds one "...WithResponse" method per operation that
// also parses the answer into the operation's response record. Safe for concurrent use.
#pragma once

#include <memory>
#include <optional>

#include "app/apiclients/client_base.h"
#include "app/apiclients/dashboardapi_responses/dashboardapi_responses.h"

namespace velmo::apiclients::dashboardapi {

namespace responses = dashboardapi_responses;

// The raw operations, implemented both by the sending `Client` and by the `ClientWithResponses`
// wrapper, so the wrapper can stand over any implementation, a test double included.
class ClientInterface {
 public:
  virtual ~ClientInterface() = default;
  // Default arguments come from the static type of the call, not the override that runs, so the
  // overrides repeat `= {}` and must stay in step with it.
  virtual base::Result<base::http::Response> GetEarnings(const base::Context& ctx, Editors editors = {}) = 0;
  virtual base::Result<base::http::Response> GetEarningsDetails(const base::Context& ctx, Editors editors = {}) = 0;
  virtual base::Result<base::http::Response> GetEarningsStatistics(const base::Context& ctx, Editors editors = {}) = 0;
};

// Adds no state of its own; `Server`, the sender and the client-wide editors come from
// `ClientBase` and are set up by `NewClient`. One made directly has no sender until `InitClient`
// has run.
class Client : public ClientBase, public ClientInterface {
 public:
  base::Result<base::http::Response> GetEarnings(const base::Context& ctx, Editors editors = {}) override;
  base::Result<base::http::Response> GetEarningsDetails(const base::Context& ctx, Editors editors = {}) override;
  base::Result<base::http::Response> GetEarningsStatistics(const base::Context& ctx, Editors editors = {}) override;
};

// Fails when an option fails; a malformed `server` isn't noticed until a request is built from it.
[[nodiscard]] base::Result<std::shared_ptr<Client>> NewClient(std::string server,
                                                              std::span<const ClientOption> opts = {});

// These expect `server` to end with `/`; otherwise its last path segment is lost when the
// operation path is resolved.
[[nodiscard]] base::Result<base::http::Request> NewGetEarningsRequest(const std::string& server);
[[nodiscard]] base::Result<base::http::Request> NewGetEarningsDetailsRequest(const std::string& server);
[[nodiscard]] base::Result<base::http::Request> NewGetEarningsStatisticsRequest(const std::string& server);

// 404: no data exists for the user. Any other JSON answer is the operation's record.
struct GetEarningsResponse : ResponseBase {
  // Filled on status 404 with a JSON content type. When the answer isn't JSON, both fields stay
  // empty and `Body` still holds the text.
  std::optional<responses::GenericError> JSON404;
  std::optional<responses::Earnings> JSONDefault;
};
struct GetEarningsDetailsResponse : ResponseBase {
  std::optional<responses::GenericError> JSON404;
  std::optional<responses::EarningsWithDetails> JSONDefault;
};
struct GetEarningsStatisticsResponse : ResponseBase {
  std::optional<responses::GenericError> JSON404;
  std::optional<responses::EarningStats> JSONDefault;
};

[[nodiscard]] base::Result<GetEarningsResponse> ParseGetEarningsResponse(base::http::Response res);
[[nodiscard]] base::Result<GetEarningsDetailsResponse> ParseGetEarningsDetailsResponse(base::http::Response res);
[[nodiscard]] base::Result<GetEarningsStatisticsResponse> ParseGetEarningsStatisticsResponse(base::http::Response res);

class ClientWithResponses : public ClientInterface {
 public:
  // `client` must not be null, since the forwarding methods below call through it unchecked.
  explicit ClientWithResponses(std::shared_ptr<ClientInterface> client) : ClientInterface_(std::move(client)) {}

  // Succeeds for error statuses too: a caller must look at `StatusCode()` as well as at which
  // field is set, since a 401 with a JSON body lands in `JSONDefault`.
  base::Result<GetEarningsResponse> GetEarningsWithResponse(const base::Context& ctx, Editors editors = {});
  base::Result<GetEarningsDetailsResponse> GetEarningsDetailsWithResponse(const base::Context& ctx,
                                                                          Editors editors = {});
  base::Result<GetEarningsStatisticsResponse> GetEarningsStatisticsWithResponse(const base::Context& ctx,
                                                                                Editors editors = {});

  base::Result<base::http::Response> GetEarnings(const base::Context& ctx, Editors editors = {}) override {
    return ClientInterface_->GetEarnings(ctx, editors);
  }
  base::Result<base::http::Response> GetEarningsDetails(const base::Context& ctx, Editors editors = {}) override {
    return ClientInterface_->GetEarningsDetails(ctx, editors);
  }
  base::Result<base::http::Response> GetEarningsStatistics(const base::Context& ctx, Editors editors = {}) override {
    return ClientInterface_->GetEarningsStatistics(ctx, editors);
  }

  // Shared ownership keeps the wrapped client alive as long as this wrapper.
  std::shared_ptr<ClientInterface> ClientInterface_;
};

[[nodiscard]] base::Result<std::shared_ptr<ClientWithResponses>> NewClientWithResponses(
    std::string server,
    std::span<const ClientOption> opts = {});

}  // namespace velmo::apiclients::dashboardapi
