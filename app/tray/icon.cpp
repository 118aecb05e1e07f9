#include <cstddef>

#include "app/tray/tray.h"

namespace velmo::tray {

// Defined by the sources the build generates from icon/velmoapp.ico and icon/velmoapp.png.
extern const unsigned char kIconIco[];
extern const std::size_t kIconIco_size;
extern const unsigned char kIconPng[];
extern const std::size_t kIconPng_size;

Icon EmbeddedIcon() {
  return Icon{.ico = {kIconIco, kIconIco_size}, .png = {kIconPng, kIconPng_size}};
}

}  // namespace velmo::tray
