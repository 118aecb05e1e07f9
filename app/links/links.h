// The account links: the identity server addresses the page sends the window to for signing in, registering and
// signing out. A pure builder that makes no request itself; each authorisation link asks the sign-in component for
// a fresh state, so only the latest link can complete a sign-in. Built once at start-up; safe for any thread.
#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "base/mutex.h"

namespace velmo::links {

// What the link builder needs from the sign-in component.
class Auth {
 public:
  virtual ~Auth() = default;
  virtual std::string GetRedirectURL() = 0;
  virtual std::string NewAuthState() = 0;
};

// Presents any component with those two operations (the sign-in component) as an `Auth`.
template <typename Component>
class AuthOf final : public Auth {
 public:
  explicit AuthOf(std::shared_ptr<Component> auth) : auth_(std::move(auth)) {}
  std::string GetRedirectURL() override { return auth_->GetRedirectURL(); }
  std::string NewAuthState() override { return auth_->NewAuthState(); }

 private:
  std::shared_ptr<Component> auth_;
};

class Links {
 public:
  // `identityURL` is the identity server's base URL (no trailing slash) and `startURL` the page the registration
  // and logout pages send the window back to; by default this build's settings and the shell's start URL.
  Links(std::shared_ptr<Auth> auth, base::Context ctx);
  Links(std::shared_ptr<Auth> auth, base::Context ctx, std::string identityURL, std::string startURL);

  void SetContext(const base::Context& ctx);
  base::Context GetContext() const;

  std::string AuthLink();
  std::string RegisterLink() const;
  std::string LogoutURL() const;

 private:
  std::shared_ptr<Auth> auth_;
  mutable base::Mutex mu_;
  base::Context ctx_ GUARDED_BY(mu_);
  const std::string identityURL_;
  const std::string startURL_;
};

}  // namespace velmo::links
