// The window toolkit on Win32: control and form objects with one event slot per window event, the shared window
// procedure that routes messages to them, window class registration and window creation, the message loop,
// `Invoke` and the per-window dispatch queue, DPI scaling with size limits, centring, full screen and the show,
// hide and restore primitives. Its rules are in toolkit.h; this file holds the system calls.
//
// Threads. A window belongs to the thread that created it (for the main window, the process's main thread),
// which runs its message loop, its procedure, its event handlers and the functions queued with `Invoke`. From any
// other thread: `Invoke`, `InvokeSync`, `InvokeRequired`, and the sizing, placement and show/hide operations, whose
// Win32 calls the system forwards to the window's thread as messages (no lock of the toolkit is held across such
// a call, so a window thread that is itself inside an operation cannot deadlock with a caller). `Close`, `SetFont`
// and the slot getters belong to the window's thread. The process-wide handle map and class list have locks of
// their own.
//
// Fatal errors (a class or window the system refuses, a failed invoke message registration, a programming error)
// end the process through the fatal log with the texts below; nothing is retried.
#pragma once

#include <windows.h>
// The Windows headers name CreateWindowW this way; the toolkit's own function of that name is meant here.
#undef CreateWindow

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/mutex.h"
#include "shell/host/windows/toolkit.h"

namespace frelo::winhost::toolkit {

// Process start (idempotent; the first call does the work): takes the program's instance handle, initialises the
// common controls, creates the default font ("MS Shell Dlg 2", 8 point) and registers the invoke message. Every
// other function here calls it, so an explicit call only chooses when it happens.
void Init();
HINSTANCE Instance();
HFONT DefaultFont();
// The number the system gave the invoke message.
UINT InvokeMessage();

// Writes `text` to the fatal log, which ends the process with status 1.
[[noreturn]] void Stop(std::string_view text);

// The interface every control offers to the shared window procedure, the message loop and its children.
class Controller {
 public:
  virtual ~Controller() = default;

  virtual HWND Handle() const = 0;
  // None for a top-level window.
  virtual Controller* Parent() const = 0;
  // The control's own window procedure, called first for each of its messages.
  virtual LRESULT WndProc(UINT message, WPARAM wparam, LPARAM lparam) = 0;
  // Offered the key and mouse messages for this control or its children before they are translated and
  // dispatched; true takes the message.
  virtual bool PreTranslateMessage(MSG* message) = 0;

  virtual EventManager& OnCreate() = 0;
  virtual EventManager& OnClose() = 0;
  virtual EventManager& OnKillFocus() = 0;
  virtual EventManager& OnSetFocus() = 0;
  virtual EventManager& OnDropFiles() = 0;
  virtual EventManager& OnLBDown() = 0;
  virtual EventManager& OnLBUp() = 0;
  virtual EventManager& OnLBDbl() = 0;
  virtual EventManager& OnMBDown() = 0;
  virtual EventManager& OnMBUp() = 0;
  virtual EventManager& OnRBDown() = 0;
  virtual EventManager& OnRBUp() = 0;
  virtual EventManager& OnRBDbl() = 0;
  virtual EventManager& OnMouseMove() = 0;
  virtual EventManager& OnMouseHover() = 0;
  virtual EventManager& OnMouseLeave() = 0;
  virtual EventManager& OnKeyUp() = 0;
  virtual EventManager& OnPaint() = 0;
  virtual EventManager& OnSize() = 0;
  // The slot by its place in the record.
  virtual EventManager& Slot(EventSlot slot) = 0;

  // Runs the dispatch queue; on the window's thread only (elsewhere it stops the process with "InvokeCallbacks
  // must always be called on the window thread").
  virtual void InvokeCallbacks() = 0;
};

// Registers the class with the shared window procedure unless this process already registered it. A refusal
// stops the process with the system's error text.
void RegClassOnlyOnce(std::wstring_view class_name);
// Creates a window of a registered class at the system's default place and size, with no title, owned by or the
// child of `parent` (none for a top-level window). The window is not in the handle map yet. A refusal stops the
// process with "Error occurred in CreateWindow(class, parent, extended style, style)".
HWND CreateWindow(std::wstring_view class_name, Controller* parent, DWORD ex_style, DWORD style);
// Sets (on) or clears (off) `bits` of the window's style; nothing when the style reads as 0.
void SetStyle(HWND window, bool on, DWORD bits);

// The handle map: the shared window procedure routes a window's messages to its control while it is entered.
void RegMsgHandler(Controller* controller);
void UnRegMsgHandler(HWND window);
// None when the window is not in the map.
Controller* GetMsgHandler(HWND window);

// The message loop of the calling thread, until the quit message; answers the quit message's wParam.
int RunMainLoop();
// Posts the quit message (exit code 0) to the calling thread: call it on the window's thread (through `Invoke`
// from elsewhere).
void Exit();

// An icon of the program's resources. Error: "Cannot load icon from resource with id N".
[[nodiscard]] base::Result<HICON> NewIconFromResource(HINSTANCE instance, WORD id);

// A control: a window with its event slots, size limits and dispatch queue. Not copyable or movable, since the
// handle map points at it.
class ControlBase : public Controller {
 public:
  ControlBase() = default;
  ControlBase(const ControlBase&) = delete;
  ControlBase& operator=(const ControlBase&) = delete;
  ~ControlBase() override = default;

  // Registers the class once, creates the window under this control's parent, keeps its handle and enters it in
  // the handle map.
  void Create(std::wstring_view class_name, DWORD ex_style, DWORD style);
  // For a window created with `CreateWindow`: keeps its handle. Call before the control is shared with other
  // threads; enter it in the handle map with `RegMsgHandler`.
  void SetHandle(HWND window) { hwnd_ = window; }
  void SetParent(Controller* parent) { parent_ = parent; }

  HWND Handle() const override { return hwnd_; }
  Controller* Parent() const override { return parent_; }
  // The default procedure.
  LRESULT WndProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  // Takes nothing.
  bool PreTranslateMessage(MSG* message) override;

  EventManager& OnCreate() override { return Slot(EventSlot::kCreate); }
  EventManager& OnClose() override { return Slot(EventSlot::kClose); }
  EventManager& OnKillFocus() override { return Slot(EventSlot::kKillFocus); }
  EventManager& OnSetFocus() override { return Slot(EventSlot::kSetFocus); }
  EventManager& OnDropFiles() override { return Slot(EventSlot::kDropFiles); }
  EventManager& OnLBDown() override { return Slot(EventSlot::kLBDown); }
  EventManager& OnLBUp() override { return Slot(EventSlot::kLBUp); }
  EventManager& OnLBDbl() override { return Slot(EventSlot::kLBDbl); }
  EventManager& OnMBDown() override { return Slot(EventSlot::kMBDown); }
  EventManager& OnMBUp() override { return Slot(EventSlot::kMBUp); }
  EventManager& OnRBDown() override { return Slot(EventSlot::kRBDown); }
  EventManager& OnRBUp() override { return Slot(EventSlot::kRBUp); }
  EventManager& OnRBDbl() override { return Slot(EventSlot::kRBDbl); }
  EventManager& OnMouseMove() override { return Slot(EventSlot::kMouseMove); }
  EventManager& OnMouseHover() override { return Slot(EventSlot::kMouseHover); }
  EventManager& OnMouseLeave() override { return Slot(EventSlot::kMouseLeave); }
  EventManager& OnKeyUp() override { return Slot(EventSlot::kKeyUp); }
  EventManager& OnPaint() override { return Slot(EventSlot::kPaint); }
  EventManager& OnSize() override { return Slot(EventSlot::kSize); }
  EventManager& Slot(EventSlot slot) override { return slots_[static_cast<std::size_t>(slot)]; }

  void InvokeCallbacks() override;

  bool IsForm() const { return isForm_; }
  HFONT Font() const { return font_; }

  // True when the window exists and the calling thread is not its thread.
  bool InvokeRequired() const;
  // On the window's thread runs `function` before returning; elsewhere queues it and posts the invoke message to
  // the window, without waiting. Queued functions run on the window's thread in the order they were queued (those
  // of one calling thread in that thread's order); one invoke message may run several.
  void Invoke(std::function<void()> function);
  // Runs `function` on the window's thread and returns once it ran. The window must stay in the handle map with its
  // thread running the message loop until then, and that thread must not be waiting for the caller.
  void InvokeSync(const std::function<void()>& function);

  // The window's DPI, horizontal and vertical: GetDpiForWindow where the system has it, else the effective DPI
  // of its nearest monitor (0 without one), else the screen's. Virtual so that a test can stand for a monitor of
  // another DPI; every conversion of the control goes through it.
  virtual std::pair<int, int> GetWindowDPI() const;

  // Sizes and positions. Sizes are logical pixels; positions are screen pixels (`Pos`, for a child control in its
  // parent's client coordinates), except that `SetPos` places relative to the work area of the nearest monitor.
  void SetSize(int width, int height);
  void SetMinSize(std::int64_t width, std::int64_t height);
  void SetMaxSize(std::int64_t width, std::int64_t height);
  SizeLimits Limits() const EXCLUDES(mu_);
  std::pair<int, int> Size() const;
  std::pair<int, int> Pos() const;
  void SetPos(int x, int y);

  // Placement.
  void Center();
  // WM_SYSCOMMAND SC_RESTORE, then shown.
  void Restore();
  void Maximise();
  void Minimise();

  // Primitives. `Show` raises the window above all others (topmost, then not topmost) and makes it the
  // foreground window.
  void Show();
  void Hide();
  // Leaves the handle map and destroys the window.
  void Close();
  void SetAlwaysOnTop(bool on);
  void SetFocus();
  bool Visible() const;

  // Decoration. `type` is ICON_SMALL (0) or ICON_BIG (1); another value stops the process with "IconType is
  // invalid".
  void SetIcon(int type, HICON icon);
  // A window without the system menu's icon (a modal dialog frame), unless it is a popup window.
  void DisableIcon();
  // An accent of the composition that lets the desktop show through, where the system offers it.
  void SetTranslucentBackground();
  void SetFont(HFONT font);

 protected:
  // Writes the limits in force for WM_GETMINMAXINFO; true when a limit is set (the message is answered).
  bool ApplyMinMaxInfo(MINMAXINFO* info) const;

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  Controller* parent_ = nullptr;
  bool isForm_ = false;

 private:
  // Moves the window to its position with the clamped form of its size, when its size is not that already.
  void ApplyLimits();

  mutable base::Mutex mu_;
  SizeLimits limits_ GUARDED_BY(mu_);
  std::array<EventManager, kEventSlotCount> slots_;
  DispatchQueue queue_;
};

// A top-level window: the form procedure (WM_CLOSE does not destroy it, WM_DESTROY quits the loop, the size
// limits answer WM_GETMINMAXINFO) and full screen.
class Form : public ControlBase {
 public:
  Form() { isForm_ = true; }

  // The form procedure; a subclass that handles messages of its own passes the rest on to this.
  LRESULT WndProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  // Covers the primary monitor with a popup window, saving the style, extended style and placement; nothing when
  // already in full screen.
  void Fullscreen() EXCLUDES(fullscreenMu_);
  // Puts back what `Fullscreen` saved; nothing unless in full screen.
  void UnFullscreen() EXCLUDES(fullscreenMu_);
  bool IsFullscreen() const EXCLUDES(fullscreenMu_);

 private:
  mutable base::Mutex fullscreenMu_;
  bool isFullscreen_ GUARDED_BY(fullscreenMu_) = false;
  DWORD style_ GUARDED_BY(fullscreenMu_) = 0;
  DWORD exStyle_ GUARDED_BY(fullscreenMu_) = 0;
  WINDOWPLACEMENT previousWindowPlacement_ GUARDED_BY(fullscreenMu_) = {};
};

}  // namespace frelo::winhost::toolkit
