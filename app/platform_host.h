// The desktop shell's host for the platform this program was built for, one file per platform: the GTK host on
// Linux, the Win32 host on Windows. The start-up sequence hands it to the shell's runner as its last step.
#pragma once

#include "shell/app/app.h"

namespace velmo::app {

// `allow_automation`: whether a WebDriver session may drive the window (only the program built for the
// end-to-end tests allows it; hosts without such a driver ignore it).
frelo::app::Host PlatformHost(bool allow_automation);

}  // namespace velmo::app
