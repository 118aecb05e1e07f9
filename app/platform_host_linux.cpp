/*
 * Builds the GTK host, passing allow_automation on as the automation setting of its HostSettings.
 */
#include "app/platform_host.h"
#include "shell/host/linux/gtk_host.h"

namespace velmo::app {

frelo::app::Host PlatformHost(bool allow_automation) {
  frelo::gtkhost::HostSettings settings;
  settings.automation = allow_automation;
  return frelo::gtkhost::NewHost(settings);
}

}  // namespace velmo::app
