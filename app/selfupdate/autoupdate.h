// The self-updater task as the program runs it: the updater set up for this program's release store, version and
// node library.
#pragma once

#include <string>

namespace velmo::selfupdate {

// The self-updater task body: checks the release store at `release_store_url` (the build's setting) once and
// installs a newer version for the next start. Runs on a task of its own; failures are logged, never fatal.
void autoupdate(const std::string& release_store_url);

}  // namespace velmo::selfupdate
