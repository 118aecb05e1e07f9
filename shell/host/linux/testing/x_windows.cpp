#include "shell/host/linux/testing/x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <thread>

namespace frelo::gtkhost::testing {
namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

DisplayPtr Open() {
  return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay);
}

pid_t PidOf(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  pid_t pid = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1) {
    pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data)
    XFree(data);
  return pid;
}

std::string TitleOf(Display* d, Window w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(d, w, &name) && name != nullptr)
    title = name;
  if (name)
    XFree(name);
  return title;
}

bool Mapped(Display* d, Window w) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable;
}

XWindow Find(Display* d, pid_t pid, const std::string& title) {
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  XWindow found;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
    return found;
  for (unsigned int i = 0; i < count && found.id == 0; ++i) {
    if (PidOf(d, children[i]) == pid && TitleOf(d, children[i]) == title)
      found = {children[i], Mapped(d, children[i])};
  }
  if (children)
    XFree(children);
  return found;
}

}  // namespace

XWindow WaitForWindow(pid_t pid, const std::string& title, bool want_mapped, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (DisplayPtr d = Open()) {
      XWindow w = Find(d.get(), pid, title);
      if (w.id != 0 && (w.mapped || !want_mapped))
        return w;
    }
    if (std::chrono::steady_clock::now() > deadline)
      return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool IsMapped(unsigned long window) {
  DisplayPtr d = Open();
  return d && Mapped(d.get(), window);
}

bool RequestClose(unsigned long window) {
  DisplayPtr d = Open();
  if (!d)
    return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  bool sent = XSendEvent(d.get(), window, False, NoEventMask, &event) != 0;
  XFlush(d.get());
  return sent;
}

}  // namespace frelo::gtkhost::testing
