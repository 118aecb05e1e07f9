/*
 * Turns raw message words, sizes and style bits into plain values, and holds queued functions
 * until they are run. RouteMessage only names what should happen to a message; firing the slot or
 * running the queue is left to its caller. Size limits stay in logical pixels through setting and
 * clamping, and become physical only in AnswerMinMaxInfo. DispatchQueue is the one piece here that
 * locks.
 */
#include "shell/host/windows/toolkit.h"

namespace frelo::winhost::toolkit {

namespace {

// The signed low and high words of an lParam, as the system packs client coordinates.
int LowWord(std::int64_t value) {
  // The narrowing to 16 bits signed carries the sign: 0xFFFB becomes -5, where the mask alone
  // would give 65531.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}
int HighWord(std::int64_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((value >> 16) & 0xFFFF));
}

Route Fire(EventSlot slot) {
  return Route{Route::Kind::kSlot, slot};
}

}  // namespace

SizeEventData MakeSizeEventData(std::uint64_t wparam, std::int64_t lparam) {
  // Sizes are unsigned words: a client area 40000 pixels wide is not negative.
  return SizeEventData{static_cast<std::uint32_t>(wparam), static_cast<int>(lparam & 0xFFFF),
                       static_cast<int>((lparam >> 16) & 0xFFFF)};
}

MouseEventData MakeMouseEventData(std::uint64_t wparam, std::int64_t lparam) {
  // Coordinates are signed: a captured pointer left of or above the client area has negative ones.
  return MouseEventData{LowWord(lparam), HighWord(lparam), static_cast<std::uint32_t>(wparam)};
}

Route RouteMessage(std::uint32_t message, std::int64_t lparam, std::uint32_t invoke_message) {
  // Tested before the switch because the number is known only at run time. A value of 0 means
  // there is no invoke message, so message 0 is not mistaken for one.
  if (invoke_message != 0 && message == invoke_message)
    return Route{Route::Kind::kInvoke};
  switch (message) {
    case kWmSize:
      return Fire(EventSlot::kSize);
    case kWmSetFocus:
      return Fire(EventSlot::kSetFocus);
    case kWmKillFocus:
      return Fire(EventSlot::kKillFocus);
    case kWmPaint:
      return Fire(EventSlot::kPaint);
    case kWmClose:
      return Fire(EventSlot::kClose);
    case kWmKeyUp:
      return Fire(EventSlot::kKeyUp);
    case kWmMouseMove:
      return Fire(EventSlot::kMouseMove);
    case kWmLButtonDown:
      return Fire(EventSlot::kLBDown);
    case kWmLButtonUp:
      return Fire(EventSlot::kLBUp);
    case kWmLButtonDblClk:
      return Fire(EventSlot::kLBDbl);
    case kWmRButtonDown:
      return Fire(EventSlot::kRBDown);
    case kWmRButtonUp:
      return Fire(EventSlot::kRBUp);
    case kWmRButtonDblClk:
      return Fire(EventSlot::kRBDbl);
    case kWmMButtonDown:
      return Fire(EventSlot::kMBDown);
    case kWmMButtonUp:
      return Fire(EventSlot::kMBUp);
    // The hover and leave slots would otherwise never fire; the system sends these once a window asked for them
    // (TrackMouseEvent).
    case kWmMouseHover:
      return Fire(EventSlot::kMouseHover);
    case kWmMouseLeave:
      return Fire(EventSlot::kMouseLeave);
    case kWmDropFiles:
      return Fire(EventSlot::kDropFiles);
    case kWmContextMenu:
      return Route{Route::Kind::kContextMenu};
    case kWmCommand:
      // A menu or accelerator command has no control window; it is the form's own.
      return lparam != 0 ? Route{Route::Kind::kChild} : Route{};
    case kWmNotify:
      return Route{Route::Kind::kChild};
    default:
      return Route{};
  }
}

bool IsPreTranslated(std::uint32_t message) {
  // Hover (0x2A1) and leave (0x2A3) lie outside both ranges, although RouteMessage gives them
  // slots.
  return (message >= 0x100 && message <= 0x108) || (message >= 0x200 && message <= 0x20D);
}

std::int64_t ToPhysical(std::int64_t logical, int dpi) {
  if (dpi == 0)
    return logical;
  // Multiplies first to keep the fraction until the end: 101 at 144 DPI gives 151, while 144 / 96
  // alone would truncate to 1. ToLogical turns that 151 into 100, so a round trip can lose a
  // pixel.
  return logical * dpi / kBaseDpi;
}

std::int64_t ToLogical(std::int64_t physical, int dpi) {
  if (dpi == 0)
    return physical;
  return physical * kBaseDpi / dpi;
}

Dimensions SizeLimits::Clamp(std::int64_t width, std::int64_t height) const {
  if (minWidth > 0 && minWidth >= width)
    width = minWidth;
  if (minHeight > 0 && minHeight >= height)
    height = minHeight;
  // Coming after the minimum, the maximum wins if the two conflict: with a minimum of 500 and a
  // maximum of 300, a width of 100 goes to 500 and then to 300.
  if (maxWidth > 0 && width >= maxWidth)
    width = maxWidth;
  if (maxHeight > 0 && height >= maxHeight)
    height = maxHeight;
  return {width, height};
}

// The latest call wins, which keeps each limited axis in order: with a maximum width of 300, a new
// minimum of 500 makes both 500. A maximum of 0 stays unlimited.
void SizeLimits::SetMinimum(std::int64_t width, std::int64_t height) {
  minWidth = width;
  minHeight = height;
  if (maxWidth > 0 && maxWidth < minWidth)
    maxWidth = minWidth;
  if (maxHeight > 0 && maxHeight < minHeight)
    maxHeight = minHeight;
}

void SizeLimits::SetMaximum(std::int64_t width, std::int64_t height) {
  maxWidth = width;
  maxHeight = height;
  // Without the test for a positive maximum, passing 0 to lift the limit would also wipe out the
  // minimum.
  if (maxWidth > 0 && minWidth > maxWidth)
    minWidth = maxWidth;
  if (maxHeight > 0 && minHeight > maxHeight)
    minHeight = maxHeight;
}

MinMaxAnswer AnswerMinMaxInfo(const SizeLimits& limits, int dpi_x, int dpi_y) {
  MinMaxAnswer answer;
  // An axis without a limit stays empty, so a minimum width of 800 alone gives minTrackX 1000 at
  // 120 DPI and no minTrackY.
  auto positive = [](std::int64_t value) { return value > 0 ? std::optional<std::int64_t>(value) : std::nullopt; };
  if (limits.HasMinimum()) {
    answer.minTrackX = positive(ToPhysical(limits.minWidth, dpi_x));
    answer.minTrackY = positive(ToPhysical(limits.minHeight, dpi_y));
  }
  if (limits.HasMaximum()) {
    answer.maxTrackX = positive(ToPhysical(limits.maxWidth, dpi_x));
    answer.maxTrackY = positive(ToPhysical(limits.maxHeight, dpi_y));
  }
  answer.answered = limits.HasMinimum() || limits.HasMaximum();
  return answer;
}

std::uint32_t StyleWithBits(std::uint32_t style, bool on, std::uint32_t bits) {
  return on ? style | bits : style & ~bits;
}

std::uint32_t FullscreenStyle(std::uint32_t style) {
  // The cleared bits cannot be recovered from the result, so a caller that wants to leave full
  // screen needs the old style. For example, 0x14CF0000 becomes 0x94000000.
  return (style & ~kWsOverlappedWindow) | kWsPopup | kWsVisible;
}

std::uint32_t FullscreenExStyle(std::uint32_t ex_style) {
  return ex_style & ~kWsExDlgModalFrame;
}

Dimensions CenteredPosition(const Rect& work_area, std::int64_t width, std::int64_t height) {
  // Adding left and top matters where the work area does not start at 0: from 1920 to 3840, a
  // width of 800 lands at 2480. A window larger than the area starts before its edge.
  return {work_area.left + (work_area.right - work_area.left) / 2 - width / 2,
          work_area.top + (work_area.bottom - work_area.top) / 2 - height / 2};
}

void DispatchQueue::Append(std::function<void()> function) {
  base::MutexLock lock(mu_);
  queue_.push_back(std::move(function));
}

std::vector<std::function<void()>> DispatchQueue::Take() {
  base::MutexLock lock(mu_);
  // The swap under the lock gives each queued function to exactly one caller, even if several take
  // at once.
  return std::exchange(queue_, {});
}

std::size_t DispatchQueue::RunAll() {
  // Works on a local list, so a function that appends neither deadlocks nor disturbs the loop, and
  // its addition is not in the returned count.
  auto functions = Take();
  for (auto& function : functions)
    function();
  return functions.size();
}

}  // namespace frelo::winhost::toolkit
