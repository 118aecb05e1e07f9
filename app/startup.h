// The program's start-up sequence: app folder, log, command line, settings, components, token check, and finally
// the desktop shell. Runs once on the main thread.
#pragma once

namespace velmo::app {

// Runs the whole program and returns its exit status (fatal failures end the process earlier).
int Main(int argc, char** argv);

}  // namespace velmo::app
