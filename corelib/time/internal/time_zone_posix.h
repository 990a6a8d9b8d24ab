#pragma once

// The POSIX TZ rules found in the footer of zone files, such as "PST8PDT,M3.2.0,M11.1.0": a
// standard abbreviation and offset, optionally a daylight abbreviation and offset with the
// yearly dates and times at which daylight time starts and ends. Zone files use them to
// describe the transitions after their last explicit one.

#include <cstdint>
#include <string>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {

// One yearly change.
struct PosixTransition {
  enum DateFormat : int8_t {
    J,  // Julian day 1-365; 29 February is never counted
    N,  // zero-based day 0-365; 29 February is counted
    M,  // the week-th weekday of month; week 5 is the last one
  };
  struct MonthWeekWeekday {
    int8_t month;    // 1-12
    int8_t week;     // 1-5
    int8_t weekday;  // 0 (Sunday) - 6
  };

  PosixTransition() : day(0) {}

  DateFormat date_format = N;
  union {
    int16_t day;  // J and N
    MonthWeekWeekday mwd;
  };
  // Local time of day of the change in seconds, -167 h to +167 h.
  int32_t time = 7200;
};

// Offsets are seconds east of UTC, the opposite of the rule text.
struct PosixTimeZone {
  std::string std_abbr;
  int32_t std_offset = 0;
  std::string dst_abbr;  // empty when the zone has no daylight time
  int32_t dst_offset = 0;
  PosixTransition dst_start;
  PosixTransition dst_end;
};

// Parses a rule. A rule with a daylight part must also give the daylight start and end dates:
// without them no transition could be generated. On false, `res` is partly filled and must not
// be used.
bool ParsePosixSpec(const std::string& rule, PosixTimeZone* res);

// Seconds from 1 January 00:00:00 (local standard time) of a year to the change `rule`, for a
// year that is or is not a leap year and whose 1 January falls on `jan1_weekday` (0 = Sunday).
int64_t TransOffset(bool leap_year, int jan1_weekday, const PosixTransition& rule);

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
