// What the platform forms of the calendar conversions share: a broken-down C time as a `CivilTime`.
#pragma once

#include <ctime>

#include "base/time.h"

namespace base::time_internal {

inline CivilTime FromTm(const std::tm& tm, int utc_offset) {
  CivilTime c;
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  c.weekday = tm.tm_wday;
  c.utc_offset = utc_offset;
  return c;
}

}  // namespace base::time_internal
