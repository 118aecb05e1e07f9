/*
 * Checks the date formatting and parsing, and the calendar conversions beneath them, against fixed
 * Unix seconds. Three of the tests walk a table and trace each row's text, so a failure shows
 * which row broke. Local-zone results depend on the process-wide TZ variable, so the tests that
 * check them hold a `ScopedZone` during the conversion.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/testing/env.h"

namespace base {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// Sets the local zone for the duration of a test and puts the previous one back.
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    // The value is copied because changing the environment may invalidate the pointer from
    // `getenv`. An unset TZ leaves `old_` empty, and the destructor then unsets it again.
    if (const char* old = std::getenv("TZ"))
      old_ = old;
    Set(tz);
  }
  ~ScopedZone() { Set(old_ ? old_->c_str() : nullptr); }
  static void Set(const char* tz) {
    if (tz)
      testing::SetEnv("TZ", tz);
    else
      testing::UnsetEnv("TZ");
    // `localtime_r` is not required to look at TZ again by itself, so the change is applied here.
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

std::int64_t UnixSeconds(system_clock::time_point t) {
  return std::chrono::duration_cast<seconds>(t.time_since_epoch()).count();
}

TEST(TimeTest, Rfc3339InTheLocalZone) {
  const system_clock::time_point t{seconds(1714558830)};
  // POSIX zone strings count hours west of UTC as positive, the reverse of RFC 3339: "IST-5:30"
  // prints as +05:30.
  struct Case {
    const char* tz;
    nanoseconds past;
    Rfc3339Precision precision;
    const char* text;
  } cases[] = {
      {"UTC", nanoseconds(0), Rfc3339Precision::kNanoseconds, "2024-05-01T10:20:30Z"},
      {"UTC", nanoseconds(120000000), Rfc3339Precision::kNanoseconds, "2024-05-01T10:20:30.12Z"},
      {"UTC", nanoseconds(5), Rfc3339Precision::kNanoseconds, "2024-05-01T10:20:30.000000005Z"},
      {"UTC", nanoseconds(120000000), Rfc3339Precision::kSeconds, "2024-05-01T10:20:30Z"},
      {"EST5EDT", nanoseconds(0), Rfc3339Precision::kNanoseconds, "2024-05-01T06:20:30-04:00"},  // UTC-4 in May
      {"EST5EDT", nanoseconds(0), Rfc3339Precision::kSeconds, "2024-05-01T06:20:30-04:00"},
      {"IST-5:30", nanoseconds(0), Rfc3339Precision::kSeconds, "2024-05-01T15:50:30+05:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScopedZone zone(c.tz);
    EXPECT_EQ(FormatRfc3339(t + c.past, c.precision), c.text);
    auto back = ParseRfc3339(c.text);
    ASSERT_TRUE(back.has_value());
    // Text printed with `kSeconds` has lost its fraction, so the 120 ms row reads back as plain
    // `t`.
    EXPECT_EQ(*back, c.precision == Rfc3339Precision::kSeconds ? t : t + c.past);
  }
}

TEST(TimeTest, ParseRfc3339) {
  const auto kNever = system_clock::time_point::max();
  const auto kLongAgo = system_clock::time_point::min();
  // The offset is subtracted to reach UTC: +01:00 moves 981173106 back 3600 s to 981169506, and
  // -07:30 moves it on 27000 s to 981200106. In the ten-digit fraction the last digit is cut, not
  // rounded.
  struct Case {
    const char* text;
    std::optional<system_clock::time_point> time;
  } cases[] = {
      {"2001-02-03T04:05:06Z", system_clock::from_time_t(981173106)},
      {"2001-02-03T04:05:06+01:00", system_clock::from_time_t(981169506)},
      {"2001-02-03T04:05:06-07:30", system_clock::from_time_t(981200106)},
      {"2001-02-03T04:05:06.5Z", system_clock::from_time_t(981173106) + std::chrono::milliseconds(500)},
      {"2001-02-03T04:05:06.1234567891Z", system_clock::from_time_t(981173106) + nanoseconds(123456789)},
      {"2000-02-29T00:00:00Z", system_clock::from_time_t(951782400)},
      {"9999-12-31T23:59:59Z", kNever},
      {"0001-01-01T00:00:00Z", kLongAgo},
      {"2001-02-30T04:05:06Z", std::nullopt},  // no such day
      {"2001-02-29T04:05:06Z", std::nullopt},
      {"2001-13-03T04:05:06Z", std::nullopt},
      {"2001-02-03T24:05:06Z", std::nullopt},
      {"2001-02-03T04:05:06", std::nullopt},  // the zone is needed
      {"2001-02-03T04:05:06.Z", std::nullopt},
      {"2001-02-03T04:05:06+0100", std::nullopt},
      {"2001-02-03T04:05:06Z\n", std::nullopt},
      {"2001-02-03 04:05:06Z", std::nullopt},
      {"not a time", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseRfc3339(c.text), c.time);
  }
}

TEST(TimeTest, HttpDatesWithinTheClockRange) {
  // The 2262 row holds because the HTTP parser converts each whole second in range exactly;
  // `ParseRfc3339` would turn that same second into the clock's maximum.
  struct Case {
    const char* text;
    std::optional<std::int64_t> unix_seconds;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Fri, 11 Apr 2262 23:47:16 GMT", 9223372036},  // the last second a time point holds
      {"Sat, 12 Apr 2262 00:00:00 GMT", std::nullopt},
      {"Mon, 01 Jan 3000 00:00:00 GMT", std::nullopt},
      {"Fri, 01 Jan 1600 00:00:00 GMT", std::nullopt},
      {"not a date", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseHttpTime(c.text);
    // Stops the test on a mismatch, so that below a set `t` implies a set `c.unix_seconds` and
    // both can be dereferenced.
    ASSERT_EQ(t.has_value(), c.unix_seconds.has_value());
    if (t) {
      EXPECT_EQ(UnixSeconds(*t), *c.unix_seconds);
    }
  }
}

TEST(TimeTest, HttpDatePrintsTheFormatItReadsAndNeedsTheZone) {
  const auto t = system_clock::from_time_t(1765800000);
  EXPECT_EQ(FormatHttpTime(t), "Mon, 15 Dec 2025 12:00:00 GMT");
  // The round trip is exact only because `t` is a whole second; HTTP dates carry no fraction.
  EXPECT_EQ(ParseHttpTime(FormatHttpTime(t)), t);
  EXPECT_EQ(ParseHttpTime("Mon, 15 Dec 2025 12:00:00"), std::nullopt);
}

TEST(TimeTest, CivilTimes) {
  // One millisecond before March in a leap year: rounding up instead of down would change every
  // field from the month to the second.
  const system_clock::time_point t{seconds(951868799) + std::chrono::milliseconds(999)};  // 2000-02-29T23:59:59.999Z
  CivilTime utc = ToUtcTime(t);
  EXPECT_EQ(std::tie(utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second, utc.weekday, utc.utc_offset),
            std::make_tuple(2000, 2, 29, 23, 59, 59, 2, 0));
  EXPECT_EQ(FromUtcTime(utc).time_since_epoch().count(), 951868799);
  {
    ScopedZone zone("EST5EDT");  // UTC-5 in February
    CivilTime local = ToLocalTime(t);
    // 23:59:59 UTC less five hours is 18:59:59, still on the 29th.
    EXPECT_EQ(std::tie(local.day, local.hour, local.utc_offset), std::make_tuple(29, 18, -5 * 3600));
  }
  CivilTime past_the_end = utc;
  past_the_end.day = 30;  // carries into March
  // 30 February 2000 is read as 1 March, exactly one day after the 29th.
  EXPECT_EQ(FromUtcTime(past_the_end).time_since_epoch().count(), 951868799 + 86400);

  std::string_view rest;
  auto parsed = ParseCivilTime("2024-05-01T10-20-30.123.log", "%Y-%m-%dT%H-%M-%S", &rest);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(std::tie(parsed->year, parsed->month, parsed->day, parsed->hour, parsed->minute, parsed->second),
            std::make_tuple(2024, 5, 1, 10, 20, 30));
  // `rest` begins right after the seconds, the last field the format names.
  EXPECT_EQ(rest, ".123.log");
  EXPECT_EQ(ParseCivilTime("2024-05-01T10-20-30.123.log", "%Y-%m-%dT%H-%M-%S"), std::nullopt) << "all must match";
  // `rest` excuses extra text after the match, not text that ends before the format does.
  EXPECT_EQ(ParseCivilTime("2024-05-01", "%Y-%m-%dT%H-%M-%S", &rest), std::nullopt);
}

}  // namespace
}  // namespace base
