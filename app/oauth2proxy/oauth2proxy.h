// The token validation client: asks the identity server's user-info endpoint whether it accepts an access token,
// and for which user.
//
// Answers are cached per token with a lifetime (expired entries are swept every 10 minutes); with failure caching
// on, a rejected token keeps failing from the cache until its entry expires. The client writes only debug entries
// to its validation logger. An OauthProxy may be used from several threads at once.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "app/oauth2proxy/cache.h"
#include "app/oauth2proxy/logger.h"
#include "base/error.h"
#include "base/http/http.h"

namespace velmo::oauth2proxy {

struct UserInfo {
  std::string userID;
  std::string email;
};

class OauthProxy {
 public:
  static std::unique_ptr<OauthProxy> New(std::string url,
                                         std::chrono::milliseconds timeout,
                                         std::chrono::milliseconds cache_ttl,
                                         bool cache_errors,
                                         std::shared_ptr<ApiLogger> logger);

  // The user id and e-mail for `token`, from the cache or from the identity server.
  [[nodiscard]] base::Result<UserInfo> AuthenticateWithToken(const std::string& token);

  static constexpr std::chrono::minutes kCleanupInterval{10};

 private:
  OauthProxy(std::string url,
             std::chrono::milliseconds timeout,
             std::chrono::milliseconds cache_ttl,
             bool cache_errors,
             std::shared_ptr<ApiLogger> logger);

  [[nodiscard]] base::Result<UserInfo> doRequest(const base::Context& ctx, const base::http::Request& req);
  void setCacheSuccess(const std::string& token, const UserInfo& user);
  void setCacheError(const std::string& token);

  const std::string url_;
  const std::chrono::milliseconds timeout_;
  std::shared_ptr<ApiLogger> logger_;
  ExpiringCache<std::map<std::string, std::string>> cache_;
  const bool cacheErrors_;
};

}  // namespace velmo::oauth2proxy
