/*
 * Gives a test control over a D-Bus session bus and over the presence of a tray host on it.
 * SessionBus forks a daemon and reads back the address it prints; a FakeTrayHost opens a
 * connection to that or the default address. Appear and Vanish both go through CallBus, which
 * blocks until the bus answers and turns the reply code into a bool.
 */
#include "app/tray/testing/fake_host.h"

#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmo::tray::testing {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

// The bus daemon's answers to RequestName and ReleaseName that mean success.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kReleased = 1;

}  // namespace

SessionBus::SessionBus() {
  // The daemon prints its address on the pipe once it listens.
  int pipe_fds[2];
  // Failing here leaves `pid_` at -1 and the address empty, so the destructor has nothing to stop.
  if (::pipe(pipe_fds) != 0)
    return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  if (pid_ < 0) {
    ::close(pipe_fds[0]);
    return;
  }
  std::string line;
  char c;
  pollfd fd{pipe_fds[0], POLLIN, 0};
  // The 30 s limit applies to each wait for a byte. A child that cannot exec exits with 127, which
  // closes the last write end, so read returns 0 and the address stays empty.
  while (::poll(&fd, 1, 30000) == 1 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n')
    line += c;
  ::close(pipe_fds[0]);
  address_ = line;
}

SessionBus::~SessionBus() {
  // The guard matters: kill with -1 would signal every process this user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

FakeTrayHost::FakeTrayHost(const std::string& bus_address) {
  GError* err = nullptr;
  gchar* address = bus_address.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err)
                                       : g_strdup(bus_address.c_str());
  if (address != nullptr) {
    conn_ = g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &err);
    g_free(address);
  }
  if (err != nullptr) {
    // The text is copied because the GError is freed next.
    error_ = err->message;
    g_error_free(err);
  }
}

FakeTrayHost::~FakeTrayHost() {
  if (conn_ != nullptr) {
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
  }
}

bool FakeTrayHost::Appear() {
  return CallBus("RequestName");
}

bool FakeTrayHost::Vanish() {
  return CallBus("ReleaseName");
}

bool FakeTrayHost::CallBus(const char* method) {
  if (conn_ == nullptr)
    return false;
  const bool request = g_strcmp0(method, "RequestName") == 0;
  // Flags of 0 leave an existing owner in place: the bus then answers with another code than
  // kPrimaryOwner, and Appear returns false. The floating `args` is consumed by the call, so it is
  // not released here.
  GVariant* args = request ? g_variant_new("(su)", kWatcherName, 0u) : g_variant_new("(s)", kWatcherName);
  GError* err = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  method, args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
  if (reply == nullptr) {
    error_ = err->message;
    g_error_free(err);
    return false;
  }
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code == (request ? kPrimaryOwner : kReleased);
}

}  // namespace velmo::tray::testing
