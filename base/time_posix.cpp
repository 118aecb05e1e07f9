// The calendar conversions on the C library of POSIX systems, whose re-entrant calls keep no shared state.
#include <ctime>
#include <string>

#include "base/time.h"
#include "base/time_internal.h"

namespace base {
namespace {

using time_internal::FromTm;

// Rounds down, not toward zero, so a time half a second before 1970 falls in second -1 rather than
// 0.
std::time_t Seconds(std::chrono::system_clock::time_point t) {
  return static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
}

}  // namespace

CivilTime ToUtcTime(std::chrono::system_clock::time_point t) {
  std::time_t secs = Seconds(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return FromTm(tm, 0);
}

CivilTime ToLocalTime(std::chrono::system_clock::time_point t) {
  std::time_t secs = Seconds(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return FromTm(tm, static_cast<int>(tm.tm_gmtoff));
}

std::chrono::sys_seconds FromUtcTime(const CivilTime& c) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  // `timegm` reads the fields as UTC whatever TZ says, and normalizes a day past the month's end.
  return std::chrono::sys_seconds(std::chrono::seconds(timegm(&tm)));
}

std::optional<CivilTime> ParseCivilTime(std::string_view text, const char* format, std::string_view* rest) {
  // `strptime` needs a terminating NUL, which a `string_view` does not promise.
  std::string s(text);
  std::tm tm{};
  const char* end = strptime(s.c_str(), format, &tm);
  if (end == nullptr)
    return std::nullopt;
  // `end` points into the local copy, so only its offset is used; `*rest` views the caller's text
  // and stays untouched when the match fails.
  if (rest != nullptr)
    *rest = text.substr(static_cast<std::size_t>(end - s.c_str()));
  else if (*end != '\0')
    return std::nullopt;
  return FromTm(tm, 0);
}

}  // namespace base
