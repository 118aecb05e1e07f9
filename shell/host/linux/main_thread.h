// Running work on the window's thread (the main thread, which runs the GTK main loop).
//
// `Invoke` queues a function on the GLib main context and returns at once; queued functions run in queue order.
// `InvokeSync` runs the function on the window's thread and returns after it ran (at once when the caller is
// already on that thread). `BindMainThread` records the window's thread; call it once from main() before any task
// starts. Everything here may be called from any thread.
#pragma once

#include <functional>

namespace frelo::gtkhost {

void BindMainThread();
bool OnMainThread();
void Invoke(std::function<void()> fn);
void InvokeSync(const std::function<void()>& fn);

}  // namespace frelo::gtkhost
