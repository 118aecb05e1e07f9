// The release store: the release packed by the build from the current program, with the admin switches of
// release_store.h.
#include "devstack/release_store.h"
#include "devstack/services.h"

namespace velmo::devstack {

void RegisterRelease(httplib::Server& srv, State&) {
  RegisterReleaseStore(srv, VELMO_RELEASE_STORE_DIR);
}

}  // namespace velmo::devstack
