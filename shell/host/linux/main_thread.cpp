/*
 * Hands closures to the GLib main loop and, for synchronous calls, blocks the calling thread until
 * the loop has run them.
 */
#include "shell/host/linux/main_thread.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace frelo::gtkhost {
namespace {

std::thread::id g_main_thread;

gboolean RunOnce(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void Delete(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void BindMainThread() {
  g_main_thread = std::this_thread::get_id();
}

bool OnMainThread() {
  return std::this_thread::get_id() == g_main_thread;
}

void CheckOnWindowThread(const char* function) {
  if (OnMainThread())
    return;
  std::fprintf(stderr, "%s: window objects may only be used on the window's thread\n", function);
  std::fflush(stderr);
  std::abort();
}

void Invoke(std::function<void()> fn) {
  // The heap copy belongs to the idle source; GLib calls Delete when it drops the source after
  // RunOnce.
  g_idle_add_full(G_PRIORITY_DEFAULT, RunOnce, new std::function<void()>(std::move(fn)), Delete);
}

void InvokeSync(const std::function<void()>& fn) {
  if (OnMainThread()) {
    fn();
    return;
  }
  std::promise<void> done;
  // Capturing by reference works because this frame waits on the future until the closure has set
  // it.
  Invoke([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace frelo::gtkhost
