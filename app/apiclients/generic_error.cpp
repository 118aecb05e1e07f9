/*
 * Maps the error record to and from a JSON object with one key, handing a failed read back as the
 * status.
 */
#include "app/apiclients/generic_error.h"

namespace velmo::apiclients {

base::Status FromJson(const base::Json& j, GenericError& r) {
  return base::JsonField(j, "msg", r.Msg);
}

base::Json ToJson(const GenericError& r) {
  base::Json j = base::Json::object();
  base::JsonPut(j, "msg", r.Msg);
  return j;
}

}  // namespace velmo::apiclients
