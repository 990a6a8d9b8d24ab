#include "corelib/time/internal/time_zone_libc.h"

#include "corelib/time/local_zone_lock.h"

#include <climits>
#include <ctime>
#include <limits>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

LocalLookup MakeUnique(int64_t t) {
  return {LocalLookup::UNIQUE, t, t, t};
}

// mktime() of the civil time with the given daylight hint. A result of -1 is also the error
// value, so it counts only when converting -1 back gives the same fields.
bool make_time(const civil_second& cs, int is_dst, std::time_t* t, std::tm* tm) {
  tm->tm_year = static_cast<int>(cs.year() - 1900);
  tm->tm_mon = cs.month() - 1;
  tm->tm_mday = cs.day();
  tm->tm_hour = cs.hour();
  tm->tm_min = cs.minute();
  tm->tm_sec = cs.second();
  tm->tm_isdst = is_dst;
  *t = std::mktime(tm);
  if (*t == std::time_t{-1}) {
    std::tm tm2;
    const std::tm* tmp = localtime_r(t, &tm2);
    if (tmp == nullptr || tmp->tm_year != tm->tm_year || tmp->tm_mon != tm->tm_mon ||
        tmp->tm_mday != tm->tm_mday || tmp->tm_hour != tm->tm_hour || tmp->tm_min != tm->tm_min ||
        tmp->tm_sec != tm->tm_sec) {
      return false;
    }
  }
  return true;
}

// The first instant in (lo, hi] whose offset is `offset`; hi when none is.
std::time_t find_trans(std::time_t lo, std::time_t hi, long offset) {
  std::tm tm;
  while (lo + 1 != hi) {
    const std::time_t mid = lo + (hi - lo) / 2;
    if (localtime_r(&mid, &tm) == nullptr) {
      // The C library cannot convert mid: search linearly from lo + 1, skipping instants it
      // cannot convert.
      while (++lo != hi) {
        if (localtime_r(&lo, &tm) != nullptr && tm.tm_gmtoff == offset) break;
      }
      return lo;
    }
    if (tm.tm_gmtoff == offset) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

// The civil second one 64-bit instant past the limits of the C library's UTC conversion.
struct UTCLimits {
  civil_second min_cs;
  civil_second max_cs;
};
const UTCLimits& GetUTCLimits() {
  static const UTCLimits limits = [] {
    UTCLimits l;
    l.min_cs = civil_second() + kInt64Min;
    l.max_cs = civil_second() + kInt64Max;
    return l;
  }();
  return limits;
}

}  // namespace

std::unique_ptr<TimeZoneLibC> TimeZoneLibC::Make(const std::string& name) {
  return std::unique_ptr<TimeZoneLibC>(new TimeZoneLibC(name));
}

TimeZoneLibC::TimeZoneLibC(const std::string& name) : local_(name == "localtime") {}

InstantLookup TimeZoneLibC::BreakTime(int64_t instant) const {
  InstantLookup al;
  al.offset = 0;
  al.is_dst = false;
  al.abbr = "-00";

  // time_t is 64-bit here, so every instant reaches the C library.
  const std::time_t t = static_cast<std::time_t>(instant);
  std::tm tm;
  std::tm* tmp;
  {
    // Even gmtime_r loads the local zone on the first conversion of the process.
    const LocalZoneLock lock;
    tmp = local_ ? localtime_r(&t, &tm) : gmtime_r(&t, &tm);
  }

  if (tmp == nullptr) {
    // The C library cannot represent the year: saturate.
    al.cs = instant < 0 ? civil_second::min() : civil_second::max();
    return al;
  }

  const year_t year = tmp->tm_year + year_t{1900};
  al.cs = civil_second(year, tmp->tm_mon + 1, tmp->tm_mday, tmp->tm_hour, tmp->tm_min, tmp->tm_sec);
  al.offset = static_cast<int>(tmp->tm_gmtoff);
  al.abbr = local_ ? tmp->tm_zone : "UTC";
  al.is_dst = tmp->tm_isdst > 0;
  return al;
}

LocalLookup TimeZoneLibC::MakeTime(const civil_second& cs) const {
  if (!local_) {
    // UTC: the civil time minus the epoch, saturating where 64-bit instants end.
    const UTCLimits& limits = GetUTCLimits();
    if (cs < limits.min_cs) return MakeUnique(kInt64Min);
    if (cs > limits.max_cs) return MakeUnique(kInt64Max);
    return MakeUnique(cs - civil_second());
  }

  // mktime() works on an int year.
  if (cs.year() - year_t{1900} > INT_MAX) return MakeUnique(kInt64Max);
  if (cs.year() - year_t{1900} < INT_MIN) return MakeUnique(kInt64Min);

  // One hold for both conversions and the search between them: they answer one question.
  const LocalZoneLock lock;
  std::time_t t0, t1;
  std::tm tm0, tm1;
  if (make_time(cs, 0, &t0, &tm0) && make_time(cs, 1, &t1, &tm1)) {
    if (tm0.tm_isdst == tm1.tm_isdst) {
      // The civil time was singular (pre == trans == post).
      return MakeUnique(tm1.tm_isdst ? t1 : t0);
    }

    long offset = tm0.tm_gmtoff;
    if (t0 < t1) {  // the civil time was skipped
      std::swap(t0, t1);
      offset = tm1.tm_gmtoff;
    }
    const std::time_t trans = find_trans(t1, t0, offset);
    if (tm0.tm_isdst) {  // skipped
      return {LocalLookup::SKIPPED, t0, trans, t1};
    }
    return {LocalLookup::REPEATED, t1, trans, t0};
  }

  // The C library could not convert the civil time: saturate.
  return MakeUnique(cs < civil_second() ? kInt64Min : kInt64Max);
}

bool TimeZoneLibC::NextTransition(int64_t, time_zone::civil_transition*) const {
  return false;
}

bool TimeZoneLibC::PrevTransition(int64_t, time_zone::civil_transition*) const {
  return false;
}

std::string TimeZoneLibC::Version() const {
  return std::string();
}

std::string TimeZoneLibC::Description() const {
  return local_ ? "localtime" : "UTC";
}

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
