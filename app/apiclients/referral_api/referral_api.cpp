/*
 * Builds, sends and parses the account and referral operations of the referral API. Data flows as
 * in a pipeline: a free builder function turns the inputs into a request, a `Client` method gives
 * it to `Send` along with the caller's editors, and a `ClientWithResponses` method passes the raw
 * answer to the parser of that operation. Each parser holds a table from status code to record
 * member. A failed send is returned as it is and does not reach a parser.
 */
#include "app/apiclients/referral_api/referral_api.h"

namespace velmo::apiclients::referralservice {

base::Result<std::shared_ptr<Client>> NewClient(std::string server, std::span<const ClientOption> opts) {
  return NewClientOf<Client>(std::move(server), opts);
}

base::Result<std::shared_ptr<ClientWithResponses>> NewClientWithResponses(std::string server,
                                                                          std::span<const ClientOption> opts) {
  // The wrapper type comes first and the raw client it is built around second.
  return NewClientWithResponsesOf<ClientWithResponses, Client>(std::move(server), opts);
}

base::Result<base::http::Request> NewGetPublicAccountReferralInfoRequest(const std::string& server) {
  return BuildRequest(server, "GET", "/public/account/referral_info");
}

base::Result<base::http::Request> NewPostAccountCreateRequest(const std::string& server,
                                                              const requests::RegisterRequest& body) {
  // Encodes the record and leaves method and path to the raw-body builder. A registration without
  // a referral code still carries the key: email "e" and id "u" give
  // {"email":"e","id":"u","referral_code":""}.
  return NewPostAccountCreateRequestWithBody(server, "application/json", base::JsonMarshal(ToJson(body)));
}

base::Result<base::http::Request> NewPostAccountCreateRequestWithBody(const std::string& server,
                                                                      const std::string& content_type,
                                                                      std::string body) {
  // No query is passed, hence the null; the content type goes in by address because that argument
  // may be absent for requests without a body.
  return BuildRequest(server, "POST", "/account/create", nullptr, &content_type, std::move(body));
}

base::Result<base::http::Request> NewGetPublicAccountValidateReferralCodeRequest(const std::string& server,
                                                                                 const std::string& referral_code) {
  // The code is escaped because it becomes part of the path: a slash inside it, as in a/b, would
  // otherwise start a new segment and address a different resource.
  return BuildRequest(server, "GET", "/public/account/validate/" + base::http::PathEscape(referral_code));
}

base::Result<base::http::Request> NewGetReferralsRequest(const std::string& server, const GetReferralsParams& params) {
  base::http::Values query;
  // Added without a check, so an empty `UserId` still puts the key into the query.
  query.Add("user_id", params.UserId);
  // The query is passed by address and lives in this function, so it exists until the request has
  // been built.
  return BuildRequest(server, "GET", "/referrals", &query);
}

base::Result<base::http::Response> Client::GetPublicAccountReferralInfo(const base::Context& ctx, Editors editors) {
  // A build failure is not examined here; the result is handed to `Send` as a whole.
  return Send(ctx, NewGetPublicAccountReferralInfoRequest(Server), editors);
}
base::Result<base::http::Response> Client::PostAccountCreateWithBody(const base::Context& ctx,
                                                                     const std::string& content_type,
                                                                     std::string body,
                                                                     Editors editors) {
  // The body is moved through to the builder, so a large one is not copied on the way.
  return Send(ctx, NewPostAccountCreateRequestWithBody(Server, content_type, std::move(body)), editors);
}
base::Result<base::http::Response> Client::PostAccountCreate(const base::Context& ctx,
                                                             const requests::RegisterRequest& body,
                                                             Editors editors) {
  // Goes to the typed builder and not through `PostAccountCreateWithBody`, so the two methods meet
  // only in the request builders.
  return Send(ctx, NewPostAccountCreateRequest(Server, body), editors);
}
base::Result<base::http::Response> Client::GetPublicAccountValidateReferralCode(const base::Context& ctx,
                                                                                const std::string& referral_code,
                                                                                Editors editors) {
  // Pass the referral code as the user typed it. The builder does the escaping, and a code escaped
  // beforehand would have its percent signs escaped again.
  return Send(ctx, NewGetPublicAccountValidateReferralCodeRequest(Server, referral_code), editors);
}
base::Result<base::http::Response> Client::GetReferrals(const base::Context& ctx,
                                                        const GetReferralsParams& params,
                                                        Editors editors) {
  // The parameters are turned into the query by the builder; this method does not look at them.
  return Send(ctx, NewGetReferralsRequest(Server, params), editors);
}

base::Result<GetPublicAccountReferralInfoResponse> ParseGetPublicAccountReferralInfoResponse(base::http::Response res) {
  using R = GetPublicAccountReferralInfoResponse;
  // A 401 fills `JSON401`, while the entry under `kDefaultAnswer`, which takes the place of a
  // status number, fills `JSONDefault`. 200 has no entry of its own.
  static constexpr DeclaredAnswer<R> kAnswers[] = {
      {401, &DecodeAnswer<R, &R::JSON401>},
      {kDefaultAnswer, &DecodeAnswer<R, &R::JSONDefault>},
  };
  return ParseResponse<R>(std::move(res), kAnswers);
}

base::Result<PostAccountCreateResponse> ParsePostAccountCreateResponse(base::http::Response res) {
  using R = PostAccountCreateResponse;
  // Only the 401 refusal has a record. A created account gives no typed member from this table, so
  // an empty `JSON401` alone does not prove success.
  static constexpr DeclaredAnswer<R> kAnswers[] = {{401, &DecodeAnswer<R, &R::JSON401>}};
  return ParseResponse<R>(std::move(res), kAnswers);
}

base::Result<GetPublicAccountValidateReferralCodeResponse> ParseGetPublicAccountValidateReferralCodeResponse(
    base::http::Response res) {
  using R = GetPublicAccountValidateReferralCodeResponse;
  // A 404 is the one answer with a record here; for other statuses this table decodes nothing.
  static constexpr DeclaredAnswer<R> kAnswers[] = {{404, &DecodeAnswer<R, &R::JSON404>}};
  return ParseResponse<R>(std::move(res), kAnswers);
}

base::Result<GetReferralsResponse> ParseGetReferralsResponse(base::http::Response res) {
  using R = GetReferralsResponse;
  // Lists the same codes as the referral info parser, but the members belong to this operation's
  // own response type, so each table must name its own `R`.
  static constexpr DeclaredAnswer<R> kAnswers[] = {
      {401, &DecodeAnswer<R, &R::JSON401>},
      {kDefaultAnswer, &DecodeAnswer<R, &R::JSONDefault>},
  };
  return ParseResponse<R>(std::move(res), kAnswers);
}

base::Result<GetPublicAccountReferralInfoResponse> ClientWithResponses::GetPublicAccountReferralInfoWithResponse(
    const base::Context& ctx,
    Editors editors) {
  // Unwraps the raw response or returns the send error; the parser then takes over the response by
  // value.
  return ParseGetPublicAccountReferralInfoResponse(TRY(GetPublicAccountReferralInfo(ctx, editors)));
}
base::Result<PostAccountCreateResponse> ClientWithResponses::PostAccountCreateWithBodyWithResponse(
    const base::Context& ctx,
    const std::string& content_type,
    std::string body,
    Editors editors) {
  // The caller's content type describes the request body only and plays no part in choosing how
  // the answer is parsed.
  return ParsePostAccountCreateResponse(TRY(PostAccountCreateWithBody(ctx, content_type, std::move(body), editors)));
}
base::Result<PostAccountCreateResponse> ClientWithResponses::PostAccountCreateWithResponse(
    const base::Context& ctx,
    const requests::RegisterRequest& body,
    Editors editors) {
  // Both forms of account creation end in the same parser, because they differ in the request and
  // not in the answer.
  return ParsePostAccountCreateResponse(TRY(PostAccountCreate(ctx, body, editors)));
}
base::Result<GetPublicAccountValidateReferralCodeResponse>
ClientWithResponses::GetPublicAccountValidateReferralCodeWithResponse(const base::Context& ctx,
                                                                      const std::string& referral_code,
                                                                      Editors editors) {
  // A refused code is not an error of the call: the 404 arrives as a response and is decoded into
  // `JSON404`, so the caller has to look at the record as well as at the result.
  return ParseGetPublicAccountValidateReferralCodeResponse(
      TRY(GetPublicAccountValidateReferralCode(ctx, referral_code, editors)));
}
base::Result<GetReferralsResponse> ClientWithResponses::GetReferralsWithResponse(const base::Context& ctx,
                                                                                 const GetReferralsParams& params,
                                                                                 Editors editors) {
  // An error from sending leaves here unchanged, without a partly filled response record.
  return ParseGetReferralsResponse(TRY(GetReferrals(ctx, params, editors)));
}

}  // namespace velmo::apiclients::referralservice
