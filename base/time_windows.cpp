// The calendar conversions of Windows builds. The C run-time of Windows rejects times before 1970 in its UTC
// conversions and has no strptime, so UTC arithmetic is done with the standard library's calendar types and the
// parser reads the few conversions base needs itself, with the rules of the GNU C library's strptime (which the
// Linux build uses): numbers may be preceded by spaces and end early where one more digit would be out of range,
// names match in any case, full or abbreviated, and white space in the format matches any amount of white space.
#include <array>
#include <cctype>
#include <chrono>
#include <ctime>
#include <string>

#include "base/time.h"
#include "base/time_internal.h"

namespace base {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::sys_days;

constexpr std::array<std::string_view, 7> kDays = {"sunday",   "monday", "tuesday", "wednesday",
                                                   "thursday", "friday", "saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"january",   "february", "march",    "april",
                                                      "may",       "june",     "july",     "august",
                                                      "september", "october",  "november", "december"};

bool StartsWithFolded(std::string_view text, std::string_view word) {
  if (text.size() < word.size())
    return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
      return false;
  }
  return true;
}

// Matches a full or three-letter name from `names` at the start of `text`; the index, or -1.
template <size_t N>
int MatchName(std::string_view& text, const std::array<std::string_view, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    for (std::string_view form : {names[i], names[i].substr(0, 3)}) {
      if (StartsWithFolded(text, form)) {
        text.remove_prefix(form.size());
        return static_cast<int>(i);
      }
    }
  }
  return -1;
}

// Reads at most `width` digits after optional spaces, stopping early when one more digit would pass `max`.
bool ReadNumber(std::string_view& text, int min, int max, int width, int* out) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())))
    return false;
  int value = 0;
  do {
    value = value * 10 + (text.front() - '0');
    text.remove_prefix(1);
  } while (--width > 0 && value * 10 <= max && !text.empty() && std::isdigit(static_cast<unsigned char>(text.front())));
  if (value < min || value > max)
    return false;
  *out = value;
  return true;
}

}  // namespace

CivilTime ToUtcTime(std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::floor<seconds>(t);
  auto day = std::chrono::floor<days>(secs);
  std::chrono::year_month_day ymd(day);
  std::chrono::hh_mm_ss hms(secs - day);
  CivilTime c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  c.hour = static_cast<int>(hms.hours().count());
  c.minute = static_cast<int>(hms.minutes().count());
  c.second = static_cast<int>(hms.seconds().count());
  c.weekday = static_cast<int>(std::chrono::weekday(day).c_encoding());
  c.utc_offset = 0;
  return c;
}

// The local zone is the C run-time's: the TZ variable when it is set, else the system's zone.
CivilTime ToLocalTime(std::chrono::system_clock::time_point t) {
  __time64_t secs = std::chrono::floor<seconds>(t).time_since_epoch().count();
  std::tm tm{};
  if (_localtime64_s(&tm, &secs) != 0) {
    // The run-time converts no time before 1970; such a time is shown in UTC.
    return ToUtcTime(t);
  }
  CivilTime c = time_internal::FromTm(tm, 0);
  c.utc_offset = static_cast<int>((FromUtcTime(c).time_since_epoch() - seconds(secs)).count());
  return c;
}

std::chrono::sys_seconds FromUtcTime(const CivilTime& c) {
  // Months and days past their ends carry over, as with timegm.
  auto ym = std::chrono::year(c.year) / 1 + std::chrono::months(c.month - 1);
  sys_days date = sys_days(ym / 1) + days(c.day - 1);
  return std::chrono::sys_seconds(date) + hours(c.hour) + minutes(c.minute) + seconds(c.second);
}

std::optional<CivilTime> ParseCivilTime(std::string_view text, const char* format, std::string_view* rest) {
  // The fields that strptime leaves in a zeroed struct tm when the format does not name them.
  CivilTime c;
  c.year = 1900;
  c.month = 1;
  c.day = 0;
  c.weekday = 0;
  bool have_weekday = false;
  bool have_date = false;
  for (std::string_view f(format); !f.empty();) {
    char fc = f.front();
    f.remove_prefix(1);
    if (std::isspace(static_cast<unsigned char>(fc))) {
      while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
      continue;
    }
    if (fc != '%' || f.empty()) {
      if (text.empty() || text.front() != fc)
        return std::nullopt;
      text.remove_prefix(1);
      continue;
    }
    char conv = f.front();
    f.remove_prefix(1);
    int value = 0;
    switch (conv) {
      case 'a':
      case 'A':
        c.weekday = MatchName(text, kDays);
        if (c.weekday < 0)
          return std::nullopt;
        have_weekday = true;
        break;
      case 'b':
      case 'B':
      case 'h':
        value = MatchName(text, kMonths);
        if (value < 0)
          return std::nullopt;
        c.month = value + 1;
        have_date = true;
        break;
      case 'd':
      case 'e':
        if (!ReadNumber(text, 1, 31, 2, &c.day))
          return std::nullopt;
        have_date = true;
        break;
      case 'm':
        if (!ReadNumber(text, 1, 12, 2, &c.month))
          return std::nullopt;
        have_date = true;
        break;
      case 'H':
        if (!ReadNumber(text, 0, 23, 2, &c.hour))
          return std::nullopt;
        break;
      case 'M':
        if (!ReadNumber(text, 0, 59, 2, &c.minute))
          return std::nullopt;
        break;
      case 'S':
        if (!ReadNumber(text, 0, 61, 2, &c.second))
          return std::nullopt;
        break;
      case 'Y':
        if (!ReadNumber(text, 0, 9999, 4, &c.year))
          return std::nullopt;
        have_date = true;
        break;
      case 'y':
        if (!ReadNumber(text, 0, 99, 2, &value))
          return std::nullopt;
        c.year = value >= 69 ? 1900 + value : 2000 + value;
        have_date = true;
        break;
      case '%':
        if (text.empty() || text.front() != '%')
          return std::nullopt;
        text.remove_prefix(1);
        break;
      default:
        return std::nullopt;
    }
  }
  if (rest != nullptr)
    *rest = text;
  else if (!text.empty())
    return std::nullopt;
  if (have_date && !have_weekday)
    c.weekday = static_cast<int>(std::chrono::weekday(std::chrono::floor<days>(FromUtcTime(c))).c_encoding());
  return c;
}

}  // namespace base
