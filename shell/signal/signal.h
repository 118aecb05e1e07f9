// The interrupt-signal watcher.
//
// `Start` catches the interrupt (2) and terminate (15) signals and starts one watcher task. The first signal makes
// the watcher write an empty line and "Ctrl+C detected. Shutting down..." to standard error, call every registered
// shutdown callback in the order of registration, and end. Later signals are still caught, so they no longer end
// the process, and have no further effect. Both functions may be called from any thread.
#pragma once

#include <functional>

namespace frelo::signal {

// Registers a callback for the first signal.
void OnShutdown(std::function<void()> callback);

// Installs the signal handlers and starts the watcher; calls after the first do nothing.
void Start();

}  // namespace frelo::signal
