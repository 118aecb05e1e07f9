// Running work on the window's thread (the main thread, which runs the GTK main loop).
//
// `Invoke` queues a function on the GLib main context and returns at once; queued functions run in queue order.
// `InvokeSync` runs the function on the window's thread and returns after it ran (at once when the caller is
// already on that thread). `BindMainThread` records the window's thread; call it once from main() before any task
// starts. Everything here may be called from any thread.
//
// The window and web view objects belong to the window's thread. In debug builds (NDEBUG not defined) each of
// their methods checks that with FRELO_DCHECK_ON_WINDOW_THREAD, which stops the process with a message naming the
// method when it is called from another thread: GTK and WebKit are not thread-safe, and such a call only corrupts
// their state silently and rarely.
#pragma once

#include <functional>

namespace frelo::gtkhost {

void BindMainThread();
bool OnMainThread();
void Invoke(std::function<void()> fn);
void InvokeSync(const std::function<void()>& fn);

// Ends the process (abort) with a message naming `function` unless the caller is on the window's thread.
void CheckOnWindowThread(const char* function);

}  // namespace frelo::gtkhost

#ifdef NDEBUG
#define FRELO_DCHECK_ON_WINDOW_THREAD() static_cast<void>(0)
#else
#define FRELO_DCHECK_ON_WINDOW_THREAD() ::frelo::gtkhost::CheckOnWindowThread(__func__)
#endif
