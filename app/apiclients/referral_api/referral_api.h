// Client of the referral API: the user's referral data, account creation, referral code validation and the list
// of referred users.
//
// `Client` sends the raw operations; `ClientWithResponses` adds one "...WithResponse" method per operation that
// also parses the answer into the operation's response record. Safe for concurrent use.
#pragma once

#include <memory>
#include <optional>

#include "app/apiclients/client_base.h"
#include "app/apiclients/referralservice_requests/referralservice_requests.h"
#include "app/apiclients/referralservice_responses/referralservice_responses.h"

namespace velmo::apiclients::referralservice {

namespace requests = referralservice_requests;
namespace responses = referralservice_responses;

// `UserId` is a plain string and not an optional, so the type cannot show that it was left out: a
// default-constructed `GetReferralsParams` carries an empty id. Fill it before passing the struct
// on.
struct GetReferralsParams {
  std::string UserId;  // query "user_id", required
};

// The seam between sending and parsing: these methods hand back the HTTP response undecoded, and
// `ClientWithResponses` accepts any implementation, so a test can put a fake in place of `Client`.
// The operations are pure virtual, so one added here must also be overridden in both `Client` and
// `ClientWithResponses`, or those classes become abstract and can no longer be constructed.
class ClientInterface {
 public:
  // Virtual so that an implementation can be deleted through a `ClientInterface` pointer; without
  // it such a delete would be undefined behaviour.
  virtual ~ClientInterface() = default;
  // C++ picks a default argument by the static type of the object, not by the override that runs.
  // That is why `editors = {}` is repeated in the overrides; the defaults must stay equal, or the
  // same call would act differently through the interface and through the class.
  virtual base::Result<base::http::Response> GetPublicAccountReferralInfo(const base::Context& ctx,
                                                                          Editors editors = {}) = 0;
  // Takes a body that is already encoded, so the caller must name the `content_type` that matches
  // it; `PostAccountCreate` takes the typed record instead. `body` is passed by value, so a caller
  // that is done with it can move it in.
  virtual base::Result<base::http::Response> PostAccountCreateWithBody(const base::Context& ctx,
                                                                       const std::string& content_type,
                                                                       std::string body,
                                                                       Editors editors = {}) = 0;
  virtual base::Result<base::http::Response> PostAccountCreate(const base::Context& ctx,
                                                               const requests::RegisterRequest& body,
                                                               Editors editors = {}) = 0;
  virtual base::Result<base::http::Response> GetPublicAccountValidateReferralCode(const base::Context& ctx,
                                                                                  const std::string& referral_code,
                                                                                  Editors editors = {}) = 0;
  virtual base::Result<base::http::Response> GetReferrals(const base::Context& ctx,
                                                          const GetReferralsParams& params,
                                                          Editors editors = {}) = 0;
};

// Deriving publicly from `ClientInterface` is what lets the `shared_ptr<Client>` from `NewClient`
// convert to the `shared_ptr<ClientInterface>` that `ClientWithResponses` takes.
class Client : public ClientBase, public ClientInterface {
 public:
  base::Result<base::http::Response> GetPublicAccountReferralInfo(const base::Context& ctx,
                                                                  Editors editors = {}) override;
  base::Result<base::http::Response> PostAccountCreateWithBody(const base::Context& ctx,
                                                               const std::string& content_type,
                                                               std::string body,
                                                               Editors editors = {}) override;
  base::Result<base::http::Response> PostAccountCreate(const base::Context& ctx,
                                                       const requests::RegisterRequest& body,
                                                       Editors editors = {}) override;
  base::Result<base::http::Response> GetPublicAccountValidateReferralCode(const base::Context& ctx,
                                                                          const std::string& referral_code,
                                                                          Editors editors = {}) override;
  base::Result<base::http::Response> GetReferrals(const base::Context& ctx,
                                                  const GetReferralsParams& params,
                                                  Editors editors = {}) override;
};

// `opts` is a view that owns nothing, so the array behind it must stay alive during the call;
// leaving it out passes an empty span. On failure the result holds an error and no client, so test
// it before dereferencing.
[[nodiscard]] base::Result<std::shared_ptr<Client>> NewClient(std::string server,
                                                              std::span<const ClientOption> opts = {});

// The request builders take neither a context nor editors, so they return a request without the
// changes that the editors of a client call would make.
[[nodiscard]] base::Result<base::http::Request> NewGetPublicAccountReferralInfoRequest(const std::string& server);
[[nodiscard]] base::Result<base::http::Request> NewPostAccountCreateRequest(const std::string& server,
                                                                            const requests::RegisterRequest& body);
[[nodiscard]] base::Result<base::http::Request> NewPostAccountCreateRequestWithBody(const std::string& server,
                                                                                    const std::string& content_type,
                                                                                    std::string body);
[[nodiscard]] base::Result<base::http::Request> NewGetPublicAccountValidateReferralCodeRequest(
    const std::string& server,
    const std::string& referral_code);
[[nodiscard]] base::Result<base::http::Request> NewGetReferralsRequest(const std::string& server,
                                                                       const GetReferralsParams& params);

struct GetPublicAccountReferralInfoResponse : ResponseBase {
  // A 401 has its own place in the record, so a result that holds a value does not by itself mean
  // the request was granted. Check this field before relying on the data.
  std::optional<responses::GenericError> JSON401;
  // Absent and zero differ: an empty optional means there is no decoded record, while a present
  // `ReferralInfo` with `Referrals` 0 is a record that counts no referrals.
  std::optional<responses::ReferralInfo> JSONDefault;
};
// Success is 200, without a record.
struct PostAccountCreateResponse : ResponseBase {
  // Reading the message takes two checks, since `GenericError::Msg` is an optional too: first that
  // `JSON401` is set, then that its `Msg` is.
  std::optional<responses::GenericError> JSON401;
};
// 404: no user has this code; any other answer means the code exists.
struct GetPublicAccountValidateReferralCodeResponse : ResponseBase {
  std::optional<responses::GenericError> JSON404;
};
struct GetReferralsResponse : ResponseBase {
  std::optional<responses::GenericError> JSON401;
  // A present record with an empty `Referrals` vector is a list without entries; an empty optional
  // means there is no list at all. Code that treats both alike would show a failed request as "no
  // referrals".
  std::optional<responses::GetReferrals> JSONDefault;
};

// The parsers take the finished response by value and need no client or context, so a test can
// feed them a hand-built response. A caller that no longer needs its response can move it in.
[[nodiscard]] base::Result<GetPublicAccountReferralInfoResponse> ParseGetPublicAccountReferralInfoResponse(
    base::http::Response res);
[[nodiscard]] base::Result<PostAccountCreateResponse> ParsePostAccountCreateResponse(base::http::Response res);
[[nodiscard]] base::Result<GetPublicAccountValidateReferralCodeResponse>
ParseGetPublicAccountValidateReferralCodeResponse(base::http::Response res);
[[nodiscard]] base::Result<GetReferralsResponse> ParseGetReferralsResponse(base::http::Response res);

// Being a `ClientInterface` itself, this class can stand wherever a raw client is expected. The
// "...WithResponse" methods are not virtual, so a test replaces the inner client and not these
// methods.
class ClientWithResponses : public ClientInterface {
 public:
  // `client` must not be null: it is stored unchecked, and the forwarding methods below
  // dereference it.
  explicit ClientWithResponses(std::shared_ptr<ClientInterface> client) : ClientInterface_(std::move(client)) {}

  // An error in the result and an error answer from the server are separate cases: the latter can
  // arrive as a record with `JSON401` set, so callers have to look at both.
  base::Result<GetPublicAccountReferralInfoResponse> GetPublicAccountReferralInfoWithResponse(const base::Context& ctx,
                                                                                              Editors editors = {});
  base::Result<PostAccountCreateResponse> PostAccountCreateWithBodyWithResponse(const base::Context& ctx,
                                                                                const std::string& content_type,
                                                                                std::string body,
                                                                                Editors editors = {});
  base::Result<PostAccountCreateResponse> PostAccountCreateWithResponse(const base::Context& ctx,
                                                                        const requests::RegisterRequest& body,
                                                                        Editors editors = {});
  base::Result<GetPublicAccountValidateReferralCodeResponse> GetPublicAccountValidateReferralCodeWithResponse(
      const base::Context& ctx,
      const std::string& referral_code,
      Editors editors = {});
  base::Result<GetReferralsResponse> GetReferralsWithResponse(const base::Context& ctx,
                                                              const GetReferralsParams& params,
                                                              Editors editors = {});

  base::Result<base::http::Response> GetPublicAccountReferralInfo(const base::Context& ctx,
                                                                  Editors editors = {}) override {
    // The raw operations go to the inner client unchanged, and its result is returned without
    // parsing.
    return ClientInterface_->GetPublicAccountReferralInfo(ctx, editors);
  }
  base::Result<base::http::Response> PostAccountCreateWithBody(const base::Context& ctx,
                                                               const std::string& content_type,
                                                               std::string body,
                                                               Editors editors = {}) override {
    // `body` is moved on to spare a copy, so it must not be read after this call.
    return ClientInterface_->PostAccountCreateWithBody(ctx, content_type, std::move(body), editors);
  }
  base::Result<base::http::Response> PostAccountCreate(const base::Context& ctx,
                                                       const requests::RegisterRequest& body,
                                                       Editors editors = {}) override {
    return ClientInterface_->PostAccountCreate(ctx, body, editors);
  }
  base::Result<base::http::Response> GetPublicAccountValidateReferralCode(const base::Context& ctx,
                                                                          const std::string& referral_code,
                                                                          Editors editors = {}) override {
    return ClientInterface_->GetPublicAccountValidateReferralCode(ctx, referral_code, editors);
  }
  base::Result<base::http::Response> GetReferrals(const base::Context& ctx,
                                                  const GetReferralsParams& params,
                                                  Editors editors = {}) override {
    return ClientInterface_->GetReferrals(ctx, params, editors);
  }

  // Shared ownership keeps the inner client alive as long as this wrapper, even if the creator
  // drops its own pointer. Calls read this pointer without a lock, so it must not be reassigned
  // while another thread may be using the wrapper.
  std::shared_ptr<ClientInterface> ClientInterface_;
};

// Takes the same arguments as `NewClient`, and `opts` must likewise outlive the call.
[[nodiscard]] base::Result<std::shared_ptr<ClientWithResponses>> NewClientWithResponses(
    std::string server,
    std::span<const ClientOption> opts = {});

}  // namespace velmo::apiclients::referralservice
