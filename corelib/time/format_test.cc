/*
 * Checks the writing and reading of time text at two levels: the engine's format() is called
 * directly for single directives and extreme second counts, and the public functions cover
 * instants, parsing, error messages and round trips. Most checks are rows of a table run by a
 * loop, which captures the row's text so that a failure names its case. Many rows share one
 * instant, kFriday, so their expected texts can be compared with each other. The New York checks
 * run only when that zone can be loaded.
 */
#include "corelib/time/format.h"
#include "corelib/time/internal/time_zone_format.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <string>

namespace KVTx_corex {
namespace {

using time_internal::ktz::detail::format;

// 2013-06-28 19:08:09 UTC, a Friday.
constexpr int64_t kFriday = 1372446489;

TEST_CASE("the engine writes its own directives") {
  const TimeZone utc = UTCTimeZone();
  const TimeZone plus = FixedTimeZone(5 * 3600 + 30 * 60);
  // Half a minute west of UTC: forms without seconds have only zeros to show and so take a plus
  // sign, while the forms with seconds keep the minus.
  const TimeZone minus_seconds = FixedTimeZone(-30);
  // The offset is -30615 seconds. %z and %:z cut the 15 seconds off rather than round them.
  const TimeZone minus = FixedTimeZone(-(8 * 3600 + 30 * 60 + 15));
  struct Case {
    const char* fmt;
    // Femtoseconds within the second, so 500'000'000'000'000 is half a second and 1 needs all 15
    // digits.
    int64_t fs;
    TimeZone tz;
    const char* text;
  };
  // The week rows can be checked by hand: the last Sunday before 2013 is 30 December, 180 days
  // before 28 June, and 180 / 7 gives week 25. In "100%%%" the first two percents make one and the
  // lone last one stays, which leaves two. %E17f appends two zeros to the 15 femtosecond digits.
  // The names and the %Ec and %x layouts come from strftime, so those rows expect the "C" locale,
  // which a program has until it calls setlocale.
  const Case cases[] = {
      {"%Y-%m-%d %H:%M:%S", 0, utc, "2013-06-28 19:08:09"},
      {"%F %T", 0, utc, "2013-06-28 19:08:09"},
      {"%e|%u|%w|%U|%W|%s", 0, utc, "28|5|5|25|25|1372446489"},
      {"%z %:z %::z %:::z", 0, plus, "+0530 +05:30 +05:30:00 +05:30"},
      {"%z %:z %::z %:::z", 0, minus, "-0830 -08:30 -08:30:15 -08:30:15"},
      {"%z %:z %::z %:::z", 0, minus_seconds, "+0000 +00:00 -00:00:30 -00:00:30"},
      {"%Ez %E*z %Z", 0, plus, "+05:30 +05:30:00 +0530"},
      {"%ET", 0, utc, "T"},
      {"%E*S", 0, utc, "09"},
      {"%E*S", 500'000'000'000'000, utc, "09.5"},
      {"%E*S", 1, utc, "09.000000000000001"},
      {"%E*f", 0, utc, "0"},
      {"%E*f", 123'456'000'000'000, utc, "123456"},
      {"%E3f", 123'456'789'000'000, utc, "123"},
      {"%E0S", 123'456'789'000'000, utc, "09"},
      {"%E0f", 123'456'789'000'000, utc, ""},
      {"%E6S", 123'456'789'000'000, utc, "09.123456"},
      {"%E17f", 123'456'789'000'001, utc, "12345678900000100"},
      {"%E1024f", 1, utc, "000000000000001000"},  // more than 18 digits reads as 18
      {"%E4Y", 0, utc, "2013"},
      {"%%", 0, utc, "%"},
      {"%%%%", 0, utc, "%%"},
      {"100%%%", 0, utc, "100%%"},
      {"%", 0, utc, "%"},
      {"no directives", 0, utc, "no directives"},
      {"%a %b %d", 0, utc, "Fri Jun 28"},  // the C library's directives
      {"%d%a%H", 0, utc, "28Fri19"},       // mixed with the engine's
      {"%Ec|%x", 0, utc, "Fri Jun 28 19:08:09 2013|06/28/13"},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.fmt));
    CHECK(format(c.fmt, kFriday, c.fs, c.tz) == c.text);
  }
}

TEST_CASE("years and weeks beyond the range of struct tm") {
  const TimeZone utc = UTCTimeZone();
  // Midnight at the start of the given day. UTC has no transitions, so `pre` is the one instant of
  // that civil time.
  const auto at = [&utc](int64_t y, int m, int d) { return utc.At(CivilSecond(y, m, d)).pre; };
  CHECK(FormatTime("%Y", at(10000, 1, 1), utc) == "10000");
  // The width of four counts the minus sign, so 5 is padded to "0005" but -5 to "-005".
  CHECK(FormatTime("%E4Y", at(5, 1, 1), utc) == "0005");
  CHECK(FormatTime("%E4Y", at(-5, 1, 1), utc) == "-005");
  CHECK(FormatTime("%Y-%m-%d", at(-12345, 3, 1), utc) == "-12345-03-01");
  // Both years are multiples of 400 and so share a calendar, which makes week numbers and weekday
  // equal. Replacing the first four characters, "2000", with the long year gives the expected
  // text.
  CHECK(FormatTime("%Y %U %W %u", at(50'000'000'000, 1, 2), utc) ==
        FormatTime("%Y %U %W %u", at(2000, 1, 2), utc).replace(0, 4, "50000000000"));
  // 2017-01-01 is a Sunday: week 01 counting from Sundays, week 00 from Mondays.
  CHECK(FormatTime("%U %W", at(2017, 1, 1), utc) == "01 00");
  // One day later it is Monday, so the Monday count moves from 00 to 01 while the Sunday count
  // stays at 01.
  CHECK(FormatTime("%U %W", at(2017, 1, 2), utc) == "01 01");
  CHECK(format("%Y", INT64_MIN, 0, utc) == "-292277022657");
  // The minimum has no positive counterpart in 64 bits, so this covers the branch that writes the
  // last digit before negating.
  CHECK(format("%s", INT64_MIN, 0, utc) == "-9223372036854775808");
}

TEST_CASE("time text of instants") {
  const TimeZone utc = UTCTimeZone();
  const Time t = FromUnixSeconds(kFriday) + Milliseconds(250);
  CHECK(FormatTime(t, utc) == "2013-06-28T19:08:09.25+00:00");
  // %S drops the quarter second, and seven hours west turns 19:08:09 into 12:08:09.
  CHECK(FormatTime(RFC3339_sec, t, FixedTimeZone(-7 * 3600)) == "2013-06-28T12:08:09-07:00");
  CHECK(FormatTime(RFC1123_full, t, utc) == "Fri, 28 Jun 2013 19:08:09 +0000");
  CHECK(FormatTime(RFC1123_no_wday, t, utc) == "28 Jun 2013 19:08:09 +0000");
  // One tick is 250,000 fs, written as 15 digits and then stripped of its trailing zeros, which
  // leaves 11.
  CHECK(FormatTime(RFC3339_full, FromUnixSeconds(0) + time_internal::MakeDuration(0, 1), utc) ==
        "1970-01-01T00:00:00.00000000025+00:00");
  CHECK(FormatTime(InfiniteFuture(), utc) == "infinite-future");
  CHECK(FormatTime("%Y", InfinitePast(), utc) == "infinite-past");
  CHECK(CorexUnparseFlag(t) == "2013-06-28T19:08:09.25+00:00");
}

TEST_CASE("parsing reads fields, offsets and sub-seconds") {
  const TimeZone utc = UTCTimeZone();
  TimeZone ny;
  // The %s row below uses `ny` even when loading fails, which is harmless because a count of
  // seconds is returned before the zone is looked at.
  const bool have_ny = LoadTimeZone("America/New_York", &ny);
  struct Case {
    const char* fmt;
    const char* input;
    TimeZone tz;
    Time want;
  };
  const Time friday = FromUnixSeconds(kFriday);
  // An offset in the input beats the zone: 12:08:09 -0700 is the same instant in UTC and in a zone
  // three hours east, but 22:08:09 without an offset is read in that zone. The text for %Z is
  // skipped, so PST changes nothing. Second 60 becomes the next midnight, 1372464000. Of the 18
  // fraction digits 15 are kept, and cutting to whole ticks leaves 123456789 ns. Week 52 with
  // weekday 5 of 2020 runs over into 1 January 2021.
  const Case cases[] = {
      {"%Y-%m-%d %H:%M:%S", "2013-06-28 19:08:09", utc, friday},
      {"%Y-%m-%d %H:%M:%S", "  2013-06-28 19:08:09  ", utc, friday},
      {"%F %T", "2013-06-28 19:08:09", utc, friday},
      {"%Y-%m-%d %H:%M:%S %z", "2013-06-28 12:08:09 -0700", utc, friday},
      {"%Y-%m-%d %H:%M:%S %z", "2013-06-28 12:08:09 -0700", FixedTimeZone(3 * 3600), friday},
      {"%Y-%m-%d %H:%M:%S", "2013-06-28 22:08:09", FixedTimeZone(3 * 3600), friday},
      {"%Y-%m-%d %H:%M:%S %Ez", "2013-06-29 00:38:09 +05:30", utc, friday},
      {"%Y-%m-%d %H:%M:%S %:::z", "2013-06-28 21:08:09 +02", utc, friday},
      {"%Y-%m-%d %H:%M:%S %E*z", "2013-06-28 19:08:10 +00:00:01", utc, friday},
      {"%Y-%m-%d %H:%M:%S%z", "2013-06-28 19:08:09Z", utc, friday},
      {"%Y-%m-%d %H:%M:%S %Z", "2013-06-28 19:08:09 PST", utc, friday},
      {RFC3339_full, "2013-06-28T19:08:09.5+00:00", utc, friday + Milliseconds(500)},
      {RFC3339_full, "2013-06-28t19:08:09.123456789123456789+00:00", utc,
       friday + Nanoseconds(123456789)},
      {"%Y-%m-%d %H:%M:%E3S", "2013-06-28 19:08:09.25", utc, friday + Milliseconds(250)},
      {"%Y-%m-%d %H:%M:%S.%E*f", "2013-06-28 19:08:09.000001", utc, friday + Microseconds(1)},
      {"%Y-%m-%d %H:%M:%S", "2013-06-28 23:59:60", utc, FromUnixSeconds(1372464000)},
      {"%E4Y-%m-%d", "0005-01-01", utc, utc.At(CivilSecond(5, 1, 1)).pre},
      {"%E4Y-%m-%d", "-005-01-01", utc, utc.At(CivilSecond(-5, 1, 1)).pre},
      {"%Y", "-12345", utc, utc.At(CivilSecond(-12345, 1, 1)).pre},
      {"%s", "-1", utc, FromUnixSeconds(-1)},
      {"%Y %s %m", "1999 1372446489 07", ny, friday},  // %s wins over every other field
      {"%Y %U %u", "2017 01 1", utc, utc.At(CivilSecond(2017, 1, 2)).pre},
      {"%Y %W %u", "2017 00 7", utc, utc.At(CivilSecond(2017, 1, 1)).pre},
      {"%Y %U %w", "2016 00 5", utc, utc.At(CivilSecond(2016, 1, 1)).pre},
      {"%Y %W %w", "2020 52 4", utc, utc.At(CivilSecond(2020, 12, 31)).pre},
      {"%Y %W %w", "2020 52 5", utc, utc.At(CivilSecond(2021, 1, 1)).pre},
      {"%Y-%m-%d %I:%M %p", "2013-06-28 07:08 PM", utc, friday - Seconds(9)},
      {"%Y-%m-%d %I:%M %p", "2013-06-28 12:08 AM", utc,
       utc.At(CivilSecond(2013, 6, 28, 0, 8, 0)).pre},
      {"%b %d %Y", "Jun 28 2013", utc, utc.At(CivilSecond(2013, 6, 28)).pre},
      {"%%%Y", "%2013", utc, utc.At(CivilSecond(2013, 1, 1)).pre},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.fmt));
    CAPTURE(std::string(c.input));
    // No row expects this start value, so a parse that returned true without storing a time would
    // fail the last check.
    Time t = InfinitePast();
    std::string err;
    CHECK(ParseTime(c.fmt, c.input, c.tz, &t, &err));
    CHECK(err.empty());
    CHECK(t == c.want);
  }

  if (have_ny) {
    // A skipped civil time gives the instant computed with the offset before the change.
    Time t;
    // Clocks jump from 02:00 to 03:00 that night. Read with the earlier offset of -5 hours, 02:30
    // is 07:30 UTC.
    REQUIRE(ParseTime("%Y-%m-%d %H:%M", "2024-03-10 02:30", ny, &t, nullptr));
    CHECK(t == FromUnixSeconds(1710055800));  // 07:30 UTC
    // A repeated one gives the earlier occurrence.
    REQUIRE(ParseTime("%Y-%m-%d %H:%M", "2024-11-03 01:30", ny, &t, nullptr));
    // The later occurrence, at -5 hours, would be 3600 seconds more.
    CHECK(t == FromUnixSeconds(1730611800));  // 05:30 UTC
  }
}

TEST_CASE("parse failures give one of three messages and leave the time alone") {
  struct Case {
    const char* fmt;
    const char* input;
    const char* err;
  };
  // The message tells how far parsing got. A field that does not match or exceeds its own limits
  // fails at once, as 25 does for %H. Input left over after the format is trailing data, as the
  // last 0 of "20130" is once %E4Y has taken four characters. Only then are the fields combined,
  // where 30 February, an instant beyond 64-bit seconds, or an offset or week that would carry the
  // year past its maximum is out of range.
  const Case cases[] = {
      {"%H", "25", "Failed to parse input"},
      {"%Y-%m-%d", "2013-6x28", "Failed to parse input"},
      {"%Y-%m-%d", "", "Failed to parse input"},
      {"%Y-%m-%d %", "2013-06-28 %", "Failed to parse input"},
      {"%E4Y", "005", "Failed to parse input"},
      {"%E4Y", "20130", "Illegal trailing data in input string"},
      {"%m", "-1", "Failed to parse input"},
      {"%Y", "-0", "Failed to parse input"},
      {"%Y", "9223372036854775808", "Failed to parse input"},
      {"%z", "+2400", "Failed to parse input"},
      {"%z", "0700", "Failed to parse input"},
      {"%S", "61", "Failed to parse input"},
      {"%ET", "x", "Failed to parse input"},
      {"%Y-%m-%d", "2013-06-28 x", "Illegal trailing data in input string"},
      {"%Y-%m-%d", "2013-06-28\\0", "Illegal trailing data in input string"},
      {"%Y-%m-%d", "2013-02-30", "Out-of-range field"},
      {"%Y-%m-%d", "2013-09-31", "Out-of-range field"},
      {"%Y", "-9223372036854775808", "Out-of-range field"},
      {"%Y-%m-%d", "292277026596-12-05", "Out-of-range field"},
      {"%Y-%m-%d %H:%M:%S %z", "9223372036854775807-12-31 23:59:59 -0100", "Out-of-range field"},
      {"%Y %W %u", "9223372036854775807 53 7", "Out-of-range field"},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.fmt));
    CAPTURE(std::string(c.input));
    std::string input = c.input;
    // A C string ends at its first NUL, so the table spells that byte as a backslash and a zero,
    // and the pair is replaced here by one real NUL. The parser stops at it before the end of the
    // input and reports trailing data.
    if (const size_t nul = input.find("\\0"); nul != std::string::npos)
      input.replace(nul, 2, 1, '\0');
    // An arbitrary finite time, checked again below to show that the failure did not write to it.
    Time t = FromUnixSeconds(42);
    std::string err;
    CHECK_FALSE(ParseTime(c.fmt, input, UTCTimeZone(), &t, &err));
    CHECK(err == c.err);
    CHECK(t == FromUnixSeconds(42));
    // The overload without a zone must fail too, and must accept a null error pointer.
    CHECK_FALSE(ParseTime(c.fmt, input, &t, nullptr));
  }
}

TEST_CASE("infinite instants and flags round-trip through text") {
  Time t;
  CHECK(ParseTime("%Y", "  infinite-past  ", &t, nullptr));
  CHECK(t == InfinitePast());
  CHECK(ParseTime(RFC3339_full, "infinite-future", &t, nullptr));
  CHECK(t == InfiniteFuture());
  std::string err;
  // With a letter after it the text is no longer the infinite word, so it goes to %Y, which finds
  // no digit.
  CHECK_FALSE(ParseTime("%Y", "infinite-pastx", &t, &err));
  CHECK(err == "Failed to parse input");

  // The first value has three ticks, written as .00000000075 and read back as 750,000 / 250,000 =
  // 3. The second lies before the epoch with a fraction, and the fourth has a negative year.
  const Time values[] = {
      FromUnixSeconds(kFriday) + time_internal::MakeDuration(0, 3),
      FromUnixSeconds(-1) + Milliseconds(1),
      FromUnixSeconds(253402300799),  // 9999-12-31T23:59:59
      UTCTimeZone().At(CivilSecond(-1234, 5, 6, 7, 8, 9)).pre,
      InfiniteFuture(),
      InfinitePast(),
  };
  for (const Time v : values) {
    const std::string text = CorexUnparseFlag(v);
    CAPTURE(text);
    Time back;
    std::string error;
    REQUIRE(CorexParseFlag(text, &back, &error));
    CHECK(back == v);
    // The second trip writes the text at -03:30 and reads it with UTC as the default zone. The
    // instant survives because the text carries its own offset.
    REQUIRE(
        ParseTime(RFC3339_full, FormatTime(v, FixedTimeZone(-(3 * 3600 + 1800))), &back, nullptr));
    CHECK(back == v);
  }
  std::string error;
  // The flag format needs the whole text: after the date %ET finds no "T", so a bare date is
  // refused.
  CHECK_FALSE(CorexParseFlag("2013-06-28", &t, &error));
  CHECK(error == "Failed to parse input");
}

}  // namespace
}  // namespace KVTx_corex
