// Calendar times and the date texts this program reads and writes: RFC 3339 for logs and stored times, HTTP dates
// for the asset server. Pure functions; any thread may call them. The conversions between a time point and a
// calendar time depend on the platform and live in time_posix.cpp; everything else is portable.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// A time of day on a calendar day, as a clock on the wall shows it, with the zone's distance from UTC.
struct CivilTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 4;     // 0 is Sunday; 1 Jan 1970 was a Thursday
  int utc_offset = 0;  // seconds east of UTC
};

// The calendar time of the second holding `t`, in UTC and in the local zone (the TZ variable or the system's).
CivilTime ToUtcTime(std::chrono::system_clock::time_point t);
CivilTime ToLocalTime(std::chrono::system_clock::time_point t);

// The second at which the UTC calendar time `c` begins; `weekday` and `utc_offset` are not read. A day past the
// month's end carries into the next month, as with the C library's conversions.
std::chrono::sys_seconds FromUtcTime(const CivilTime& c);

// Reads `text` by a strptime-style `format` (%a %A %b %d %e %H %M %S %Y %y and literal characters). Without `rest`
// the whole text must match; with it, the text may go on and `*rest` is what follows the match.
std::optional<CivilTime> ParseCivilTime(std::string_view text, const char* format, std::string_view* rest = nullptr);

// RFC 3339 in the local zone: "2025-01-31T08:15:00+01:00", "...Z" where the zone is UTC. `kNanoseconds` adds the
// fraction of the second with its trailing zeros left out ("...:30.12Z"), or none when it is zero.
enum class Rfc3339Precision { kSeconds, kNanoseconds };
std::string FormatRfc3339(std::chrono::system_clock::time_point t,
                          Rfc3339Precision precision = Rfc3339Precision::kSeconds);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; nothing when the text is not such a time or names a day
// that does not exist. Moments beyond the clock's range (about 1677 to 2262) come back as the clock's minimum or
// maximum: as good as long ago or never.
std::optional<std::chrono::system_clock::time_point> ParseRfc3339(std::string_view text);

// HTTP dates: printed as "Mon, 02 Jan 2006 15:04:05 GMT"; read in that form, the obsolete "Monday, 02-Jan-06
// 15:04:05 GMT" and the C library's "Mon Jan  2 15:04:05 2006". A date outside the clock's range is not a date.
std::string FormatHttpTime(std::chrono::system_clock::time_point t);
std::optional<std::chrono::system_clock::time_point> ParseHttpTime(std::string_view text);

}  // namespace base
