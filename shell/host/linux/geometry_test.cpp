#include "shell/host/linux/geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace frelo::gtkhost {
namespace {

// Two monitors side by side; the left one has a panel along its left edge, so its work area does not start at 0.
const std::vector<Rect> kAreas = {{100, 0, 1820, 1080}, {1920, 0, 1280, 1024}};

bool Inside(std::pair<int, int> at, int64_t w, int64_t h, const Rect& area) {
  return at.first >= area.x && at.second >= area.y && at.first + w <= area.x + area.width &&
         at.second + h <= area.y + area.height;
}

TEST(GeometryTest, AnyPagePositionKeepsTheWindowOnAMonitor) {
  const int64_t w = 400, h = 650;
  struct Case {
    int64_t x, y;
    int want_area;  // index in kAreas
  } cases[] = {
      {0, 0, 0},
      {INT_MAX, INT_MAX, 1},
      {INT_MIN, INT_MIN, 0},
      {INT64_MAX, 5, 1},
      {INT64_MIN, INT64_MAX, 0},
      {int64_t{INT_MAX} + 1, int64_t{INT_MIN} - 1, 1},
      {-100, 10, 0},
      {2000, 100, 1},  // onto the second monitor, as a page that moves the window across may ask
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    auto at = PlaceInWorkAreas(c.x, c.y, w, h, kAreas[0], kAreas);
    EXPECT_TRUE(Inside(at, w, h, kAreas[c.want_area])) << at.first << "," << at.second;
  }
  // A position that fits stays where the page asked, relative to the work area.
  EXPECT_EQ(PlaceInWorkAreas(10, 20, w, h, kAreas[0], kAreas), (std::pair<int, int>{110, 20}));
  // A window larger than the work area starts at its corner; without monitors, at the current area's corner.
  EXPECT_EQ(PlaceInWorkAreas(0, 0, 2000, 1200, kAreas[0], kAreas), (std::pair<int, int>{100, 0}));
  EXPECT_EQ(PlaceInWorkAreas(INT64_MAX, INT64_MIN, w, h, kAreas[0], {}), (std::pair<int, int>{100, 0}));
}

TEST(GeometryTest, AnyPageSizeStaysWithinTheLimits) {
  struct Case {
    int64_t w, h, min_w, min_h, max_w, max_h;
    std::pair<int, int> want;
  } cases[] = {
      {INT64_MAX, INT64_MAX, 400, 650, 900, 900, {900, 900}},
      {INT64_MIN, INT_MIN, 400, 650, 900, 900, {400, 650}},
      {int64_t{INT_MAX} + 1, 700, 400, 650, 900, 900, {900, 700}},
      {INT64_MAX, INT64_MAX, 0, 0, 0, 0, {kMaxWindowExtent, kMaxWindowExtent}},  // no maximum: the X limit
      {0, -5, 0, 0, 0, 0, {1, 1}},
      {500, 500, INT64_MAX, INT64_MIN, INT64_MIN, INT64_MAX, {kMaxWindowExtent, 500}},
      {500, 700, 400, 650, 900, 900, {500, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(ClampSize(c.w, c.h, c.min_w, c.min_h, c.max_w, c.max_h), c.want);
  }
  EXPECT_EQ(ClampLimit(INT64_MAX), kMaxWindowExtent);
  EXPECT_EQ(ClampLimit(INT64_MIN), 0);
}

}  // namespace
}  // namespace frelo::gtkhost
