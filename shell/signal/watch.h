// The platform's side of the interrupt watcher (signal_posix.cpp): it hooks the interrupt and termination
// requests and, on the first, calls Shutdown from a task of its own.
#pragma once

namespace frelo::signal::internal {

// Starts watching; called once, by Start.
void StartWatching();
// Announces the shutdown and runs the callbacks given to OnShutdown (signal.cpp).
void Shutdown();

}  // namespace frelo::signal::internal
