/*
 * Converts between instants and civil times by splitting an instant into whole seconds, which the
 * underlying zone looks up, and a remainder below the second, which bypasses the lookup. The two
 * TimeZone::At overloads cover the two directions; Time::In, ConvertDateTime, FromTM and ToTM
 * build on them and rearrange or clamp fields. Infinite instants get fixed values before any
 * lookup, and seconds that saturate on the way back are turned into infinities again.
 */
#include "corelib/time/time_zone.h"

#include <climits>
#include <limits>

namespace KVTx_corex {
namespace {

using time_internal::GetSeconds;
using time_internal::GetTicks;
using time_internal::MakeDuration;
using time_internal::ToUnixDuration;
using time_internal::ktz::weekday;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

int MondayFirst(weekday wd) {
  return static_cast<int>(wd) + 1;
}
// Sunday is 6 in the enum, so (6 + 1) % 7 wraps to the 0 that tm_wday uses, and Monday becomes 1.
int SundayFirst(weekday wd) {
  return (static_cast<int>(wd) + 1) % 7;
}

}  // namespace

CivilSnapshot TimeZone::At(Time t) const {
  if (t == InfiniteFuture()) return {CivilSecond::max(), InfiniteDuration(), 0, false, "-00"};
  if (t == InfinitePast()) return {CivilSecond::min(), -InfiniteDuration(), 0, false, "-00"};
  const Duration d = ToUnixDuration(t);
  const time_internal::ktz::InstantLookup al = tz_.lookup(GetSeconds(d));
  return {al.cs, MakeDuration(0, GetTicks(d)), al.offset, al.is_dst, al.abbr};
}

CivilResolution TimeZone::At(const CivilSecond& cs) const {
  const time_internal::ktz::LocalLookup cl = tz_.lookup(cs);
  // A saturated instant stands for an infinity unless the civil time is exactly its own.
  const auto to_time = [this, &cs](int64_t s) {
    // The civil time of the last representable second is the limit. Where a zone already shows
    // that second as CivilSecond::max(), nothing compares greater and the result stays finite.
    if (s == kInt64Max && cs > tz_.lookup(s).cs) return InfiniteFuture();
    if (s == kInt64Min && cs < tz_.lookup(s).cs) return InfinitePast();
    return FromUnixSeconds(s);
  };
  // The cast goes by number, so CivilKind must keep its enumerators in the same order as the kinds
  // of the zone library.
  return {static_cast<CivilResolution::CivilKind>(cl.kind), to_time(cl.pre), to_time(cl.trans),
          to_time(cl.post)};
}

bool TimeZone::NextTransition(Time t, CivilTransition* trans) const {
  time_internal::ktz::time_zone::civil_transition tr;
  if (!tz_.next_transition(ToUnixSeconds(t), &tr)) return false;
  trans->from = tr.from;
  trans->to = tr.to;
  return true;
}

bool TimeZone::PrevTransition(Time t, CivilTransition* trans) const {
  time_internal::ktz::time_zone::civil_transition tr;
  if (!tz_.prev_transition(ToUnixSeconds(t), &tr)) return false;
  trans->from = tr.from;
  trans->to = tr.to;
  return true;
}

bool LoadTimeZone(std::string_view name, TimeZone* tz) {
  time_internal::ktz::time_zone ktz;
  const bool loaded = time_internal::ktz::load_time_zone(std::string(name), &ktz);
  *tz = TimeZone(ktz);
  return loaded;
}

TimeZone UTCTimeZone() {
  return TimeZone(time_internal::ktz::utc_time_zone());
}

TimeZone FixedTimeZone(int seconds) {
  return TimeZone(time_internal::ktz::fixed_time_zone(seconds));
}

TimeZone LocalTimeZone() {
  return TimeZone(time_internal::ktz::local_time_zone());
}

TimeFields Time::In(TimeZone tz) const {
  if (*this == InfiniteFuture()) {
    // Weekday 4 is Thursday, and the year day is 365 because this year is odd and so no leap year.
    return {kInt64Max, 12, 31, 23, 59, 59, InfiniteDuration(), 4, 365, 0, false, "-00"};
  }
  if (*this == InfinitePast()) {
    return {kInt64Min, 1, 1, 0, 0, 0, -InfiniteDuration(), 7, 1, 0, false, "-00"};
  }
  const CivilSnapshot ci = tz.At(*this);
  const CivilSecond& cs = ci.cs;
  return {cs.year(),
          cs.month(),
          cs.day(),
          cs.hour(),
          cs.minute(),
          cs.second(),
          ci.subsecond,
          MondayFirst(time_internal::ktz::detail::get_weekday(cs)),
          time_internal::ktz::detail::get_yearday(cs),
          ci.offset,
          ci.is_dst,
          ci.zone_abbr};
}

DateTimeConversion ConvertDateTime(int64_t year, int mon, int day, int hour, int min, int sec,
                                   TimeZone tz) {
  // Beyond these years the instants are infinite whatever the other fields.
  constexpr int64_t kMaxYear = 300'000'000'000;
  // Seconds in an int64_t reach about 292 billion years either way, and an int of months moves a
  // date by less than 180 million years, so the other fields cannot bring such a year back into
  // range.
  if (year > kMaxYear) {
    return {InfiniteFuture(), InfiniteFuture(), InfiniteFuture(), CivilResolution::UNIQUE, true};
  }
  if (year < -kMaxYear) {
    return {InfinitePast(), InfinitePast(), InfinitePast(), CivilResolution::UNIQUE, true};
  }
  const CivilSecond cs(year, mon, day, hour, min, sec);
  const CivilResolution cr = tz.At(cs);
  // CivilSecond has already carried the fields: 2015-13-01 became 2016-01-01, so year and month
  // differ here. A time skipped by the zone does not count as normalized, because the zone's
  // answer is not compared.
  const bool normalized = year != cs.year() || mon != cs.month() || day != cs.day() ||
                          hour != cs.hour() || min != cs.minute() || sec != cs.second();
  return {cr.pre, cr.trans, cr.post, cr.kind, normalized};
}

Time FromTM(const std::tm& tm, TimeZone tz) {
  // Widened to 64 bits so that adding 1900 cannot overflow for a tm_year near INT_MAX.
  int64_t tm_year = tm.tm_year;
  int64_t tm_mon = tm.tm_mon;
  if (tm_mon == INT_MAX) {
    // tm_mon + 1 would overflow an int: the same month, counted from the next year.
    tm_mon -= 12;
    tm_year += 1;
  }
  const CivilResolution cr =
      tz.At(CivilSecond(tm_year + 1900, tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec));
  // A negative tm_isdst is treated like a positive one. For a repeated time `post` is the later
  // instant; in a gap it is the earlier one, since it applies the offset from after the change.
  return tm.tm_isdst == 0 ? cr.post : cr.pre;
}

std::tm ToTM(Time t, TimeZone tz) {
  const CivilSnapshot ci = tz.At(t);
  const CivilSecond& cs = ci.cs;
  std::tm tm{};
  tm.tm_sec = cs.second();
  tm.tm_min = cs.minute();
  tm.tm_hour = cs.hour();
  tm.tm_mday = cs.day();
  tm.tm_mon = cs.month() - 1;
  // tm_year counts from 1900 in an int, so years outside its reach are clamped. The upper clamp
  // keeps tm_year + 1900 within an int as well.
  if (cs.year() < int64_t{INT_MIN} + 1900) {
    tm.tm_year = INT_MIN;
  } else if (cs.year() > INT_MAX) {
    tm.tm_year = INT_MAX - 1900;
  } else {
    tm.tm_year = static_cast<int>(cs.year() - 1900);
  }
  tm.tm_wday = SundayFirst(time_internal::ktz::detail::get_weekday(cs));
  tm.tm_yday = time_internal::ktz::detail::get_yearday(cs) - 1;
  tm.tm_isdst = ci.is_dst ? 1 : 0;
  return tm;
}

}  // namespace KVTx_corex
