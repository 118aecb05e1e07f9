/*
 * Turns a bearer token into a user id and e-mail, asking the cache first and the HTTP endpoint
 * only on a miss. AuthenticateWithToken builds the request, doRequest sends it and checks the
 * answer, and the outcome goes back into the cache under the token. Successes and failures share
 * one map layout, told apart by its "error" key, so the two setters and the cache branch must
 * agree on the key names.
 */
#include "app/oauth2proxy/oauth2proxy.h"

#include "base/http/url.h"
#include "base/json.h"

namespace velmo::oauth2proxy {

std::unique_ptr<OauthProxy> OauthProxy::New(std::string url,
                                            std::chrono::milliseconds timeout,
                                            std::chrono::milliseconds cache_ttl,
                                            bool cache_errors,
                                            std::shared_ptr<ApiLogger> logger) {
  // The constructor is private and out of reach of std::make_unique, hence the direct new.
  return std::unique_ptr<OauthProxy>(
      new OauthProxy(std::move(url), timeout, cache_ttl, cache_errors, std::move(logger)));
}

OauthProxy::OauthProxy(std::string url,
                       std::chrono::milliseconds timeout,
                       std::chrono::milliseconds cache_ttl,
                       bool cache_errors,
                       std::shared_ptr<ApiLogger> logger)
    : url_(std::move(url)),
      timeout_(timeout),
      logger_(std::move(logger)),
      cache_(cache_ttl, kCleanupInterval),
      cacheErrors_(cache_errors) {}

base::Result<UserInfo> OauthProxy::AuthenticateWithToken(const std::string& token) {
  if (auto hit = cache_.Get(token)) {
    logger_->Debug("token validation answered from cache");
    // A cached failure carries no cause: a token first refused with a 401 gets this fixed text on
    // later hits.
    if ((*hit)["error"] == "1")
      return base::Fail("error authentication from cache");
    return UserInfo{(*hit)["userID"], (*hit)["email"]};
  }

  // The time limit starts after the cache lookup and belongs to this one request. Both ways out
  // below call cancel.
  auto [ctx, cancel] = base::Context::Background().WithTimeout(timeout_);
  auto parsed = base::http::ParseUrl(url_);
  // A malformed URL returns before any request is made and leaves no cache entry, whatever
  // cacheErrors_ says.
  if (!parsed) {
    cancel();
    return base::Fail(base::Error::Wrap(parsed.error(), "create request"));
  }
  base::http::Request req;
  req.method = "GET";
  req.url = url_;
  req.header.Set("Authorization", "Bearer " + token);

  auto user = doRequest(ctx, req);
  cancel();
  if (!user) {
    // Without cacheErrors_ nothing is stored, so the next call with this token asks the server
    // again.
    if (cacheErrors_)
      setCacheError(token);
    return base::Fail(base::Error::Wrap(user.error(), "authenticate with token"));
  }
  setCacheSuccess(token, *user);
  return user;
}

base::Result<UserInfo> OauthProxy::doRequest(const base::Context& ctx, const base::http::Request& req) {
  auto res = base::http::DefaultClient().Do(ctx, req);
  // Must come before the general check, which would also match and label a broken body "execute
  // request".
  if (!res && res.error().Is(base::http::ErrBodyRead()))
    return base::Fail(base::Error::Wrap(res.error(), "read response body"));
  if (!res)
    return base::Fail(base::Error::Wrap(res.error(), "execute request"));
  const std::string& body = res->body;
  logger_->Debugf("oauth2proxy response status: {}, body: {}", res->status_code, body);
  if (res->status_code != 200) {
    return base::Fail("oauth2proxy returned non-200 status: " + std::to_string(res->status_code));
  }
  auto parsed = base::JsonParse(body);
  // Valid JSON that is not an object joins the parse-error path: the body [1] gives "json
  // response: cannot use array as object, body: [1]".
  if (parsed && !parsed->is_object()) {
    parsed = std::unexpected(base::Error::New("cannot use " + base::JsonTypeName(*parsed) + " as object"));
  }
  if (!parsed) {
    return base::Fail(
        base::Error::WithCause("json response: " + parsed.error().message() + ", body: " + body, parsed.error()));
  }
  auto user = parsed->find("user");
  // A value of another type counts as missing, so "user": 5 is reported like an absent key. The
  // string check also has to precede get_ref, which requires the stored type to match.
  if (user == parsed->end() || !user->is_string())
    return base::Fail("userId missing in oauth2proxy response");
  if (user->get_ref<const std::string&>().empty())
    return base::Fail("userId is empty in oauth2proxy response");
  // Checked after the user, so an answer lacking both fields reports the userId.
  auto email = parsed->find("email");
  if (email == parsed->end() || !email->is_string())
    return base::Fail("email missing in oauth2proxy response");
  if (email->get_ref<const std::string&>().empty())
    return base::Fail("email is empty in oauth2proxy response");
  return UserInfo{user->get<std::string>(), email->get<std::string>()};
}

void OauthProxy::setCacheSuccess(const std::string& token, const UserInfo& user) {
  cache_.Set(token, {{"userID", user.userID}, {"email", user.email}, {"error", ""}});
}

void OauthProxy::setCacheError(const std::string& token) {
  // The "1" must match the comparison in AuthenticateWithToken, which returns before reading the
  // other two keys.
  cache_.Set(token, {{"userID", ""}, {"email", ""}, {"error", "1"}});
}

}  // namespace velmo::oauth2proxy
