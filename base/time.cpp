/*
 * Converts time points to RFC 3339 and HTTP date text and back. Both directions go through a
 * `CivilTime`: formatting splits the time point into calendar fields and prints them, parsing
 * fills the fields and hands them to `FromUtcTime`. RFC 3339 text is printed in the local zone,
 * HTTP dates in UTC. Moments outside the clock's range are clamped by `ParseRfc3339` but refused
 * by `ParseHttpTime`.
 */
#include "base/time.h"

#include <fmt/format.h>

#include <cstdint>

namespace base {
namespace {

using Clock = std::chrono::system_clock;

// The zone as RFC 3339 writes it: "Z" for UTC, "+HH:MM" or "-HH:MM" otherwise.
std::string Rfc3339Zone(int utc_offset) {
  if (utc_offset == 0)
    return "Z";
  // The magnitude is split so that neither part comes out negative: 19800 gives +05:30, -14400
  // gives -04:00.
  int off = utc_offset < 0 ? -utc_offset : utc_offset;
  return fmt::format("{}{:02d}:{:02d}", utc_offset < 0 ? '-' : '+', off / 3600 % 100, off / 60 % 60);
}

// Reads exactly `n` digits at `pos`, with no sign or space allowed. `out` may hold a partial value
// after a failure.
bool ParseDigits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size())
    return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9')
      return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::string FormatRfc3339(Clock::time_point t, Rfc3339Precision precision) {
  CivilTime c = ToLocalTime(t);
  std::string out =
      fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour, c.minute, c.second);
  if (precision == Rfc3339Precision::kNanoseconds) {
    // Flooring keeps the fraction non-negative before 1970: half a second before the epoch is
    // second -1 plus 500000000 ns, matching the second `ToLocalTime` shows.
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - std::chrono::floor<std::chrono::seconds>(t));
    if (nanos.count() != 0) {
      std::string frac = fmt::format(".{:09d}", nanos.count());
      while (frac.back() == '0')
        frac.pop_back();
      out += frac;
    }
  }
  return out + Rfc3339Zone(c.utc_offset);
}

std::optional<Clock::time_point> ParseRfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The size check has to come before the direct reads such as `s[4]`, which check no bounds
  // themselves.
  if (!ParseDigits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !ParseDigits(s, 5, 2, month) || s[7] != '-' ||
      !ParseDigits(s, 8, 2, day) || s[10] != 'T' || !ParseDigits(s, 11, 2, hour) || s[13] != ':' ||
      !ParseDigits(s, 14, 2, minute) || s[16] != ':' || !ParseDigits(s, 17, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  size_t pos = 19;
  std::chrono::nanoseconds frac{0};
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    long long ns = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are consumed but dropped, so `ns` stays below one second.
      if (pos - start < 9)
        ns = ns * 10 + (s[pos] - '0');
      ++pos;
    }
    if (pos == start)
      return std::nullopt;
    // Scales a short fraction to nanoseconds: "5" becomes 500000000.
    for (size_t digits = pos - start; digits < 9; ++digits)
      ns *= 10;
    frac = std::chrono::nanoseconds(ns);
  }
  long offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // The first `ParseDigits` only proves that the hour digits exist, so the colon needs its own
    // bounds check.
    if (!ParseDigits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !ParseDigits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = (s[pos] == '-' ? -1 : 1) * (oh * 3600L + om * 60L);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size())
    return std::nullopt;
  using namespace std::chrono;
  // Without this check `FromUtcTime` would carry 30 February 2001 into 2 March.
  if (!year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)).ok())
    return std::nullopt;  // a day past the month's end
  CivilTime c;
  c.year = year;
  c.month = month;
  c.day = day;
  c.hour = hour;
  c.minute = minute;
  c.second = second;
  // The clock spans only a few centuries around 1970; moments beyond it are as good as never / long ago.
  const auto secs = FromUtcTime(c).time_since_epoch() - seconds(offset);
  // The second of margin at each end leaves room to add `frac` without overflow.
  if (secs >= duration_cast<seconds>(Clock::duration::max()) - seconds(1))
    return Clock::time_point::max();
  if (secs <= duration_cast<seconds>(Clock::duration::min()) + seconds(1))
    return Clock::time_point::min();
  return Clock::time_point(secs) + duration_cast<Clock::duration>(frac);
}

std::string FormatHttpTime(Clock::time_point t) {
  CivilTime c = ToUtcTime(t);
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The names come from the tables above, so the text does not change with the C locale.
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", kDays[c.weekday], c.day, kMonths[c.month - 1],
                     c.year, c.hour, c.minute, c.second);
}

std::optional<Clock::time_point> ParseHttpTime(std::string_view text) {
  for (const char* format : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    std::optional<CivilTime> c = ParseCivilTime(text, format);
    if (!c)
      continue;
    // A time point counts nanoseconds in 64 bits, which reaches from about 1677 to 2262. A date outside that
    // range cannot be converted without overflow; like a date that does not parse, it is ignored.
    using std::chrono::seconds;
    constexpr auto kMin = std::chrono::duration_cast<seconds>(Clock::duration::min()).count();
    constexpr auto kMax = std::chrono::duration_cast<seconds>(Clock::duration::max()).count();
    std::int64_t secs = FromUtcTime(*c).time_since_epoch().count();
    // The first format that matches decides: an out-of-range date ends the search.
    if (secs < kMin || secs > kMax)
      return std::nullopt;
    return Clock::from_time_t(static_cast<std::time_t>(secs));
  }
  return std::nullopt;
}

}  // namespace base
