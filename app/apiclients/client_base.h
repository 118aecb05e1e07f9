// What the three account API clients have in common: the client record, construction options, request editors,
// building a request relative to the API's base URL, sending it, and the response record's status helpers.
//
// A client holds no state that changes after construction, so one client may serve calls from several threads
// at once; each call builds its own request.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/http/http.h"
#include "base/http/url.h"
#include "base/json.h"

namespace velmo::apiclients {

// May change an outgoing request (as a rule its headers); an error stops the request before it is sent.
using RequestEditorFn = std::function<base::Status(const base::Context&, base::http::Request&)>;
// Sends one HTTP request.
using HttpRequestDoer = base::http::Doer;
using Editors = std::span<const RequestEditorFn>;

class ClientBase {
 public:
  virtual ~ClientBase() = default;

  // The API's base URL; after construction it always ends with "/".
  std::string Server;
  // The sender (named for what it is: the field cannot share the client type's name in C++).
  std::shared_ptr<HttpRequestDoer> HTTPClient;
  // Applied to every request of this client, before the per-call editors.
  std::vector<RequestEditorFn> RequestEditors;

 protected:
  // Binds a built request to `ctx`, applies the editors and sends it. Any status is a response.
  [[nodiscard]] base::Result<base::http::Response> Send(const base::Context& ctx,
                                                        base::Result<base::http::Request> req,
                                                        Editors editors);
};

// Construction options: each may change the new client and may fail.
using ClientOption = std::function<base::Status(ClientBase&)>;
ClientOption WithHTTPClient(std::shared_ptr<HttpRequestDoer> doer);
ClientOption WithRequestEditorFn(RequestEditorFn fn);
ClientOption WithBaseURL(std::string base_url);

// Applies the options in order, then makes `Server` end with "/" and puts in a default sender (no overall time
// limit) when none was set.
[[nodiscard]] base::Status InitClient(ClientBase& client, std::string server, std::span<const ClientOption> opts);

// Makes a client of one API: a new `Client` put through `InitClient`. The first failing option's error is
// returned and no client is made.
template <typename Client>
[[nodiscard]] base::Result<std::shared_ptr<Client>> NewClientOf(std::string server,
                                                                std::span<const ClientOption> opts) {
  auto client = std::make_shared<Client>();
  TRY(InitClient(*client, std::move(server), opts));
  return client;
}

// The same client wrapped in the API's `ClientWithResponses`; an error of `NewClientOf` is returned unchanged.
template <typename ClientWithResponses, typename Client>
[[nodiscard]] base::Result<std::shared_ptr<ClientWithResponses>> NewClientWithResponsesOf(
    std::string server,
    std::span<const ClientOption> opts) {
  auto client = TRY(NewClientOf<Client>(std::move(server), opts));
  return std::make_shared<ClientWithResponses>(std::move(client));
}

// The request `method` for `path` (with its leading "/") relative to `server`, with the query fields merged in
// and, when `content_type` is given, that header and `body`.
[[nodiscard]] base::Result<base::http::Request> BuildRequest(const std::string& server,
                                                             const std::string& method,
                                                             std::string path,
                                                             const base::http::Values* query = nullptr,
                                                             const std::string* content_type = nullptr,
                                                             std::string body = {});

// Whether an answer declares a JSON body: its Content-Type contains "json" (case-sensitive).
bool IsJsonResponse(const base::http::Response& res);

// The part every response record shares: the body as received and the HTTP response (its body moved out).
struct ResponseBase {
  std::string Body;
  std::shared_ptr<const base::http::Response> HTTPResponse;

  // The status line text ("200 OK"), or the empty text without a response.
  std::string Status() const { return HTTPResponse ? HTTPResponse->status : std::string(); }
  int StatusCode() const { return HTTPResponse ? HTTPResponse->status_code : 0; }

  void Take(base::http::Response res) {
    Body = std::move(res.body);
    res.body.clear();
    HTTPResponse = std::make_shared<const base::http::Response>(std::move(res));
  }
};

// An editor that sets `Authorization: Bearer <token>` and `User-Agent`, replacing earlier values. Never fails.
RequestEditorFn BearerAndUserAgent(std::string token, std::string user_agent);

}  // namespace velmo::apiclients

namespace velmo::apiclients {

// Decodes `body` into a new record and stores it in `field`.
template <typename T>
[[nodiscard]] base::Status DecodeInto(const std::string& body, std::optional<T>& field) {
  T record{};
  TRY(base::JsonUnmarshal(body, record));
  field = std::move(record);
  return base::Ok();
}

// The status of an operation's "default" answer, which matches any status that no answer before it matched.
inline constexpr int kDefaultAnswer = 0;

// One answer that an operation declares with a JSON body: the status it matches and how it fills its typed field
// of the response record `R`.
template <typename R>
struct DeclaredAnswer {
  int status;
  base::Status (*decode)(R& record);
};

// Decodes the record's `Body` into its typed field `Field` (for example `&GetEarningsResponse::JSON404`).
template <typename R, auto Field>
[[nodiscard]] base::Status DecodeAnswer(R& record) {
  return DecodeInto(record.Body, record.*Field);
}

// Parses an answer into the response record `R`: keeps the body and the response, then, only when the answer
// declares a JSON body, decodes it into the field of the first declared answer that matches the status. A
// decoding error is returned and no record is made; any other answer is a record with its typed fields empty.
template <typename R>
[[nodiscard]] base::Result<R> ParseResponse(base::http::Response res, std::span<const DeclaredAnswer<R>> answers) {
  R out;
  const bool json = IsJsonResponse(res);
  const int status = res.status_code;
  out.Take(std::move(res));
  if (!json)
    return out;
  for (const auto& answer : answers) {
    if (answer.status == status || answer.status == kDefaultAnswer) {
      TRY(answer.decode(out));
      break;
    }
  }
  return out;
}

}  // namespace velmo::apiclients
