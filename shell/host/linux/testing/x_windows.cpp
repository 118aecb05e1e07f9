#include "shell/host/linux/testing/x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <memory>
#include <thread>

namespace frelo::gtkhost::testing {
namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// The windows looked at here belong to other processes and may be destroyed between listing them and asking about
// them. Xlib's default error handler ends the process on the BadWindow that follows; these helpers check what each
// call returns instead, so such errors are ignored.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

DisplayPtr Open() {
  static const bool installed = (XSetErrorHandler(IgnoreErrors), true);
  (void)installed;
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

bool StartsIconic(unsigned long window) {
  DisplayPtr d = Open();
  if (!d)
    return false;
  XWMHints* hints = XGetWMHints(d.get(), window);
  bool iconic = hints != nullptr && (hints->flags & StateHint) && hints->initial_state == IconicState;
  if (hints)
    XFree(hints);
  return iconic;
}

IconifyingWindowManager::IconifyingWindowManager() {
  thread_ = std::thread([this] { Serve(); });
  // The requests of interest only come after this returns, so it waits until the root window is watched.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

IconifyingWindowManager::~IconifyingWindowManager() {
  stop_ = true;
  thread_.join();
}

bool IconifyingWindowManager::AskedToIconify(unsigned long window) {
  std::lock_guard lock(mu_);
  return iconified_.contains(window);
}

void IconifyingWindowManager::Serve() {
  DisplayPtr d = Open();
  if (!d) {
    ready_ = true;
    return;
  }
  Display* display = d.get();
  const Atom change_state = XInternAtom(display, "WM_CHANGE_STATE", False);
  // A client's WM_CHANGE_STATE goes to the root window with the substructure masks: any client that selects
  // substructure notification there receives it (only the redirection is reserved to one client).
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  ok_ = true;
  ready_ = true;
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  while (!stop_) {
    if (XPending(display) == 0) {
      ::poll(&fd, 1, 20);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.message_type != change_state ||
        event.xclient.data.l[0] != IconicState) {
      continue;
    }
    {
      std::lock_guard lock(mu_);
      iconified_.insert(event.xclient.window);
    }
    XUnmapWindow(display, event.xclient.window);
    XFlush(display);
  }
}

}  // namespace frelo::gtkhost::testing
