/*
 * Looks up the tray artwork by exact file name in the embedded table and hands out views of it
 * without copying.
 */
#include <string_view>

#include "app/tray/tray.h"
#include "velmo_tray/embedded.h"

namespace velmo::tray {
namespace {

// An unknown name yields an empty span, not an error.
std::span<const unsigned char> IconFile(std::string_view name) {
  for (const auto& entry : IconFiles()) {
    if (entry.path == name)
      return entry.data;
  }
  return {};
}

}  // namespace

Icon EmbeddedIcon() {
  return Icon{.ico = IconFile("velmoapp.ico"), .png = IconFile("velmoapp.png")};
}

}  // namespace velmo::tray
