// The Linux notification-area facility: a StatusNotifierItem through libayatana-appindicator.
//
// All GTK and AppIndicator calls happen on the thread that runs the default main context (the window host's GTK
// main loop on the main thread). Operations from other threads are queued and run in order by one idle source.
// See tray.h for why click actions are moved off that thread.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/tray/tray.h"
#include "base/files.h"
#include "base/log.h"
#include "base/mutex.h"
#include "base/task.h"

namespace velmo::tray {
namespace {

// The desktop's notification-area host is whoever owns this name on the session bus: items register with it, and
// it passes them on to the panels that draw them.
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

// How long a caller off the main loop waits for the bus to tell whether a host is there, the first time.
constexpr auto kFirstHostAnswerWait = std::chrono::seconds(5);

class AppIndicatorFacility final : public Facility {
 public:
  explicit AppIndicatorFacility(std::string id) : id_(std::move(id)) {}

  void Run(std::function<void()> on_ready, std::function<void()> on_exit) override {
    {
      base::MutexLock lock(host_mu_);
      watching_ = true;
    }
    Post([this, on_ready = std::move(on_ready), on_exit = std::move(on_exit)]() mutable {
      Register(std::move(on_ready), std::move(on_exit));
    });
  }

  void SetIcon(const Icon& icon) override {
    std::string png(reinterpret_cast<const char*>(icon.png.data()), icon.png.size());
    Post([this, png = std::move(png)] { InstallIcon(png); });
  }

  void SetTooltip(std::string_view text) override {
    // AppIndicator exposes no tooltip; hosts show the item's title when the pointer rests on it.
    Post([this, text = std::string(text)] { app_indicator_set_title(indicator_, text.c_str()); });
  }

  void SetDoubleClickAction(std::function<void()>) override {
    // A StatusNotifierItem has no double click, and AppIndicator keeps the primary click for the menu. Its one
    // direct action on the icon is the secondary activation (a middle click), and that can only activate a visible
    // entry of the menu. So the middle click activates the first entry; the tray puts "Show" there, which is what
    // its double click does.
    Post([this] { direct_action_on_first_entry_ = true; });
  }

  MenuItem AddMenuItem(std::string_view title, std::string_view tooltip, std::function<void()> on_click) override {
    MenuItem handle{next_id_.fetch_add(1)};
    Post([this, title = std::string(title), tooltip = std::string(tooltip), on_click = std::move(on_click)]() mutable {
      GtkWidget* item = gtk_menu_item_new_with_label(title.c_str());
      gtk_widget_set_tooltip_text(item, tooltip.c_str());
      ConnectAction(item, std::move(on_click));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
      gtk_widget_show(item);
      if (direct_action_on_first_entry_ && !has_entry_)
        app_indicator_set_secondary_activate_target(indicator_, item);
      has_entry_ = true;
    });
    return handle;
  }

  bool HostAvailable() override {
    base::MutexLock lock(host_mu_);
    // The first answer arrives through the main loop, so a caller on that loop's thread cannot wait for it; it
    // gets "no host" until the bus has answered, which keeps a window it would hide reachable.
    bool on_loop = g_main_context_is_owner(g_main_context_default()) || std::this_thread::get_id() == loop_thread_;
    if (watching_ && host_ == HostState::kUnknown && !on_loop)
      host_cv_.WaitFor(host_mu_, kFirstHostAnswerWait,
                       [&]() REQUIRES(host_mu_) { return host_ != HostState::kUnknown; });
    return host_ == HostState::kPresent;
  }

  void AddSeparator() override {
    Post([this] {
      GtkWidget* separator = gtk_separator_menu_item_new();
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), separator);
      gtk_widget_show(separator);
    });
  }

 private:
  // Runs `fn` on the main context's thread, after everything posted before it.
  void Post(std::function<void()> fn) {
    base::MutexLock lock(mu_);
    queue_.push_back(std::move(fn));
    if (scheduled_)
      return;
    scheduled_ = true;
    g_idle_add(&AppIndicatorFacility::Drain, this);
  }

  static gboolean Drain(gpointer data) {
    auto* self = static_cast<AppIndicatorFacility*>(data);
    std::deque<std::function<void()>> work;
    {
      base::MutexLock lock(self->mu_);
      work.swap(self->queue_);
      self->scheduled_ = false;
    }
    for (auto& fn : work)
      fn();
    return G_SOURCE_REMOVE;
  }

  // Click actions leave the GTK thread at once.
  static void ConnectAction(GtkWidget* item, std::function<void()> action) {
    auto* heap = new std::function<void()>(std::move(action));
    g_signal_connect_data(
        item, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer fn) { base::Spawn(*static_cast<std::function<void()>*>(fn)); }), heap,
        +[](gpointer fn, GClosure*) { delete static_cast<std::function<void()>*>(fn); }, GConnectFlags(0));
  }

  void Register(std::function<void()> on_ready, std::function<void()> on_exit) {
    {
      base::MutexLock lock(host_mu_);
      loop_thread_ = std::this_thread::get_id();
    }
    on_exit_ = std::move(on_exit);
    base::log::StartupStep("tray registering");
    indicator_ = app_indicator_new(id_.c_str(), id_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    menu_ = gtk_menu_new();
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    // Whether a host shows the icon, now and whenever one comes or goes (a panel restarting, an extension switched
    // on or off). AppIndicator registers the item again with each new host by itself.
    g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                     &AppIndicatorFacility::HostAppeared, &AppIndicatorFacility::HostVanished, this, nullptr);
    // The end of the session bus is the end of the user's session.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &AppIndicatorFacility::GotBus, this);
    base::log::StartupStep("tray registered");
    base::Spawn(std::move(on_ready));
  }

  static void HostAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<AppIndicatorFacility*>(data);
    if (self->SetHost(HostState::kPresent) == HostState::kAbsent)
      base::log::Info().Msg("tray icon host available");
  }

  // Also called when there is no session bus at all.
  static void HostVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<AppIndicatorFacility*>(data);
    // A desktop without a notification-area host: the program runs on without an icon.
    if (self->SetHost(HostState::kAbsent) != HostState::kAbsent)
      base::log::Warn().Msg("tray icon host not available");
  }

  enum class HostState { kUnknown, kPresent, kAbsent };

  // Records the new state and answers the one before.
  HostState SetHost(HostState state) {
    HostState before;
    {
      base::MutexLock lock(host_mu_);
      before = std::exchange(host_, state);
    }
    host_cv_.NotifyAll();
    return before;
  }

  static void GotBus(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<AppIndicatorFacility*>(data);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (bus == nullptr) {
      g_error_free(error);
      return;
    }
    g_signal_connect(bus, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                       auto* self = static_cast<AppIndicatorFacility*>(data);
                       if (self->on_exit_)
                         base::Spawn(self->on_exit_);
                     }),
                     self);
    // The shared connection lives as long as the process; our reference keeps it so.
  }

  // Writes the PNG into a private folder and points the indicator's icon theme path at it.
  void InstallIcon(const std::string& png) {
    if (icon_dir_.empty()) {
      std::string dir_template = std::string(g_get_user_runtime_dir()) + "/" + id_ + "-tray-XXXXXX";
      std::vector<char> buffer(dir_template.begin(), dir_template.end());
      buffer.push_back('\0');
      if (mkdtemp(buffer.data()) == nullptr) {
        base::log::Warn().Err(base::PathError("mkdtemp", dir_template, errno)).Msg("tray icon");
        return;
      }
      icon_dir_ = buffer.data();
      std::string dir = icon_dir_, file = icon_dir_ + "/" + id_ + ".png";
      base::AtExit([dir, file] {
        (void)base::RemoveFileIfExists(file);  // best-effort
        ::rmdir(dir.c_str());
      });
    }
    if (auto st = base::WriteFileAtomic(icon_dir_ + "/" + id_ + ".png", png, base::Permissions::kShared); !st) {
      base::log::Warn().Err(st.error()).Msg("tray icon");
      return;
    }
    app_indicator_set_icon_theme_path(indicator_, icon_dir_.c_str());
    app_indicator_set_icon_full(indicator_, id_.c_str(), id_.c_str());
  }

  const std::string id_;
  std::atomic<int> next_id_ = 0;

  base::Mutex mu_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(mu_);
  bool scheduled_ GUARDED_BY(mu_) = false;

  // Touched only on the main context's thread.
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  bool direct_action_on_first_entry_ = false;
  bool has_entry_ = false;
  std::function<void()> on_exit_;
  std::string icon_dir_;

  base::Mutex host_mu_;
  base::CondVar host_cv_;
  bool watching_ GUARDED_BY(host_mu_) = false;        // Run was called
  std::thread::id loop_thread_ GUARDED_BY(host_mu_);  // the thread that runs the main loop
  HostState host_ GUARDED_BY(host_mu_) = HostState::kUnknown;
};

}  // namespace

std::unique_ptr<Facility> NewPlatformFacility(std::string_view id) {
  return std::make_unique<AppIndicatorFacility>(std::string(id));
}

}  // namespace velmo::tray
