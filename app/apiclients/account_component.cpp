/*
 * Holds the shared empty-token error, built once on the first call.
 */
#include "app/apiclients/account_component.h"

namespace velmo::apiclients {

const base::Error& ErrTokenEmpty() {
  static const base::Error err = base::Error::New("token is empty");
  return err;
}

}  // namespace velmo::apiclients
