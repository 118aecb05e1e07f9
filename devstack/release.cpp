// The release store. It has no releases yet: every path answers 404.
#include "devstack/services.h"

namespace velmo::devstack {

void RegisterRelease(httplib::Server&, State&) {}

}  // namespace velmo::devstack
