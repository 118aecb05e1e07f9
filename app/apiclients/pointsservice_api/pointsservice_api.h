// Client of the points API: the daily reward's state, claiming a reward, and the task list.
//
// `Client` sends the raw operations; `ClientWithResponses` adds one "...WithResponse" method per operation that
// also parses the answer into the operation's response record. Safe for concurrent use.
#pragma once

#include <memory>
#include <optional>

#include "app/apiclients/client_base.h"
#include "app/apiclients/pointsservice_requests/pointsservice_requests.h"
#include "app/apiclients/pointsservice_responses/pointsservice_responses.h"

namespace velmo::apiclients::pointsservice_api {

namespace requests = pointsservice_requests;
namespace responses = pointsservice_responses;

// The raw operations as an abstract interface, returning each answer undecoded.
// `ClientWithResponses` both implements it and holds one, so it can wrap a `Client`, a test double
// or another wrapper. A new operation has to be added here and in both implementing classes.
class ClientInterface {
 public:
  // Virtual so that deleting an implementation through a pointer to this interface runs the right
  // destructor.
  virtual ~ClientInterface() = default;
  // Default arguments are taken from the static type of the call and are not inherited by
  // overrides, so `= {}` is repeated on each override; keep them equal, or the same call would
  // behave differently through the interface.
  virtual base::Result<base::http::Response> GetDailyRewardStatus(const base::Context& ctx, Editors editors = {}) = 0;
  // Sends a body that the caller has already encoded, under the content type the caller names;
  // nothing here checks that the two agree.
  virtual base::Result<base::http::Response> PostRewardsClaimWithBody(const base::Context& ctx,
                                                                      const std::string& content_type,
                                                                      std::string body,
                                                                      Editors editors = {}) = 0;
  // The same operation with a typed body, which is serialized and sent as application/json.
  virtual base::Result<base::http::Response> PostRewardsClaim(const base::Context& ctx,
                                                              const requests::ClaimRewardRequest& body,
                                                              Editors editors = {}) = 0;
  virtual base::Result<base::http::Response> GetTasks(const base::Context& ctx, Editors editors = {}) = 0;
};

// Declares no data of its own: the server address and the sending come from `ClientBase`, and the
// methods here only pair a request builder with `Send`.
class Client : public ClientBase, public ClientInterface {
 public:
  base::Result<base::http::Response> GetDailyRewardStatus(const base::Context& ctx, Editors editors = {}) override;
  base::Result<base::http::Response> PostRewardsClaimWithBody(const base::Context& ctx,
                                                              const std::string& content_type,
                                                              std::string body,
                                                              Editors editors = {}) override;
  base::Result<base::http::Response> PostRewardsClaim(const base::Context& ctx,
                                                      const requests::ClaimRewardRequest& body,
                                                      Editors editors = {}) override;
  base::Result<base::http::Response> GetTasks(const base::Context& ctx, Editors editors = {}) override;
};

// Returns either the client or the error, so the result must be checked before the pointer is
// used.
[[nodiscard]] base::Result<std::shared_ptr<Client>> NewClient(std::string server,
                                                              std::span<const ClientOption> opts = {});

// The builders are free functions that take the server address explicitly; they send nothing and
// need no client, which lets a request be inspected or sent by other means.
[[nodiscard]] base::Result<base::http::Request> NewGetDailyRewardStatusRequest(const std::string& server);
[[nodiscard]] base::Result<base::http::Request> NewPostRewardsClaimRequest(const std::string& server,
                                                                           const requests::ClaimRewardRequest& body);
[[nodiscard]] base::Result<base::http::Request> NewPostRewardsClaimRequestWithBody(const std::string& server,
                                                                                   const std::string& content_type,
                                                                                   std::string body);
[[nodiscard]] base::Result<base::http::Request> NewGetTasksRequest(const std::string& server);

// Holds one optional per status that has a record. Check that a member is set before reading it: a
// 401 answer, for example, is decoded into `JSON401` and leaves `JSON200` empty.
struct GetDailyRewardStatusResponse : ResponseBase {
  std::optional<responses::DailyRewardStatus> JSON200;
  std::optional<responses::GenericError> JSON401;
  std::optional<responses::GenericError> JSON500;
};
// 400 (reward not available), 401 and 500 come without a record.
struct PostRewardsClaimResponse : ResponseBase {
  // Decoded from a 200 answer only, so it stays empty when the claim is refused.
  std::optional<responses::ClaimRewardResponse> JSON200;
};
struct GetTasksResponse : ResponseBase {
  // Also tied to 200 alone; no error record is declared for this operation.
  std::optional<responses::TaskList> JSON200;
};

// The parsers take the response by value; a caller that no longer needs it should move it in. They
// work on any response of the matching operation, whoever sent it.
[[nodiscard]] base::Result<GetDailyRewardStatusResponse> ParseGetDailyRewardStatusResponse(base::http::Response res);
[[nodiscard]] base::Result<PostRewardsClaimResponse> ParsePostRewardsClaimResponse(base::http::Response res);
[[nodiscard]] base::Result<GetTasksResponse> ParseGetTasksResponse(base::http::Response res);

// Adds parsing on top of a wrapped raw client. The "...WithResponse" methods call the raw methods
// of this same object, which forward to the wrapped client, so overriding a raw method in a
// subclass also affects its parsed form.
class ClientWithResponses : public ClientInterface {
 public:
  // The client must not be null: it is stored unchecked, and the forwarding methods dereference
  // it.
  explicit ClientWithResponses(std::shared_ptr<ClientInterface> client) : ClientInterface_(std::move(client)) {}

  base::Result<GetDailyRewardStatusResponse> GetDailyRewardStatusWithResponse(const base::Context& ctx,
                                                                              Editors editors = {});
  // The name joins two suffixes: the raw-body form of the claim, with its answer parsed.
  base::Result<PostRewardsClaimResponse> PostRewardsClaimWithBodyWithResponse(const base::Context& ctx,
                                                                              const std::string& content_type,
                                                                              std::string body,
                                                                              Editors editors = {});
  base::Result<PostRewardsClaimResponse> PostRewardsClaimWithResponse(const base::Context& ctx,
                                                                      const requests::ClaimRewardRequest& body,
                                                                      Editors editors = {});
  base::Result<GetTasksResponse> GetTasksWithResponse(const base::Context& ctx, Editors editors = {});

  // The context and editors are handed on untouched; this layer adds no editors of its own.
  base::Result<base::http::Response> GetDailyRewardStatus(const base::Context& ctx, Editors editors = {}) override {
    return ClientInterface_->GetDailyRewardStatus(ctx, editors);
  }
  base::Result<base::http::Response> PostRewardsClaimWithBody(const base::Context& ctx,
                                                              const std::string& content_type,
                                                              std::string body,
                                                              Editors editors = {}) override {
    // Moved because the parameter is already a private copy that is not used again.
    return ClientInterface_->PostRewardsClaimWithBody(ctx, content_type, std::move(body), editors);
  }
  base::Result<base::http::Response> PostRewardsClaim(const base::Context& ctx,
                                                      const requests::ClaimRewardRequest& body,
                                                      Editors editors = {}) override {
    return ClientInterface_->PostRewardsClaim(ctx, body, editors);
  }
  base::Result<base::http::Response> GetTasks(const base::Context& ctx, Editors editors = {}) override {
    return ClientInterface_->GetTasks(ctx, editors);
  }

  // Shared ownership keeps the wrapped client alive as long as this object and lets other holders
  // use it too. The methods here only read the pointer; replacing it while another thread is
  // calling needs outside synchronization.
  std::shared_ptr<ClientInterface> ClientInterface_;
};

// Creates a `Client` and wraps it in one step. To wrap another implementation, use the constructor
// directly.
[[nodiscard]] base::Result<std::shared_ptr<ClientWithResponses>> NewClientWithResponses(
    std::string server,
    std::span<const ClientOption> opts = {});

}  // namespace velmo::apiclients::pointsservice_api
