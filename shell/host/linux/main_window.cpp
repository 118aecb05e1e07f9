/*
 * Wraps one GTK top-level window: the constructor applies a start configuration, and later calls
 * change its size, position, state and colours. State queries don't ask GTK; they read flags that
 * the window-state signal handler stores, so a request shows up there only once its event has
 * arrived. Size limits exist twice, as the limits in force and as saved copies, because full
 * screen lifts the first set and leaving it restores them from the second. Page-supplied geometry
 * stays 64-bit until the geometry helpers have brought it into range.
 */
#include "shell/host/linux/main_window.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "shell/host/linux/geometry.h"
#include "shell/host/linux/main_thread.h"

namespace frelo::gtkhost {

MainWindow::MainWindow(const WindowConfig& config) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // Takes a reference of our own, so the pointer stays valid through gtk_widget_destroy until
  // Destroy gives the reference back.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(config.width), static_cast<int>(config.height));
  gtk_window_set_resizable(window_, !config.disable_resize);
  gtk_window_set_decorated(window_, !config.frameless);
  gtk_window_set_keep_above(window_, config.always_on_top);
  min_width_ = saved_min_width_ = ClampLimit(config.min_width);
  min_height_ = saved_min_height_ = ClampLimit(config.min_height);
  max_width_ = saved_max_width_ = ClampLimit(config.max_width);
  max_height_ = saved_max_height_ = ClampLimit(config.max_height);
  // Must come after the default size is set: for a window not yet shown, GetSize reports that
  // default, and ApplyLimits corrects it if it lies outside the limits.
  ApplyLimits();
  SetBackground(config.r, config.g, config.b, config.a);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnState), this);
}

MainWindow::~MainWindow() {
  Destroy();
}

// Safe to call more than once: the cleared window pointer makes a second call, such as the
// destructor's after an explicit Destroy, return before the thread check. Other methods need the
// window and must not follow it.
void MainWindow::Destroy() {
  if (window_ == nullptr)
    return;
  FRELO_DCHECK_ON_WINDOW_THREAD();
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
  window_ = nullptr;
  if (css_)
    g_object_unref(css_);
  css_ = nullptr;
}

gboolean MainWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (w->on_close_)
    w->on_close_();
  // TRUE stops GTK's default handling, which would destroy the window; with no handler set, the
  // close request is simply swallowed.
  return TRUE;  // the close handler decides; the window is never destroyed here
}

// Replaces the whole flag set with the one GDK reports, which also catches changes the user makes
// through the window manager. Returning FALSE lets other handlers see the event.
gboolean MainWindow::OnState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<MainWindow*>(self)->state_ = event->new_window_state;
  return FALSE;
}

void MainWindow::SetContent(GtkWidget* widget) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  gtk_container_add(GTK_CONTAINER(window_), widget);
}

void MainWindow::Show() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void MainWindow::Hide() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  gtk_widget_hide(GTK_WIDGET(window_));
}

bool MainWindow::IsVisible() const {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  // This is the widget's visible flag, not what the user can see: a minimised or covered window
  // still counts as visible.
  return gtk_widget_get_visible(GTK_WIDGET(window_));
}

void MainWindow::Maximise() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  gtk_window_maximize(window_);
}
void MainWindow::Unmaximise() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  gtk_window_unmaximize(window_);
}
void MainWindow::Minimise() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  gtk_window_iconify(window_);
}
void MainWindow::ShowMinimised() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  // Iconified before it is mapped, the window carries the iconic start state in its hints, which the window
  // manager honours when it maps it; iconifying a window already on the screen would let it flash up first, and
  // presenting it would undo the iconifying.
  gtk_window_iconify(window_);
  gtk_widget_show_all(GTK_WIDGET(window_));
}
void MainWindow::Unminimise() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  gtk_window_deiconify(window_);
  // Presenting also raises the window and asks for focus, which deiconifying alone does not
  // promise.
  gtk_window_present(window_);
}

void MainWindow::Fullscreen() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  if (IsFullscreen())
    return;
  // Limits would keep the window from covering the monitor; they come back on leaving full screen.
  min_width_ = min_height_ = max_width_ = max_height_ = 0;
  // The zeroed limits have to reach the window manager before the full-screen request. The saved
  // copies are left alone for Unfullscreen.
  ApplyLimits();
  gtk_window_fullscreen(window_);
}

void MainWindow::Unfullscreen() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  if (!IsFullscreen())
    return;
  gtk_window_unfullscreen(window_);
  // The saved copies also carry changes made during full screen: after SetMinSize(800, 600) there,
  // 800 by 600 takes effect here.
  min_width_ = saved_min_width_;
  min_height_ = saved_min_height_;
  max_width_ = saved_max_width_;
  max_height_ = saved_max_height_;
  ApplyLimits();
}

// Picks the monitor the window is on. Before the window is realized it has no GdkWindow, so the
// primary monitor stands in, then the first one if none is marked primary. Without any monitor the
// area is all zeros.
GdkRectangle MainWindow::WorkArea() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor =
      gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr)
    monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area = {0, 0, 0, 0};
  if (monitor)
    gdk_monitor_get_workarea(monitor, &area);
  return area;
}

void MainWindow::Center() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  GdkRectangle area = WorkArea();
  auto [w, h] = GetSize();
  // The work area's origin is added because it need not be at 0,0. With an area of 1920x1040 at
  // 0,0 and a 1024x768 window, the result is (1920-1024)/2 = 448 and (1040-768)/2 = 136.
  gtk_window_move(window_, area.x + static_cast<int>((area.width - w) / 2),
                  area.y + static_cast<int>((area.height - h) / 2));
}

void MainWindow::SetPosition(int64_t x, int64_t y) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  // The page's numbers are checked before they meet int arithmetic, and the window stays on a monitor.
  GdkRectangle area = WorkArea();
  std::vector<Rect> areas;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle r;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
    areas.push_back({r.x, r.y, r.width, r.height});
  }
  auto [w, h] = GetSize();
  // Gets the window's own work area, which x and y are relative to, and those of all monitors. The
  // returned position goes to GTK as screen coordinates.
  auto [left, top] = PlaceInWorkAreas(x, y, w, h, {area.x, area.y, area.width, area.height}, areas);
  gtk_window_move(window_, left, top);
}

std::pair<int64_t, int64_t> MainWindow::GetPosition() const {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return {x, y};
}

void MainWindow::SetSize(int64_t width, int64_t height) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  // The size stays within the window's limits (GTK would clamp to its hints too, but only after the page's
  // number had been narrowed to int).
  auto [w, h] = ClampSize(width, height, min_width_, min_height_, max_width_, max_height_);
  gtk_window_resize(window_, w, h);
}

std::pair<int64_t, int64_t> MainWindow::GetSize() const {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return {w, h};
}

void MainWindow::SetMinSize(int64_t width, int64_t height) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  // Both copies are written so the limit survives a switch to or from full screen. While full
  // screen lasts the hints are not touched, and Unfullscreen applies the new value.
  min_width_ = saved_min_width_ = ClampLimit(width);
  min_height_ = saved_min_height_ = ClampLimit(height);
  if (!IsFullscreen())
    ApplyLimits();
}

void MainWindow::SetMaxSize(int64_t width, int64_t height) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  max_width_ = saved_max_width_ = ClampLimit(width);
  max_height_ = saved_max_height_ = ClampLimit(height);
  if (!IsFullscreen())
    ApplyLimits();
}

// Sends the limits in force to the window manager, then resizes the window if its current size
// breaks them. Each caller changes the limit fields first.
void MainWindow::ApplyLimits() {
  GdkGeometry hints = {};
  // Both hint flags are always set, so "no limit" needs a number: a minimum of 0 becomes 1 and a
  // maximum of 0 becomes INT16_MAX. That way a lifted limit overwrites the earlier hint.
  hints.min_width = static_cast<int>(std::max<int64_t>(min_width_, 1));
  hints.min_height = static_cast<int>(std::max<int64_t>(min_height_, 1));
  hints.max_width = max_width_ > 0 ? static_cast<int>(max_width_) : INT16_MAX;
  hints.max_height = max_height_ > 0 ? static_cast<int>(max_height_) : INT16_MAX;
  gtk_window_set_geometry_hints(window_, nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  // Grow or shrink the current size into the new limits, keeping the position.
  auto [w, h] = GetSize();
  // The maximum is applied last and so wins over a larger minimum. A 1024x768 window given a
  // minimum width of 1200 yields 1200x768; with a maximum width of 1100 as well, nw ends at 1100.
  int64_t nw = std::max(w, min_width_), nh = std::max(h, min_height_);
  if (max_width_ > 0)
    nw = std::min(nw, max_width_);
  if (max_height_ > 0)
    nh = std::min(nh, max_height_);
  if (nw != w || nh != h)
    SetSize(nw, nh);
}

void MainWindow::SetAlwaysOnTop(bool on) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  gtk_window_set_keep_above(window_, on);
}

void MainWindow::SetTitle(const std::string& title) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  gtk_window_set_title(window_, title.c_str());
}

void MainWindow::SetBackground(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  // The provider is attached once and reloaded on later calls, so a new colour replaces the old
  // rule instead of stacking another provider on the window.
  if (css_ == nullptr) {
    css_ = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  char css[128];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }", r, g, b, a / 255.0);
  gtk_css_provider_load_from_data(css_, css, -1, nullptr);
}

// Changes the process-wide GTK settings object, so it affects every GTK window of the program.
// Values other than 0 and 1 select light.
void MainWindow::SetTheme(int theme) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr)
    return;
  if (theme == 0) {
    // Resetting drops the program's override, so the desktop's own setting applies again; writing
    // FALSE would pin the light theme.
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  } else {
    g_object_set(settings, "gtk-application-prefer-dark-theme", theme == 1 ? TRUE : FALSE, nullptr);
  }
}

namespace {
// Reads the pointer's screen coordinates, as GTK's drag calls expect them, and always reports
// button 1, the primary one. On false the outputs are unset, so callers must check the result
// before reading them.
bool PointerPosition(GtkWindow* window, int* x, int* y, int* button) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr)
    return false;
  gdk_device_get_position(pointer, nullptr, x, y);
  *button = 1;
  return true;
}
}  // namespace

// Hands the move over to the window manager, which follows the pointer from here on. Without a
// pointer device nothing happens.
void MainWindow::BeginMoveDrag() {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  int x, y, button;
  if (PointerPosition(window_, &x, &y, &button))
    gtk_window_begin_move_drag(window_, button, x, y, GDK_CURRENT_TIME);
}

void MainWindow::BeginResizeDrag(GdkWindowEdge edge) {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  int x, y, button;
  if (PointerPosition(window_, &x, &y, &button)) {
    gtk_window_begin_resize_drag(window_, edge, button, x, y, GDK_CURRENT_TIME);
  }
}

std::vector<ScreenInfo> MainWindow::Screens() const {
  FRELO_DCHECK_ON_WINDOW_THREAD();
  std::vector<ScreenInfo> screens;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // Stays null until the window is realized, and then no screen is marked current.
  GdkMonitor* current = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(m, &geometry);
    int scale = gdk_monitor_get_scale_factor(m);
    ScreenInfo s;
    s.is_current = m == current;
    s.is_primary = gdk_monitor_is_primary(m);
    s.width = geometry.width;
    s.height = geometry.height;
    // GDK geometry is in logical pixels: a monitor 1920 wide at scale 2 gives 3840. Widening first
    // keeps the product in 64 bits.
    s.physical_width = int64_t{geometry.width} * scale;
    s.physical_height = int64_t{geometry.height} * scale;
    screens.push_back(s);
  }
  return screens;
}

}  // namespace frelo::gtkhost
