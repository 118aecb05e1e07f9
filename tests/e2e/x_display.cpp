/*
 * Reads window titles and clipboard text from the X display for tests to check. TopWindows opens
 * its own Xlib connection on each call, walks the root window's direct children and closes it
 * again, so a result is a snapshot and a test must call again to see a change. WindowsTitled
 * filters such a snapshot, while ClipboardText goes through GTK and its separate connection.
 */
#include "tests/e2e/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtk/gtk.h>

namespace velmo::e2e {
namespace {

// The window's title: _NET_WM_NAME (UTF-8) when set, else WM_NAME.
std::string TitleOf(Display* display, Window w) {
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length counts 32-bit units, so 1024 reads at most 4096 bytes of title. A property of a
  // type other than UTF8_STRING gives a count of 0, which leads to the WM_NAME fallback.
  if (XGetWindowProperty(display, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(display, w, &name) && name != nullptr) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

}  // namespace

std::vector<TopWindow> TopWindows() {
  std::vector<TopWindow> windows;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr)
    return windows;
  Window root = DefaultRootWindow(display), parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      std::string title = TitleOf(display, children[i]);
      if (title.empty())
        continue;
      XWindowAttributes attrs;
      // The map state is read only if the query succeeded; otherwise the window is listed as not
      // viewable.
      bool viewable = XGetWindowAttributes(display, children[i], &attrs) && attrs.map_state == IsViewable;
      windows.push_back({title, viewable});
    }
    if (children != nullptr)
      XFree(children);
  }
  XCloseDisplay(display);
  return windows;
}

std::vector<TopWindow> WindowsTitled(const std::string& title) {
  std::vector<TopWindow> matching;
  for (auto& w : TopWindows()) {
    if (w.title == title)
      matching.push_back(w);
  }
  return matching;
}

std::optional<std::string> ClipboardText() {
  // GTK is initialised once per process, and a failure is remembered, so later calls return
  // nothing too.
  static const bool ready = gtk_init_check(nullptr, nullptr);
  if (!ready)
    return std::nullopt;
  // Runs the GTK main loop while waiting for the owner's reply, so other GTK callbacks can fire
  // here.
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (text == nullptr)
    return std::nullopt;
  std::string result(text);
  g_free(text);
  return result;
}

}  // namespace velmo::e2e
