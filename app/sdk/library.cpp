// The controller's link to the node library: the program imports these functions when it is loaded.
#include "app/sdk/sdk.h"
#include "node/velmonet.h"

namespace velmo::sdk {

Library NodeLibrary() {
  return Library{&::Start, &::Stop, &::IsRunning};
}

}  // namespace velmo::sdk
