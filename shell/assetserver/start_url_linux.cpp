#include "shell/assetserver/assetserver.h"

namespace frelo::assetserver {

// WebKitGTK cannot take over "http"; the page's origin is a custom scheme registered with the web view.
std::string_view StartScheme() {
  return "frelo";
}

std::string StartURL() {
  return std::string(StartScheme()) + "://" + std::string(kAssetHost) + "/";
}

}  // namespace frelo::assetserver
