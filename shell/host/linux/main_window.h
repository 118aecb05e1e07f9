// The main window on GTK 3: a top-level window whose whole area is the web view.
//
// Sizes and positions are logical pixels (GTK's units); a position set is relative to the work area of the
// window's monitor, a position read back is in screen coordinates. Every method must run on the window's thread
// (the host wraps calls from other tasks in Invoke/InvokeSync); debug builds check that. Positions and sizes from
// the page are range-checked and kept on a monitor's work area and within the size limits.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/host/linux/main_thread.h"

namespace frelo::gtkhost {

struct WindowConfig {
  std::string title;
  int64_t width = 1024, height = 768;
  int64_t min_width = 0, min_height = 0, max_width = 0, max_height = 0;  // 0: no limit
  bool disable_resize = false;
  bool frameless = false;
  bool always_on_top = false;
  uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct ScreenInfo {
  bool is_current = false, is_primary = false;
  int64_t width = 0, height = 0;  // logical
  int64_t physical_width = 0, physical_height = 0;
};

class MainWindow {
 public:
  explicit MainWindow(const WindowConfig& config);
  ~MainWindow();

  GtkWindow* gtk_window() const { return window_; }
  // Puts the web view (or any widget) into the window.
  void SetContent(GtkWidget* widget);
  // Called when the user asks to close the window; the window itself is never destroyed by that.
  void SetOnClose(std::function<void()> on_close) { on_close_ = std::move(on_close); }

  void Show();  // show and bring forward
  void Hide();
  bool IsVisible() const;
  void Maximise();
  void Unmaximise();
  void Minimise();
  void Unminimise();
  // Iconifies the window before it first appears and shows it: it starts in the task bar, never on the screen.
  void ShowMinimised();
  bool IsMaximised() const { return HasState(GDK_WINDOW_STATE_MAXIMIZED); }
  bool IsMinimised() const { return HasState(GDK_WINDOW_STATE_ICONIFIED); }
  bool IsFullscreen() const { return HasState(GDK_WINDOW_STATE_FULLSCREEN); }
  void Fullscreen();
  void Unfullscreen();
  void Center();
  void SetPosition(int64_t x, int64_t y);
  std::pair<int64_t, int64_t> GetPosition() const;
  void SetSize(int64_t width, int64_t height);
  std::pair<int64_t, int64_t> GetSize() const;
  void SetMinSize(int64_t width, int64_t height);
  void SetMaxSize(int64_t width, int64_t height);
  void SetAlwaysOnTop(bool on);
  void SetTitle(const std::string& title);
  void SetBackground(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  // 0 follow the system, 1 dark, 2 light.
  void SetTheme(int theme);
  void BeginMoveDrag();
  void BeginResizeDrag(GdkWindowEdge edge);
  std::vector<ScreenInfo> Screens() const;
  void Destroy();

 private:
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  bool HasState(GdkWindowState flag) const {
    FRELO_DCHECK_ON_WINDOW_THREAD();
    return (state_ & flag) != 0;
  }
  void ApplyLimits();
  GdkRectangle WorkArea() const;

  GtkWindow* window_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  std::function<void()> on_close_;
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  int64_t min_width_ = 0, min_height_ = 0, max_width_ = 0, max_height_ = 0;
  int64_t saved_min_width_ = 0, saved_min_height_ = 0, saved_max_width_ = 0, saved_max_height_ = 0;
};

}  // namespace frelo::gtkhost
