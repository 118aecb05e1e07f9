#include "app/platform_host.h"
#include "shell/host/windows/host.h"

namespace velmo::app {

// The Win32 host with the program's own web view; no WebDriver drives it.
frelo::app::Host PlatformHost(bool /*allow_automation*/) {
  return frelo::winhost::NewHost();
}

}  // namespace velmo::app
