#pragma once

// Time zones and the conversions between instants (Time) and civil times in a zone: the
// breakdown of an instant, the resolution of civil times that a zone skips or repeats, the
// search for offset changes, and the C library's struct tm.

#include "corelib/time/civil_time.h"
#include "corelib/time/internal/time_zone.h"
#include "corelib/time/time.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace KVTx_corex {

// An instant broken down in a zone.
struct CivilSnapshot {
  CivilSecond cs;
  Duration subsecond;  // the part of the instant below the second
  int offset;          // seconds east of UTC
  bool is_dst;
  const char* zone_abbr;  // owned by the zone
};

// A civil time resolved in a zone.
struct CivilResolution {
  enum CivilKind {
    UNIQUE,    // one instant: pre = trans = post
    SKIPPED,   // in a gap: pre uses the offset before the change, post the one after
    REPEATED,  // in an overlap: pre is the earlier and post the later occurrence
  } kind;
  Time pre;
  Time trans;  // the instant of the change (for UNIQUE, the instant itself)
  Time post;
};

// A handle to a loaded zone; cheap to copy. The default handle is UTC.
class TimeZone {
 public:
  TimeZone() = default;
  explicit TimeZone(time_internal::ktz::time_zone tz) : tz_(tz) {}

  // A change of offset as civil times: `from` is the last civil second before it plus one, `to`
  // the first civil second after it.
  struct CivilTransition {
    CivilSecond from;
    CivilSecond to;
  };

  std::string name() const { return tz_.name(); }

  // The infinite instants give the largest or smallest civil second, an infinite subsecond,
  // offset 0 and the abbreviation "-00".
  CivilSnapshot At(Time t) const;
  CivilResolution At(const CivilSecond& cs) const;

  // The first change after / the last change before `t` (whole seconds). False when none is
  // known; `trans` is then left alone.
  bool NextTransition(Time t, CivilTransition* trans) const;
  bool PrevTransition(Time t, CivilTransition* trans) const;

  operator time_internal::ktz::time_zone() const { return tz_; }  // NOLINT: implicit

 private:
  time_internal::ktz::time_zone tz_;
};

// Loads a zone by name (see load_time_zone for the names understood). Always sets `tz`: a zone
// that cannot be loaded gives UTC and false.
bool LoadTimeZone(std::string_view name, TimeZone* tz);
TimeZone UTCTimeZone();
// A zone with a fixed offset in seconds east of UTC; UTC beyond ±24 hours.
TimeZone FixedTimeZone(int seconds);
// The zone of the device; UTC when none can be found.
TimeZone LocalTimeZone();

// The result of Time::In.
struct TimeFields {
  int64_t year;
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
  int second;  // 0-59
  Duration subsecond;
  int weekday;  // 1 (Monday) - 7 (Sunday)
  int yearday;  // 1-366
  int offset;   // seconds east of UTC
  bool is_dst;
  const char* zone_abbr;
};

// The result of ConvertDateTime.
struct DateTimeConversion {
  Time pre;
  Time trans;
  Time post;
  CivilResolution::CivilKind kind;
  bool normalized;  // some field was out of range and was carried into the next
};

// Resolves possibly out-of-range date and time fields in a zone. Years beyond ±300 billion give
// the infinite future or past.
DateTimeConversion ConvertDateTime(int64_t year, int mon, int day, int hour, int min, int sec,
                                   TimeZone tz);

// struct tm conversions. FromTM takes the later instant of a skipped or repeated time when
// tm_isdst is 0 and the earlier one otherwise.
Time FromTM(const std::tm& tm, TimeZone tz);
std::tm ToTM(Time t, TimeZone tz);

}  // namespace KVTx_corex
