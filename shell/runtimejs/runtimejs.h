// The shell's two page scripts, carried in the program: the transport script ("/frelo/ipc.js"), which defines
// window.FreloInvoke, and the page runtime script ("/frelo/runtime.js"), which defines window.runtime,
// window.frelo and window.go. Immutable; safe from any thread.
#pragma once

#include <string_view>

namespace frelo::runtimejs {

std::string_view IPC();
std::string_view Runtime();

}  // namespace frelo::runtimejs
