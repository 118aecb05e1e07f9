/*
 * Builds and sends the HTTP requests of the API clients. `InitClient` runs when a client is made
 * and leaves it with a slash-ended base URL and a sender. After that each call makes a request
 * with `BuildRequest` against that base URL and passes the result to `Send`, which runs the
 * editors and then the sender. Editors and options report failure through their status, and the
 * first failure ends the work.
 */
#include "app/apiclients/client_base.h"

namespace velmo::apiclients {
namespace {

// The default sender: the platform client with no overall time limit of its own.
class DefaultDoer : public HttpRequestDoer {
 public:
  base::Result<base::http::Response> Do(const base::Context& ctx, const base::http::Request& req) override {
    return client_.Do(ctx, req);
  }

 private:
  base::http::Client client_;
};

}  // namespace

base::Result<base::http::Response> ClientBase::Send(const base::Context& ctx,
                                                    base::Result<base::http::Request> req,
                                                    Editors editors) {
  // The builder's result comes in unchecked, so a bad URL ends the call here before an editor
  // runs.
  if (!req)
    return base::Fail(req.error());
  for (const auto& edit : RequestEditors)
    TRY(edit(ctx, *req));
  for (const auto& edit : editors)
    TRY(edit(ctx, *req));
  return HTTPClient->Do(ctx, *req);
}

ClientOption WithHTTPClient(std::shared_ptr<HttpRequestDoer> doer) {
  return [doer = std::move(doer)](ClientBase& c) {
    c.HTTPClient = doer;
    return base::Ok();
  };
}

ClientOption WithRequestEditorFn(RequestEditorFn fn) {
  return [fn = std::move(fn)](ClientBase& c) {
    c.RequestEditors.push_back(fn);
    return base::Ok();
  };
}

ClientOption WithBaseURL(std::string base_url) {
  return [base_url = std::move(base_url)](ClientBase& c) -> base::Status {
    TRY(base::http::ParseUrl(base_url));
    // Stores the text as given; the parse above was just a check, and `InitClient` adds the final
    // slash afterwards.
    c.Server = base_url;
    return base::Ok();
  };
}

base::Status InitClient(ClientBase& client, std::string server, std::span<const ClientOption> opts) {
  client.Server = std::move(server);
  for (const auto& opt : opts)
    TRY(opt(client));
  // Must follow the options, since `WithBaseURL` may replace `Server` with a text that lacks the
  // slash.
  if (!client.Server.ends_with('/'))
    client.Server += '/';
  if (!client.HTTPClient)
    client.HTTPClient = std::make_shared<DefaultDoer>();
  return base::Ok();
}

base::Result<base::http::Request> BuildRequest(const std::string& server,
                                               const std::string& method,
                                               std::string path,
                                               const base::http::Values* query,
                                               const std::string* content_type,
                                               std::string body) {
  base::http::Url base_url = TRY(base::http::ParseUrl(server));
  // "/earnings" becomes "./earnings", so it is taken relative to the base URL's own path, not the host root.
  if (path.starts_with('/'))
    path = "." + path;
  base::http::Url ref = TRY(base::http::ParseUrl(path));
  base::http::Url target = base::http::ResolveReference(base_url, ref);
  if (query && !query->empty()) {
    // Starts from the fields already in the target's own query, and `Add` keeps repeated keys, so
    // nothing there is overwritten.
    base::http::Values merged = target.Query();
    for (const auto& [key, values] : query->fields()) {
      for (const auto& v : values)
        merged.Add(key, v);
    }
    target.raw_query = merged.Encode();
    target.has_query = true;
  }
  base::http::Request req;
  req.method = method;
  req.url = target.String();
  // Without a content type the given `body` is dropped, so header and body go together.
  if (content_type) {
    req.header.Add("Content-Type", *content_type);
    req.body = std::move(body);
  }
  return req;
}

bool IsJsonResponse(const base::http::Response& res) {
  return res.header.Get("Content-Type").find("json") != std::string::npos;
}

RequestEditorFn BearerAndUserAgent(std::string token, std::string user_agent) {
  return
      [token = std::move(token), user_agent = std::move(user_agent)](const base::Context&, base::http::Request& req) {
        req.header.Set("Authorization", "Bearer " + token);
        req.header.Set("User-Agent", user_agent);
        return base::Ok();
      };
}

}  // namespace velmo::apiclients
