#include "shell/assetserver/assetserver.h"

namespace frelo::assetserver {

// The Windows web view lets the host intercept plain http requests for a host name, so the page is served as
// "http://" + kAssetHost: a name under "localhost" that never reaches the network even where a request escapes
// interception.
std::string_view StartScheme() {
  return "http";
}

std::string StartURL() {
  return std::string(StartScheme()) + "://" + std::string(kAssetHost) + "/";
}

}  // namespace frelo::assetserver
