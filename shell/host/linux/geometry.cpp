#include "shell/host/linux/geometry.h"

#include <algorithm>
#include <climits>

namespace frelo::gtkhost {
namespace {

// Anything farther than this from a work area is simply far away; clamping first keeps every sum below in range.
constexpr int64_t kMaxOffset = INT32_MAX;

int64_t Clamp(int64_t value, int64_t lo, int64_t hi) {
  return std::clamp(value, lo, std::max(lo, hi));
}

// How far the point lies outside the rectangle along both axes (0 inside it).
int64_t Distance(int64_t px, int64_t py, const Rect& r) {
  auto axis = [](int64_t p, int64_t start, int64_t extent) -> int64_t {
    if (p < start)
      return start - p;
    int64_t end = start + std::max<int64_t>(extent, 1) - 1;
    return p > end ? p - end : 0;
  };
  return axis(px, r.x, r.width) + axis(py, r.y, r.height);
}

// The start of a span of `length` placed at `pos` and moved into [start, start + extent) as far as it fits.
int64_t Into(int64_t pos, int64_t length, int64_t start, int64_t extent) {
  if (length >= extent)
    return start;
  return Clamp(pos, start, start + extent - length);
}

int ToInt(int64_t value) {
  return static_cast<int>(Clamp(value, INT_MIN, INT_MAX));
}

}  // namespace

std::pair<int, int> PlaceInWorkAreas(int64_t x,
                                     int64_t y,
                                     int64_t width,
                                     int64_t height,
                                     const Rect& current,
                                     std::span<const Rect> work_areas) {
  width = Clamp(width, 0, kMaxWindowExtent);
  height = Clamp(height, 0, kMaxWindowExtent);
  const int64_t want_x = Clamp(current.x, -kMaxOffset, kMaxOffset) + Clamp(x, -kMaxOffset, kMaxOffset);
  const int64_t want_y = Clamp(current.y, -kMaxOffset, kMaxOffset) + Clamp(y, -kMaxOffset, kMaxOffset);
  if (work_areas.empty())
    return {ToInt(current.x), ToInt(current.y)};
  const int64_t centre_x = want_x + width / 2, centre_y = want_y + height / 2;
  const Rect* target = &work_areas.front();
  int64_t best = Distance(centre_x, centre_y, *target);
  for (const Rect& area : work_areas.subspan(1)) {
    if (int64_t d = Distance(centre_x, centre_y, area); d < best) {
      best = d;
      target = &area;
    }
  }
  return {ToInt(Into(want_x, width, target->x, target->width)), ToInt(Into(want_y, height, target->y, target->height))};
}

int64_t ClampLimit(int64_t limit) {
  return Clamp(limit, 0, kMaxWindowExtent);
}

std::pair<int, int> ClampSize(int64_t width,
                              int64_t height,
                              int64_t min_width,
                              int64_t min_height,
                              int64_t max_width,
                              int64_t max_height) {
  auto one = [](int64_t value, int64_t min, int64_t max) {
    int64_t lo = std::max<int64_t>(ClampLimit(min), 1);
    int64_t hi = max > 0 ? ClampLimit(max) : kMaxWindowExtent;
    return static_cast<int>(Clamp(value, lo, hi));
  };
  return {one(width, min_width, max_width), one(height, min_height, max_height)};
}

}  // namespace frelo::gtkhost
