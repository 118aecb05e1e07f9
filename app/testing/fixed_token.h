// A stand-in for the token store in tests: every `GetToken` answers with `value`, which the test sets. Each
// component declares its own narrow token interface, so the stand-in takes the interfaces it is to satisfy:
//
//   auto token = std::make_shared<FixedToken<dashboard::Token>>("tok-1");
//   auto shared = std::make_shared<FixedToken<dashboard::Token, referral::Token>>();  // one token for both
#pragma once

#include <string>
#include <utility>

namespace velmo::testing {

template <class... Interfaces>
struct FixedToken final : Interfaces... {
  explicit FixedToken(std::string token = "") : value(std::move(token)) {}
  std::string GetToken() const override { return value; }

  std::string value;
};

}  // namespace velmo::testing
