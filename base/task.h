// Tasks and process exit.
//
// `Spawn` runs work on a task (thread) of its own that nobody joins. Because such tasks may still be running when the
// program ends, the process never ends by returning through static destructors: `Exit` flushes what must reach the
// disk (the log registers itself with `AtExit`) and then ends the process at once.
#pragma once

#include <functional>

namespace base {

// Runs `fn` on a new detached thread. Exceptions escaping `fn` end the process, as they would on the main thread.
void Spawn(std::function<void()> fn);

// Registers a function that `Exit` calls before the process ends (for example: flush the log). Thread-safe.
void AtExit(std::function<void()> fn);

// Runs the registered functions in reverse order of registration, then ends the process with `code` without
// running static destructors.
[[noreturn]] void Exit(int code);

}  // namespace base
