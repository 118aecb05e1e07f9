#include "app/window_setup.h"

namespace velmo::app {

// Windows always has a notification area, so the tray's icon can bring a hidden window back: the close button
// hides, a second start only ends itself, and the window takes the shell's Windows defaults (no Windows options
// record: the standard window styles, the runtime check's own texts).
void AddPlatformOptions(frelo::options::App&, std::shared_ptr<TrayRunner>) {}

}  // namespace velmo::app
