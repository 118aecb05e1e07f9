// The error body that the dashboard and points APIs send with a refusal: one text, "msg". Both response packages
// name this one record as their `GenericError`. (The referral API's error body differs: its "msg" is optional, so
// that package keeps a record of its own.)
#pragma once

#include <string>

#include "base/json.h"

namespace velmo::apiclients {

struct GenericError {
  std::string Msg;  // "msg"
};

base::Status FromJson(const base::Json& j, GenericError& r);
base::Json ToJson(const GenericError& r);

}  // namespace velmo::apiclients
