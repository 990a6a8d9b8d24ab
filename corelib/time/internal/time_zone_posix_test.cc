/*
 * Checks rule parsing and the conversion of yearly changes to second counts separately, so the
 * conversion cases build their PosixTransition values by hand instead of parsing text. Accepted
 * rules are compared field by field, refused ones only by the returned false. The conversion table
 * states each expected result as whole days plus a time of day.
 */
#include "corelib/time/internal/time_zone_posix.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_corex::time_internal::ktz {
namespace {

TEST_CASE("rules with standard and daylight parts parse into east-positive offsets") {
  PosixTimeZone tz;
  // REQUIRE ends the case on failure, because the fields of a refused rule are only partly filled
  // and not worth comparing.
  REQUIRE(ParsePosixSpec("PST8PDT,M3.2.0,M11.1.0", &tz));
  CHECK(tz.std_abbr == "PST");
  CHECK(tz.std_offset == -8 * 3600);
  CHECK(tz.dst_abbr == "PDT");
  CHECK(tz.dst_offset == -7 * 3600);
  CHECK(tz.dst_start.date_format == PosixTransition::M);
  CHECK(tz.dst_start.mwd.month == 3);
  CHECK(tz.dst_start.mwd.week == 2);
  CHECK(tz.dst_start.mwd.weekday == 0);
  CHECK(tz.dst_start.time == 7200);
  CHECK(tz.dst_end.mwd.month == 11);
  CHECK(tz.dst_end.mwd.week == 1);

  PosixTimeZone lh;
  // Quoting lets the names contain signs and digits, which would end an unquoted name. The
  // daylight offset follows its name directly and replaces the default of one hour ahead.
  REQUIRE(ParsePosixSpec("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", &lh));
  CHECK(lh.std_abbr == "+1030");
  CHECK(lh.std_offset == 10 * 3600 + 1800);
  CHECK(lh.dst_abbr == "+11");
  CHECK(lh.dst_offset == 11 * 3600);

  PosixTimeZone jn;
  // Mixes both day-number forms with explicit times. The first offset is 3600 + 120 + 3 = 3723
  // seconds east, and "/-1:30" puts the change 5400 seconds before the midnight that starts the
  // day.
  REQUIRE(ParsePosixSpec("ABC-1:02:03DEF+4,J60/-1:30,300/167", &jn));
  CHECK(jn.std_offset == 3723);
  CHECK(jn.dst_offset == -4 * 3600);
  CHECK(jn.dst_start.date_format == PosixTransition::J);
  CHECK(jn.dst_start.day == 60);
  CHECK(jn.dst_start.time == -5400);
  CHECK(jn.dst_end.date_format == PosixTransition::N);
  CHECK(jn.dst_end.day == 300);
  CHECK(jn.dst_end.time == 167 * 3600);
}

TEST_CASE("standard-only rules and quoted abbreviations") {
  PosixTimeZone tz;
  REQUIRE(ParsePosixSpec("JST-9", &tz));
  CHECK(tz.std_abbr == "JST");
  CHECK(tz.std_offset == 9 * 3600);
  CHECK(tz.dst_abbr.empty());

  PosixTimeZone quoted;
  REQUIRE(ParsePosixSpec("<-03>3", &quoted));
  CHECK(quoted.std_abbr == "-03");
  CHECK(quoted.std_offset == -3 * 3600);

  PosixTimeZone empty_quoted;
  // Only acceptance matters here: a quoted name has no minimum length, unlike the two-letter
  // unquoted one refused below.
  CHECK(ParsePosixSpec("<>0", &empty_quoted));
}

TEST_CASE("malformed rules are refused") {
  // Most entries break a single limit of an otherwise valid rule, so that an acceptance points to
  // the check that let it through.
  const char* const bad[] = {
      "",
      ":America/New_York",
      "AB5",                         // unquoted abbreviation of two letters
      "EST",                         // no offset
      "EST25",                       // 25 hours
      "EST5:60",                     // minute 60
      "EST5:00:60",                  // second 60
      "EST5EDT,M3.6.0,M11.1.0",      // week 6
      "EST5EDT,M13.1.0,M11.1.0",     // month 13
      "EST5EDT,M3.2.7,M11.1.0",      // weekday 7
      "EST5EDT,J0,J100",             // Julian day 0
      "EST5EDT,J366,J100",           // Julian day 366
      "EST5EDT,366,100",             // day 366
      "EST5EDT,M3.2.0/168,M11.1.0",  // 168 hours
      "EST5EDT,M3.2.0",              // no end date
      "EST5EDT,M3.2.0,M11.1.0x",     // trailing text
      "<EST5",                       // unterminated quote
      "EST99999999999",              // overflowing hours
      "EST5EDT",                     // daylight part without change dates
      "EST5EDT4",                    // the same with a daylight offset
      "EST5EDT,",                    // empty date
  };
  for (const char* rule : bad) {
    CAPTURE(rule);
    // A fresh result for each rule keeps fields left by one failed parse out of the next.
    PosixTimeZone tz;
    CHECK_FALSE(ParsePosixSpec(rule, &tz));
  }
  PosixTimeZone tz;
  // The explicit length keeps the bytes after the NUL. Built from the literal alone, the string
  // would be "EST5", which is a valid rule.
  CHECK_FALSE(ParsePosixSpec(std::string("EST5\0EDT", 8), &tz));
}

TEST_CASE("yearly rules become offsets from the start of the year") {
  auto rule_m = [](int month, int week, int weekday, int time) {
    PosixTransition r;
    r.date_format = PosixTransition::M;
    r.mwd.month = static_cast<int8_t>(month);
    r.mwd.week = static_cast<int8_t>(week);
    r.mwd.weekday = static_cast<int8_t>(weekday);
    r.time = time;
    return r;
  };
  // Leaves the time at its default of 7200, which is why the day-number cases below all expect
  // that value.
  auto rule_day = [](PosixTransition::DateFormat form, int day) {
    PosixTransition r;
    r.date_format = form;
    r.day = static_cast<int16_t>(day);
    return r;
  };
  struct Case {
    PosixTransition rule;
    bool leap;
    int jan1_weekday;  // 0 = Sunday
    // Zero-based day of the year, so 1 January is 0 and 8 March of a common year is 31 + 28 + 7 =
    // 66.
    int64_t days;
    int32_t time;
  };
  // The weekday cases cover both directions of the search: forward from the start of the month for
  // weeks 1 and 2, backward from the next month for week 5. The day-number cases sit around 29
  // February, where the J and N forms part ways.
  const Case cases[] = {
      // Second Sunday of March 2015 (1 January a Thursday): 8 March.
      {rule_m(3, 2, 0, 7200), false, 4, 66, 7200},
      // Last Sunday of October 2024 (leap, 1 January a Monday): 27 October.
      {rule_m(10, 5, 0, 3600), true, 1, 300, 3600},
      // Last Sunday of March 2024: 31 March.
      {rule_m(3, 5, 0, 3600), true, 1, 90, 3600},
      // First Sunday of November 2026 (1 January a Thursday): 1 November.
      {rule_m(11, 1, 0, 7200), false, 4, 304, 7200},
      {rule_day(PosixTransition::J, 60), false, 0, 59, 7200},  // 1 March
      {rule_day(PosixTransition::J, 60), true, 0, 60, 7200},   // 1 March
      {rule_day(PosixTransition::J, 59), true, 0, 58, 7200},   // 28 February
      {rule_day(PosixTransition::N, 59), true, 0, 59, 7200},   // 29 February
      {rule_day(PosixTransition::N, 0), false, 0, 0, 7200},
  };
  for (const Case& c : cases) {
    CAPTURE(c.days);
    CHECK(TransOffset(c.leap, c.jan1_weekday, c.rule) == c.days * 86400 + c.time);
  }
}

}  // namespace
}  // namespace KVTx_corex::time_internal::ktz
