// The tray on the real AppIndicator library, on a virtual display with a session bus and no notification-area
// host (the test runs under xvfb-run and dbus-run-session). The test's main thread plays the window host: it runs
// the GTK main loop. A second bus connection plays the desktop and talks to the exported item and its menu.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/tray/testing/fake_host.h"
#include "app/tray/tray.h"
#include "base/log.h"
#include "base/testing/log_capture.h"
#include "base/testing/subprocess.h"

namespace velmo::tray {
namespace {

using namespace std::chrono_literals;

struct RecordingRuntime {
  std::mutex mu;
  std::vector<std::string> calls;
  Runtime Callbacks() {
    auto record = [this](std::string name) {
      return [this, name](const base::Context&) {
        std::lock_guard lock(mu);
        calls.push_back(name);
      };
    };
    return Runtime{record("unminimise"), record("show"), record("hide"), record("quit")};
  }
  std::vector<std::string> Snapshot() {
    std::lock_guard lock(mu);
    return calls;
  }
};

// Runs the main loop until `done` holds; false when the generous bound passes first.
bool SpinUntil(const std::function<bool()>& done, std::chrono::seconds bound = 60s) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A private connection to the session bus, as another program on the desktop would have.
class Desktop {
 public:
  Desktop() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    conn_ = g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
    g_free(address);
  }
  ~Desktop() {
    if (conn_)
      g_object_unref(conn_);
  }
  bool ok() const { return conn_ != nullptr; }

  // Calls a method; nullptr on error (the error text goes to `error`).
  GVariant* Call(const std::string& dest,
                 const std::string& path,
                 const char* iface,
                 const char* method,
                 GVariant* args,
                 std::string* error = nullptr) {
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(conn_, dest.c_str(), path.c_str(), iface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (err) {
      if (error)
        *error = err->message;
      g_error_free(err);
    }
    return reply;
  }

 private:
  GDBusConnection* conn_ = nullptr;
};

struct MenuEntry {
  int id;
  std::string label, type;
};

// The top-level entries of an exported menu, from its layout.
std::vector<MenuEntry> MenuEntries(GVariant* layout_reply) {
  std::vector<MenuEntry> entries;
  GVariant* layout = g_variant_get_child_value(layout_reply, 1);  // (ia{sv}av)
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry e{};
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &e.id, &props, nullptr);
    const gchar* text = nullptr;
    if (g_variant_lookup(props, "label", "&s", &text))
      e.label = text;
    if (g_variant_lookup(props, "type", "&s", &text))
      e.type = text;
    g_variant_unref(props);
    entries.push_back(e);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  return entries;
}

TEST(TrayLinuxTest, WithoutHostExportsMenuAndRunsActions) {
  base::testing::TempDir runtime_dir;  // where the icon file goes
  setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
  auto log = std::make_shared<base::testing::LogCapture>();
  base::log::SetOutput(log);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(own, nullptr) << "needs a session bus (run under dbus-run-session)";
  const std::string own_name = g_dbus_connection_get_unique_name(own);

  RecordingRuntime runtime;
  Manager manager("velmoapp", runtime.Callbacks());
  // Started from another task, as the start-up hook does.
  std::thread([&] { manager.Run(base::Context::Background()); }).join();

  // The desktop side: find the item, wait for its menu to hold the three entries, then use them.
  struct Seen {
    std::string error, menu_path, title, icon_file;
    std::vector<MenuEntry> entries;
  };
  auto desktop = std::async(std::launch::async, [&]() -> Seen {
    Seen seen;
    Desktop d;
    if (!d.ok()) {
      seen.error = "no bus connection";
      return seen;
    }
    const std::string item_path = "/org/ayatana/NotificationItem/velmoapp";
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      GVariant* menu = d.Call(own_name, item_path, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), &seen.error);
      if (!menu)
        continue;
      GVariant* value = nullptr;
      g_variant_get(menu, "(v)", &value);
      seen.menu_path = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
      g_variant_unref(menu);
      const gchar* no_props[] = {nullptr};
      GVariant* layout = d.Call(own_name, seen.menu_path, "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii^as)", 0, -1, no_props), &seen.error);
      if (!layout)
        continue;
      seen.entries = MenuEntries(layout);
      g_variant_unref(layout);
      if (seen.entries.size() == 3)
        break;
    }
    if (seen.entries.size() != 3)
      return seen;
    seen.error.clear();
    // The icon and its title were set before the menu was filled.
    auto property = [&](const char* name) {
      std::string text;
      GVariant* reply = d.Call(own_name, item_path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), &seen.error);
      if (!reply)
        return text;
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      text = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
      g_variant_unref(reply);
      return text;
    };
    seen.title = property("Title");
    seen.icon_file = property("IconThemePath") + "/" + property("IconName") + ".png";
    // Pick "Exit", then middle-click the icon (its direct action).
    GVariant* r =
        d.Call(own_name, seen.menu_path, "com.canonical.dbusmenu", "Event",
               g_variant_new("(isvu)", seen.entries[2].id, "clicked", g_variant_new_int32(0), 0u), &seen.error);
    if (r)
      g_variant_unref(r);
    r = d.Call(own_name, item_path, "org.kde.StatusNotifierItem", "SecondaryActivate", g_variant_new("(ii)", 0, 0),
               &seen.error);
    if (r)
      g_variant_unref(r);
    return seen;
  });

  ASSERT_TRUE(SpinUntil([&] {
    return desktop.wait_for(0s) == std::future_status::ready && runtime.Snapshot().size() >= 3;
  })) << "calls seen: "
      << ::testing::PrintToString(runtime.Snapshot())
      << " desktop: " << (desktop.wait_for(0s) == std::future_status::ready ? desktop.get().error : "still waiting");
  Seen seen = desktop.get();
  ASSERT_EQ(seen.entries.size(), 3u) << seen.error;
  EXPECT_EQ(seen.entries[0].label, "Show");
  EXPECT_EQ(seen.entries[1].type, "separator");
  EXPECT_EQ(seen.entries[2].label, "Exit");
  EXPECT_EQ(seen.error, "");
  EXPECT_EQ(seen.title, "velmoapp");
  gchar* contents = nullptr;
  gsize length = 0;
  ASSERT_TRUE(g_file_get_contents(seen.icon_file.c_str(), &contents, &length, nullptr)) << seen.icon_file;
  Icon icon = EmbeddedIcon();
  EXPECT_EQ(seen.icon_file.rfind(runtime_dir.path() + "/", 0), 0u) << seen.icon_file;
  EXPECT_EQ(std::string(contents, length),
            std::string(reinterpret_cast<const char*>(icon.png.data()), icon.png.size()));
  g_free(contents);
  // The two actions arrive on their own tasks, in any order.
  auto calls = runtime.Snapshot();
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"quit", "show", "unminimise"}));

  // No host on this desktop: said once, and the loop keeps running.
  EXPECT_TRUE(SpinUntil([&] { return log->Count("tray icon host not available") > 0; }));
  bool later = false;
  g_idle_add(
      +[](gpointer p) {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
      },
      &later);
  EXPECT_TRUE(SpinUntil([&] { return later; }));
  EXPECT_EQ(log->Count("tray icon host not available"), 1);

  // The session bus going away is the end of the user's session: the tray asks the shell to quit.
  g_dbus_connection_close_sync(own, nullptr, nullptr);
  EXPECT_TRUE(SpinUntil([&] { return runtime.Snapshot().size() == 4; }));
  EXPECT_EQ(runtime.Snapshot().back(), "quit");
  g_object_unref(own);
}

// A notification-area host on the desktop: the item registers with its watcher and no warning is written.
TEST(TrayLinuxTest, RegistersWithHost) {
  base::testing::TempDir runtime_dir;  // where the icon file goes
  setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
  auto log = std::make_shared<base::testing::LogCapture>();
  base::log::SetOutput(log);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(own, nullptr) << "needs a session bus (run under dbus-run-session)";
  const std::string own_name = g_dbus_connection_get_unique_name(own);

  // The host's watcher, on a connection of its own, served by this thread's main loop.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusConnection* host =
      g_dbus_connection_new_for_address_sync(address,
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, nullptr);
  g_free(address);
  ASSERT_NE(host, nullptr);
  static const char kWatcher[] = R"(<node><interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
      <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
      <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
      <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
      <property name="ProtocolVersion" type="i" access="read"/>
      <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
      <signal name="StatusNotifierItemUnregistered"><arg name="service" type="s"/></signal>
      <signal name="StatusNotifierHostRegistered"/>
    </interface></node>)";
  struct Registration {
    std::string sender, service;
  };
  static std::vector<Registration> registered;
  GDBusInterfaceVTable vtable{};
  vtable.method_call = +[](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      registered.push_back({sender, service});
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  };
  vtable.get_property = +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                            gpointer) -> GVariant* {
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0)
      return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0)
      return g_variant_new_int32(0);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& r : registered)
      g_variant_builder_add(&items, "s", r.service.c_str());
    return g_variant_builder_end(&items);
  };
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcher, nullptr);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(g_dbus_connection_register_object(host, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr,
                                              nullptr, nullptr),
            0u);
  bool owned = false;
  g_bus_own_name_on_connection(
      host, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer owned) { *static_cast<bool*>(owned) = true; }, nullptr, &owned,
      nullptr);
  ASSERT_TRUE(SpinUntil([&] { return owned; }));

  RecordingRuntime runtime;
  Manager manager("velmoapp", runtime.Callbacks());
  manager.Run(base::Context::Background());
  ASSERT_TRUE(SpinUntil([&] { return !registered.empty(); })) << "the item never registered with the host";
  EXPECT_EQ(registered[0].sender, own_name);
  EXPECT_EQ(registered[0].service, "/org/ayatana/NotificationItem/velmoapp");

  // Let everything queued so far run, then look for the warning.
  bool drained = false;
  g_idle_add(
      +[](gpointer p) {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
      },
      &drained);
  ASSERT_TRUE(SpinUntil([&] { return drained; }));
  EXPECT_EQ(log->Count("tray icon host not available"), 0);
  g_dbus_node_info_unref(node);
}

// The tray follows the desktop's host: none at first (asked from another task, as the start-up hook asks, the answer
// waits for the bus), then one that appears, then none again. Each change is logged once.
TEST(TrayLinuxTest, FollowsTheHostComingAndGoing) {
  base::testing::TempDir runtime_dir;
  setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
  auto log = std::make_shared<base::testing::LogCapture>();
  base::log::SetOutput(log);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  testing::FakeTrayHost host;
  ASSERT_TRUE(host.connected()) << "needs a session bus (run under dbus-run-session): " << host.error();

  RecordingRuntime runtime;
  Manager manager("velmoapp", runtime.Callbacks());
  manager.Run(base::Context::Background());
  auto first = std::async(std::launch::async, [&] { return manager.HostAvailable(); });
  ASSERT_TRUE(SpinUntil([&] { return first.wait_for(0s) == std::future_status::ready; }));
  EXPECT_FALSE(first.get());
  EXPECT_EQ(log->Count("tray icon host not available"), 1);

  ASSERT_TRUE(host.Appear()) << host.error();
  EXPECT_TRUE(SpinUntil([&] { return manager.HostAvailable(); }));
  EXPECT_TRUE(SpinUntil([&] { return log->Count("tray icon host available") == 1; }));

  ASSERT_TRUE(host.Vanish()) << host.error();
  EXPECT_TRUE(SpinUntil([&] { return !manager.HostAvailable(); }));
  EXPECT_TRUE(SpinUntil([&] { return log->Count("tray icon host not available") == 2; }));
}

}  // namespace
}  // namespace velmo::tray
