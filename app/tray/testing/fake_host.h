// Test helper: a stand-in for the desktop's notification-area host, for tests that run on a session bus of their own
// (dbus-run-session). The host is whoever owns the watcher name "org.kde.StatusNotifierWatcher"; this helper takes
// and gives up that name on a bus connection of its own, so the programs on the same bus see a host appear and
// vanish. It serves no methods: items that try to register get an error, which is all a desktop without a working
// host would give them too. Calls are synchronous; any thread may make them.
#pragma once

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace velmo::tray::testing {

// A session bus of the test's own (a dbus-daemon child process), for tests that start programs with
// DBUS_SESSION_BUS_ADDRESS set to `address()` instead of running under dbus-run-session.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Empty when the daemon did not start.
  const std::string& address() const { return address_; }

 private:
  int pid_ = -1;
  std::string address_;
};

class FakeTrayHost {
 public:
  // Connects to the session bus at `address`, by default the one named by DBUS_SESSION_BUS_ADDRESS; `error()` says
  // why when that fails.
  explicit FakeTrayHost(const std::string& address = "");
  ~FakeTrayHost();
  FakeTrayHost(const FakeTrayHost&) = delete;
  FakeTrayHost& operator=(const FakeTrayHost&) = delete;

  bool connected() const { return conn_ != nullptr; }
  const std::string& error() const { return error_; }

  // Takes the watcher name; true once this connection owns it.
  bool Appear();
  // Gives the name up; true when it was owned.
  bool Vanish();

 private:
  bool CallBus(const char* method);

  GDBusConnection* conn_ = nullptr;
  std::string error_;
};

}  // namespace velmo::tray::testing
