/*
 * Reads a POSIX TZ rule left to right and turns its yearly change dates into seconds from the
 * start of a year. Each small parser takes a cursor and returns it moved past the text it
 * accepted, or null when that text is malformed. ParsePosixSpec chains them and succeeds only if
 * the cursor ends on the terminator. TransOffset then works on the PosixTransition values filled
 * in that way, with the month table as the only shared data.
 */
#include "corelib/time/internal/time_zone_posix.h"

#include <climits>
#include <cstring>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {
namespace {

// Days before each month (and the year length), for common and leap years.
constexpr int16_t kMonthOffsets[2][1 + 12 + 1] = {
    {-1, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {-1, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// One or more decimal digits (no sign) within [min, max].
const char* ParseInt(const char* p, int min, int max, int* vp) {
  int value = 0;
  const char* op = p;
  while (*p >= '0' && *p <= '9') {
    const int d = *p - '0';
    // Tested before multiplying, since signed overflow is undefined. With a 32-bit int, 214748364
    // may still take a 7 but not an 8.
    if (value > (INT_MAX - d) / 10) return nullptr;  // would overflow
    value = value * 10 + d;
    ++p;
  }
  if (p == op || value < min || value > max) return nullptr;
  *vp = value;
  return p;
}

// abbr = <.*?> | [^-+,\d]{3,}
const char* ParseAbbr(const char* p, std::string* abbr) {
  const char* op = p;
  if (*p == '<') {
    while (*++p != '>') {
      if (*p == '\0') return nullptr;
    }
    // The brackets are dropped, so "<+1030>" yields "+1030". The three-character minimum below
    // applies to unquoted names only, and "<>" gives an empty name.
    abbr->assign(op + 1, static_cast<size_t>(p - op - 1));
    return ++p;
  }
  while (*p != '\0') {
    if (std::strchr("-+,", *p) != nullptr) break;
    if (*p >= '0' && *p <= '9') break;
    ++p;
  }
  if (p - op < 3) return nullptr;
  abbr->assign(op, static_cast<size_t>(p - op));
  return p;
}

// offset = [+|-]hh[:mm[:ss]], aggregated into the signed seconds `sign` × value.
const char* ParseOffset(const char* p, int min_hour, int max_hour, int sign, int32_t* offset) {
  if (p == nullptr) return nullptr;
  if (*p == '+' || *p == '-') {
    // A minus flips the caller's sign. Rule offsets count west and are parsed with sign -1, so "8"
    // becomes -28800 and "-9" becomes +32400.
    if (*p++ == '-') sign = -sign;
  }
  int hours = 0;
  int minutes = 0;
  int seconds = 0;

  p = ParseInt(p, min_hour, max_hour, &hours);
  if (p == nullptr) return nullptr;
  if (*p == ':') {
    p = ParseInt(p + 1, 0, 59, &minutes);
    if (p == nullptr) return nullptr;
    if (*p == ':') {
      p = ParseInt(p + 1, 0, 59, &seconds);
      if (p == nullptr) return nullptr;
    }
  }
  *offset = sign * ((((hours * 60) + minutes) * 60) + seconds);
  return p;
}

// datetime = ( Jn | n | Mm.w.d ) [ / offset ]. The date is required: a daylight part without
// its change dates has no defined transitions.
const char* ParseDateTime(const char* p, PosixTransition* res) {
  if (p == nullptr || *p != ',') return nullptr;
  if (*++p == 'M') {
    int month = 0;
    if ((p = ParseInt(p + 1, 1, 12, &month)) != nullptr && *p == '.') {
      int week = 0;
      if ((p = ParseInt(p + 1, 1, 5, &week)) != nullptr && *p == '.') {
        int weekday = 0;
        if ((p = ParseInt(p + 1, 0, 6, &weekday)) != nullptr) {
          res->date_format = PosixTransition::M;
          res->mwd.month = static_cast<int8_t>(month);
          res->mwd.week = static_cast<int8_t>(week);
          res->mwd.weekday = static_cast<int8_t>(weekday);
        }
      } else {
        p = nullptr;
      }
    } else {
      p = nullptr;
    }
  } else if (*p == 'J') {
    int day = 0;
    if ((p = ParseInt(p + 1, 1, 365, &day)) != nullptr) {
      res->date_format = PosixTransition::J;
      res->day = static_cast<int16_t>(day);
    }
  } else {
    int day = 0;
    if ((p = ParseInt(p, 0, 365, &day)) != nullptr) {
      res->date_format = PosixTransition::N;
      res->day = static_cast<int16_t>(day);
    }
  }
  // Failures in all three date forms meet here, before the time is touched.
  if (p == nullptr) return nullptr;
  res->time = 2 * 60 * 60;  // default offset is 02:00:00
  if (*p == '/') p = ParseOffset(p + 1, -167, 167, 1, &res->time);
  return p;
}

}  // namespace

// rule = std offset [ dst [ offset ] , datetime , datetime ]
bool ParsePosixSpec(const std::string& rule, PosixTimeZone* res) {
  const char* p = rule.c_str();
  // A string holding a NUL byte would be cut short here and its tail silently ignored.
  if (std::strlen(p) != rule.size()) return false;
  if (*p == ':') return false;

  p = ParseAbbr(p, &res->std_abbr);
  p = p == nullptr ? nullptr : ParseOffset(p, 0, 24, -1, &res->std_offset);
  if (p == nullptr) return false;
  if (*p == '\0') return true;

  p = ParseAbbr(p, &res->dst_abbr);
  if (p == nullptr) return false;
  // Daylight time is one hour further east unless the rule gives its own offset: -28800 for PST
  // makes -25200 for PDT.
  res->dst_offset = res->std_offset + (60 * 60);  // default
  if (*p != ',') p = ParseOffset(p, 0, 24, -1, &res->dst_offset);

  p = ParseDateTime(p, &res->dst_start);
  p = ParseDateTime(p, &res->dst_end);

  return p != nullptr && *p == '\0';
}

int64_t TransOffset(bool leap_year, int jan1_weekday, const PosixTransition& rule) {
  int days = 0;
  switch (rule.date_format) {
  case PosixTransition::J: {
    days = rule.day;
    // The table entry is 60, the days before 1 March in a leap year. J60 therefore stays 60 in a
    // leap year and becomes 59 in a common one, which is 1 March in both; J59 becomes 58 in both.
    if (!leap_year || days < kMonthOffsets[1][3]) days -= 1;
    break;
  }
  case PosixTransition::N: {
    days = rule.day;
    break;
  }
  case PosixTransition::M: {
    const bool last_week = (rule.mwd.week == 5);
    // For week 5 this is the start of the following month, from which the code steps back.
    // December then reads the year length in the last column.
    days = kMonthOffsets[leap_year][rule.mwd.month + last_week];
    const int weekday = (jan1_weekday + days) % 7;
    if (last_week) {
      // Steps back 1 to 7 days. For the last Sunday of October 2024, days is 305 and weekday is 5,
      // so 5 days come off and 300 remains.
      days -= (weekday + 7 - 1 - rule.mwd.weekday) % 7 + 1;
    } else {
      days += (rule.mwd.weekday + 7 - weekday) % 7;
      days += (rule.mwd.week - 1) * 7;
    }
    break;
  }
  }
  // The time may be negative or exceed a day, so the result can fall on another date or even
  // outside the year.
  return int64_t{days} * (24 * 60 * 60) + rule.time;
}

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
