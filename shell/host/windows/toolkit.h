// The window toolkit's logic apart from the system: event records and slots, which event a window message
// fires, the per-window dispatch queue, DPI scaling, size limits and their clamping, and the style and placement
// arithmetic.
//
// The Win32 half of the toolkit (toolkit_windows.h: the control and form objects, the shared window procedure,
// class registration, window creation, the message loop, `Invoke`) is built on these pieces and decides nothing
// that is not decided here, so every rule of the toolkit is tested in every build. Message numbers are the
// system's own values, spelled out here because this file does not include the Windows headers.
//
// Threads: `DispatchQueue` may be used from any thread; `EventManager` and `SizeLimits` belong to their owner,
// which guards them as it needs; the rest are plain functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/mutex.h"

namespace frelo::winhost::toolkit {

// Window messages the toolkit acts on.
inline constexpr std::uint32_t kWmCreate = 0x0001;
inline constexpr std::uint32_t kWmDestroy = 0x0002;
inline constexpr std::uint32_t kWmSize = 0x0005;
inline constexpr std::uint32_t kWmSetFocus = 0x0007;
inline constexpr std::uint32_t kWmKillFocus = 0x0008;
inline constexpr std::uint32_t kWmPaint = 0x000F;
inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr std::uint32_t kWmGetMinMaxInfo = 0x0024;
inline constexpr std::uint32_t kWmNotify = 0x004E;
inline constexpr std::uint32_t kWmContextMenu = 0x007B;
inline constexpr std::uint32_t kWmKeyDown = 0x0100;
inline constexpr std::uint32_t kWmKeyUp = 0x0101;
inline constexpr std::uint32_t kWmCommand = 0x0111;
inline constexpr std::uint32_t kWmMouseMove = 0x0200;
inline constexpr std::uint32_t kWmLButtonDown = 0x0201;
inline constexpr std::uint32_t kWmLButtonUp = 0x0202;
inline constexpr std::uint32_t kWmLButtonDblClk = 0x0203;
inline constexpr std::uint32_t kWmRButtonDown = 0x0204;
inline constexpr std::uint32_t kWmRButtonUp = 0x0205;
inline constexpr std::uint32_t kWmRButtonDblClk = 0x0206;
inline constexpr std::uint32_t kWmMButtonDown = 0x0207;
inline constexpr std::uint32_t kWmMButtonUp = 0x0208;
inline constexpr std::uint32_t kWmDropFiles = 0x0233;
inline constexpr std::uint32_t kWmMouseHover = 0x02A1;
inline constexpr std::uint32_t kWmMouseLeave = 0x02A3;

// The name under which the process registers its invoke message; the system gives it its number at run time.
inline constexpr wchar_t kInvokeMessageName[] = L"WkitV0.InvokeCallback";

class Controller;

// A WM_SIZE: `Type` is the message's wParam (SIZE_RESTORED, SIZE_MINIMIZED, ...), `X` and `Y` the low and high 16
// bits of its lParam (the new client width and height).
struct SizeEventData {
  std::uint32_t Type = 0;
  int X = 0;
  int Y = 0;
};
// A mouse message: the pointer's client coordinates (signed low and high words of lParam) and the buttons and keys
// held (wParam).
struct MouseEventData {
  int X = 0;
  int Y = 0;
  std::uint32_t Button = 0;
};
// A WM_KEYUP: the virtual key (wParam) and the key data (lParam: repeat count, scan code, flags).
struct KeyUpEventData {
  std::uint32_t VKey = 0;
  std::uint32_t Code = 0;
};
// A WM_DROPFILES: the dropped files' paths, UTF-8.
struct DropFilesEventData {
  std::vector<std::string> Files;
};

using EventData = std::variant<std::monostate, SizeEventData, MouseEventData, KeyUpEventData, DropFilesEventData>;

// What a handler gets: the control whose window the message was for, and the message's data (none for focus,
// close and paint).
struct Event {
  Controller* Sender = nullptr;
  EventData Data;
};

SizeEventData MakeSizeEventData(std::uint64_t wparam, std::int64_t lparam);
MouseEventData MakeMouseEventData(std::uint64_t wparam, std::int64_t lparam);

// One event slot: at most one handler. Binding replaces the handler bound before; firing an empty slot does
// nothing.
class EventManager {
 public:
  using Handler = std::function<void(const Event&)>;

  void Bind(Handler handler) { handler_ = std::move(handler); }
  void Fire(const Event& event) const {
    if (handler_)
      handler_(event);
  }
  bool Bound() const { return static_cast<bool>(handler_); }

 private:
  Handler handler_;
};

// The event slots of a control, in the order the control record holds them.
enum class EventSlot {
  kCreate,
  kClose,
  kKillFocus,
  kSetFocus,
  kDropFiles,
  kLBDown,
  kLBUp,
  kLBDbl,
  kMBDown,
  kMBUp,
  kRBDown,
  kRBUp,
  kRBDbl,
  kMouseMove,
  kMouseHover,
  kMouseLeave,
  kKeyUp,
  kPaint,
  kSize,
};
inline constexpr std::size_t kEventSlotCount = static_cast<std::size_t>(EventSlot::kSize) + 1;

// What the shared window procedure does with a message for a window of the handle map, after the window's own
// procedure has answered it.
struct Route {
  enum class Kind {
    kNothing,      // no slot fires
    kSlot,         // fire `slot` of the window's control
    kChild,        // hand the message to the procedure of the child control it comes from
    kContextMenu,  // the context menu of the window under the cursor (the application has none)
    kInvoke,       // run the window's dispatch queue
  };
  Kind kind = Kind::kNothing;
  EventSlot slot = EventSlot::kCreate;

  friend bool operator==(const Route&, const Route&) = default;
};

// `invoke_message` is the process's registered invoke message. A WM_COMMAND comes from a child control when its
// lParam (the control's window) is not zero; a WM_NOTIFY always does (its record names the control).
Route RouteMessage(std::uint32_t message, std::int64_t lparam, std::uint32_t invoke_message);

// True for the key (0x100-0x108) and mouse (0x200-0x20D) messages that the message loop first offers to the
// target control's `PreTranslateMessage` and then to its parents'.
bool IsPreTranslated(std::uint32_t message);

// DPI. Sizes in the toolkit's interface are logical pixels at 96 DPI; the system's are physical. Integer
// arithmetic, truncating. A DPI of 0 (a window with no monitor) converts nothing rather than dividing by zero.
inline constexpr int kBaseDpi = 96;
std::int64_t ToPhysical(std::int64_t logical, int dpi);
std::int64_t ToLogical(std::int64_t physical, int dpi);

// A width and a height, or an x and a y.
struct Dimensions {
  std::int64_t first = 0;
  std::int64_t second = 0;

  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

// The size limits of a control, logical pixels; 0 is no limit.
struct SizeLimits {
  std::int64_t minWidth = 0;
  std::int64_t minHeight = 0;
  std::int64_t maxWidth = 0;
  std::int64_t maxHeight = 0;

  bool HasMinimum() const { return minWidth > 0 || minHeight > 0; }
  bool HasMaximum() const { return maxWidth > 0 || maxHeight > 0; }
  // Each axis on its own: a set minimum at least the value replaces it, then a set maximum at most the result
  // replaces that.
  Dimensions Clamp(std::int64_t width, std::int64_t height) const;
  // Stores the minimum; a set maximum below the new minimum is raised to it.
  void SetMinimum(std::int64_t width, std::int64_t height);
  // Stores the maximum; a minimum above a newly set maximum is lowered to it.
  void SetMaximum(std::int64_t width, std::int64_t height);

  friend bool operator==(const SizeLimits&, const SizeLimits&) = default;
};

// The answer to WM_GETMINMAXINFO: the tracking sizes to write (physical pixels; an axis is written only when its
// value is positive), and whether the message is answered here (a limit is set) or goes on to the default
// procedure.
struct MinMaxAnswer {
  bool answered = false;
  std::optional<std::int64_t> minTrackX, minTrackY, maxTrackX, maxTrackY;

  friend bool operator==(const MinMaxAnswer&, const MinMaxAnswer&) = default;
};
MinMaxAnswer AnswerMinMaxInfo(const SizeLimits& limits, int dpi_x, int dpi_y);

// Window styles.
inline constexpr std::uint32_t kWsPopup = 0x80000000;
inline constexpr std::uint32_t kWsVisible = 0x10000000;
inline constexpr std::uint32_t kWsOverlappedWindow = 0x00CF0000;
inline constexpr std::uint32_t kWsExDlgModalFrame = 0x00000001;

// `style` with `bits` set (on) or cleared (off).
std::uint32_t StyleWithBits(std::uint32_t style, bool on, std::uint32_t bits);
// The style of a window in full screen: the overlapped-window bits (caption, frame, system menu, the boxes)
// cleared, popup and visible set; the extended style loses the modal dialog frame.
std::uint32_t FullscreenStyle(std::uint32_t style);
std::uint32_t FullscreenExStyle(std::uint32_t ex_style);

// A rectangle as the system gives it (left and top inside, right and bottom outside).
struct Rect {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
};
// The top-left corner that centres a window of the given size in the work area.
Dimensions CenteredPosition(const Rect& work_area, std::int64_t width, std::int64_t height);

// The per-window dispatch queue: functions queued from any thread, run later on the window's thread in queue
// order. The lock is held only while appending or while taking the whole queue, never while a function runs, so
// a queued function may queue more (they run at a later `RunAll`).
class DispatchQueue {
 public:
  void Append(std::function<void()> function) EXCLUDES(mu_);
  // Takes every queued function, leaving the queue empty.
  std::vector<std::function<void()>> Take() EXCLUDES(mu_);
  // Runs what `Take` gives, in queue order; answers how many ran.
  std::size_t RunAll() EXCLUDES(mu_);

 private:
  base::Mutex mu_;
  std::vector<std::function<void()>> queue_ GUARDED_BY(mu_);
};

}  // namespace frelo::winhost::toolkit
