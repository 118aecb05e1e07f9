// Window geometry asked for by the page, made safe for the window system.
//
// The page can send any 64-bit number as a position or size. GTK and X take `int` (X even 16-bit coordinates), so
// the numbers are range-checked in 64-bit arithmetic before anything is converted, and the result keeps the window
// where the user can reach it: inside a monitor's work area, at a size within the window's limits. Pure functions;
// any thread may call them.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

namespace frelo::gtkhost {

struct Rect {
  int64_t x = 0, y = 0, width = 0, height = 0;
};

// The largest width or height a window may have: X sizes and coordinates are 16-bit.
inline constexpr int64_t kMaxWindowExtent = 32767;

// The screen position for a window of `width` × `height` that the page asked to place at (x, y) relative to the
// work area `current` (the one of the window's monitor). The window goes into the work area (of `work_areas`)
// nearest to the asked-for place, as far as it fits: a window larger than the work area starts at its top-left
// corner. Without any work area the window goes to `current`'s corner.
std::pair<int, int> PlaceInWorkAreas(int64_t x,
                                     int64_t y,
                                     int64_t width,
                                     int64_t height,
                                     const Rect& current,
                                     std::span<const Rect> work_areas);

// A size limit the page gave (0: none), within 0 and kMaxWindowExtent.
int64_t ClampLimit(int64_t limit);

// The size for the page's `width` × `height`: at least the minimum (and 1), at most the maximum (when set) and
// kMaxWindowExtent.
std::pair<int, int> ClampSize(int64_t width,
                              int64_t height,
                              int64_t min_width,
                              int64_t min_height,
                              int64_t max_width,
                              int64_t max_height);

}  // namespace frelo::gtkhost
