// The program's start-up sequence: app folder, log, command line, settings, components, token check, and finally
// the desktop shell. Runs once on the main thread.
#pragma once

#include <string>

namespace velmo::app {

// Runs the whole program and returns its exit status (fatal failures end the process earlier).
int Main(int argc, char** argv);

// The self-updater task body: checks the release store at `release_store_url` (the build's setting) once and
// installs a newer version for the next start. Runs on a task of its own; failures are logged, never fatal.
void autoupdate(const std::string& release_store_url);

}  // namespace velmo::app
