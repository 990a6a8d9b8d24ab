#pragma once

// Civil times: year, month, day, hour, minute and second in the proleptic Gregorian calendar,
// with no time zone. Construction normalises out-of-range fields by carrying into the next
// larger field (2016-01-32 is 2016-02-01), and arithmetic steps whole seconds or days. Years are
// 64-bit, so every instant a Time can hold has a civil time in every zone; far years are handled
// through the 400-year Gregorian cycle, never day by day.

#include <cstdint>
#include <limits>
#include <type_traits>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {
namespace detail {

using year_t = int64_t;
using diff_t = int64_t;
using month_t = int8_t;
using day_t = int8_t;
using hour_t = int8_t;
using minute_t = int8_t;
using second_t = int8_t;

struct fields {
  constexpr fields(year_t year, month_t month, day_t day, hour_t hour, minute_t minute,
                   second_t second)
      : y(year), m(month), d(day), hh(hour), mm(minute), ss(second) {}
  year_t y;
  month_t m;
  day_t d;
  hour_t hh;
  minute_t mm;
  second_t ss;
};

// Precision tags. A day-precision civil time holds its hour, minute and second at zero.
struct second_tag {};
struct day_tag : second_tag {};

namespace impl {

// Signed arithmetic that wraps instead of overflowing; only the far ends of the 64-bit year
// range reach it.
constexpr int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t WrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
constexpr int64_t WrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

constexpr bool is_leap_year(year_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Index of the year within its 400-year cycle (0..399) that holds the February reached from
// month m of year y.
constexpr int year_index(year_t y, month_t m) {
  const int yi = static_cast<int>((y + (m > 2)) % 400);
  return yi < 0 ? yi + 400 : yi;
}

constexpr int days_per_century(int yi) {
  return 36524 + (yi == 0 || yi > 300);
}

constexpr int days_per_4years(int yi) {
  return 1460 + (yi == 0 || yi > 300 || (yi - 1) % 100 < 96);
}

// Days in the 12 months that start at month m of year y.
constexpr int days_per_year(year_t y, month_t m) {
  return is_leap_year(y + (m > 2)) ? 366 : 365;
}

constexpr int days_per_month(year_t y, month_t m) {
  constexpr int k_days_per_month[1 + 12] = {-1, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return k_days_per_month[m] + (m == 2 && is_leap_year(y));
}

// Normalises a day count d (any value) in month m of year y, plus cd further days.
constexpr fields n_day(year_t y, month_t m, diff_t d, diff_t cd, hour_t hh, minute_t mm,
                       second_t ss) {
  // Work on the year's offset in its 400-year cycle so that whole cycles can be skipped; the
  // result year is y moved by how far the offset moved.
  year_t ey = y % 400;
  const year_t oey = ey;
  ey += (cd / 146097) * 400;
  cd %= 146097;
  if (cd < 0) {
    ey -= 400;
    cd += 146097;
  }
  ey += (d / 146097) * 400;
  d = d % 146097 + cd;
  if (d > 0) {
    if (d > 146097) {
      ey += 400;
      d -= 146097;
    }
  } else {
    if (d > -365) {
      // Often d is only a little below 1: take the previous year rather than a whole cycle.
      ey -= 1;
      d += days_per_year(ey, m);
    } else {
      ey -= 400;
      d += 146097;
    }
  }
  if (d > 365) {
    int yi = year_index(ey, m);
    for (;;) {
      const int n = days_per_century(yi);
      if (d <= n) break;
      d -= n;
      ey += 100;
      yi += 100;
      if (yi >= 400) yi -= 400;
    }
    for (;;) {
      const int n = days_per_4years(yi);
      if (d <= n) break;
      d -= n;
      ey += 4;
      yi += 4;
      if (yi >= 400) yi -= 400;
    }
    for (;;) {
      const int n = days_per_year(ey, m);
      if (d <= n) break;
      d -= n;
      ++ey;
    }
  }
  if (d > 28) {
    for (int n = days_per_month(ey, m); d > n; n = days_per_month(ey, m)) {
      d -= n;
      if (++m > 12) {
        ++ey;
        m = 1;
      }
    }
  }
  return fields(WrapAdd(y, ey - oey), m, static_cast<day_t>(d), hh, mm, ss);
}

constexpr fields n_mon(year_t y, diff_t m, diff_t d, diff_t cd, hour_t hh, minute_t mm,
                       second_t ss) {
  if (m != 12) {
    y = WrapAdd(y, m / 12);
    m %= 12;
    if (m <= 0) {
      y = WrapSub(y, 1);
      m += 12;
    }
  }
  return n_day(y, static_cast<month_t>(m), d, cd, hh, mm, ss);
}

// Splits v into a carry and a remainder in [0, base): v = carry * base + remainder.
constexpr diff_t floor_carry(diff_t& v, diff_t base) {
  diff_t carry = v / base;
  v %= base;
  if (v < 0) {
    v += base;
    --carry;
  }
  return carry;
}

// hh plus ch carried hours, with the day carry passed on. Both counts are brought into
// [0, 24) before they are added, so that their sum needs at most one more carry whatever
// their signs.
constexpr fields n_hour(year_t y, diff_t m, diff_t d, diff_t hh, diff_t ch, minute_t mm,
                        second_t ss) {
  diff_t cd = floor_carry(ch, 24);
  cd += floor_carry(hh, 24);
  hh += ch;
  if (hh >= 24) {
    hh -= 24;
    ++cd;
  }
  return n_mon(y, m, d, cd, static_cast<hour_t>(hh), mm, ss);
}

// mm plus cm carried minutes, with the hour carry passed on; as n_hour.
constexpr fields n_min(year_t y, diff_t m, diff_t d, diff_t hh, diff_t mm, diff_t cm, second_t ss) {
  diff_t ch = floor_carry(cm, 60);
  ch += floor_carry(mm, 60);
  mm += cm;
  if (mm >= 60) {
    mm -= 60;
    ++ch;
  }
  return n_hour(y, m, d, hh, ch, static_cast<minute_t>(mm), ss);
}

constexpr fields n_sec(year_t y, diff_t m, diff_t d, diff_t hh, diff_t mm, diff_t ss) {
  if (0 <= ss && ss < 60) {
    if (0 <= mm && mm < 60) {
      if (0 <= hh && hh < 24) {
        if (1 <= m && m <= 12 && 1 <= d && d <= 28) {
          return fields(y, static_cast<month_t>(m), static_cast<day_t>(d), static_cast<hour_t>(hh),
                        static_cast<minute_t>(mm), static_cast<second_t>(ss));
        }
        return n_mon(y, m, d, 0, static_cast<hour_t>(hh), static_cast<minute_t>(mm),
                     static_cast<second_t>(ss));
      }
      return n_hour(y, m, d, hh, 0, static_cast<minute_t>(mm), static_cast<second_t>(ss));
    }
    return n_min(y, m, d, hh, mm, 0, static_cast<second_t>(ss));
  }
  const diff_t cm = floor_carry(ss, 60);
  return n_min(y, m, d, hh, mm, cm, static_cast<second_t>(ss));
}

// Day number of a date, day 0 being 1970-01-01, counted with years that start in March.
constexpr diff_t ymd_ord(year_t y, month_t m, day_t d) {
  const year_t eyear = (m <= 2) ? y - 1 : y;
  const year_t era = (eyear >= 0 ? eyear : eyear - 399) / 400;
  const year_t yoe = eyear - era * 400;
  const year_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const year_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Days from the second date to the first. The years are compared within their 400-year cycles
// so that far years do not overflow the intermediate day numbers.
constexpr diff_t day_difference(year_t y1, month_t m1, day_t d1, year_t y2, month_t m2, day_t d2) {
  const year_t a_c4_off = y1 % 400;
  const year_t b_c4_off = y2 % 400;
  diff_t c4_diff = WrapSub(WrapSub(y1, a_c4_off), WrapSub(y2, b_c4_off));
  diff_t delta = ymd_ord(a_c4_off, m1, d1) - ymd_ord(b_c4_off, m2, d2);
  if (c4_diff > 0 && delta < 0) {
    delta += 2 * 146097;
    c4_diff -= 2 * 400;
  } else if (c4_diff < 0 && delta > 0) {
    delta -= 2 * 146097;
    c4_diff += 2 * 400;
  }
  return WrapAdd(WrapMul(c4_diff / 400, 146097), delta);
}

}  // namespace impl

constexpr fields align(second_tag, fields f) {
  return f;
}
constexpr fields align(day_tag, fields f) {
  return fields(f.y, f.m, f.d, 0, 0, 0);
}

constexpr fields step(second_tag, fields f, diff_t n) {
  return impl::n_sec(f.y, f.m, f.d, f.hh, f.mm + n / 60, f.ss + n % 60);
}
constexpr fields step(day_tag, fields f, diff_t n) {
  return impl::n_day(f.y, f.m, f.d, n, f.hh, f.mm, f.ss);
}

constexpr diff_t difference(day_tag, fields f1, fields f2) {
  return impl::day_difference(f1.y, f1.m, f1.d, f2.y, f2.m, f2.d);
}
constexpr diff_t difference(second_tag, fields f1, fields f2) {
  using impl::WrapAdd;
  using impl::WrapMul;
  const diff_t days = difference(day_tag{}, f1, f2);
  const diff_t hours = WrapAdd(WrapMul(days, 24), f1.hh - f2.hh);
  const diff_t minutes = WrapAdd(WrapMul(hours, 60), f1.mm - f2.mm);
  return WrapAdd(WrapMul(minutes, 60), f1.ss - f2.ss);
}

template <typename T>
class civil_time {
 public:
  constexpr civil_time() : f_(1970, 1, 1, 0, 0, 0) {}
  explicit constexpr civil_time(year_t y, diff_t m = 1, diff_t d = 1, diff_t hh = 0, diff_t mm = 0,
                                diff_t ss = 0)
      : civil_time(impl::n_sec(y, m, d, hh, mm, ss)) {}

  // A finer civil time converts to a coarser one only explicitly (it drops fields); a coarser
  // one converts to a finer one implicitly.
  template <typename U, std::enable_if_t<std::is_base_of_v<U, T> && !std::is_same_v<U, T>, int> = 0>
  explicit constexpr civil_time(civil_time<U> ct) : civil_time(ct.f_) {}
  template <typename U, std::enable_if_t<std::is_base_of_v<T, U> && !std::is_same_v<U, T>, int> = 0>
  constexpr civil_time(civil_time<U> ct) : civil_time(ct.f_) {}  // NOLINT: implicit

  static constexpr civil_time max() {
    return civil_time(fields(std::numeric_limits<year_t>::max(), 12, 31, 23, 59, 59));
  }
  static constexpr civil_time min() {
    return civil_time(fields(std::numeric_limits<year_t>::min(), 1, 1, 0, 0, 0));
  }

  constexpr year_t year() const { return f_.y; }
  constexpr int month() const { return f_.m; }
  constexpr int day() const { return f_.d; }
  constexpr int hour() const { return f_.hh; }
  constexpr int minute() const { return f_.mm; }
  constexpr int second() const { return f_.ss; }

  constexpr civil_time& operator+=(diff_t n) {
    f_ = step(T{}, f_, n);
    return *this;
  }
  constexpr civil_time& operator-=(diff_t n) {
    if (n != std::numeric_limits<diff_t>::min()) {
      f_ = step(T{}, f_, -n);
    } else {
      f_ = step(T{}, step(T{}, f_, std::numeric_limits<diff_t>::max()), 1);
    }
    return *this;
  }
  constexpr civil_time& operator++() { return *this += 1; }
  constexpr civil_time operator++(int) {
    const civil_time a = *this;
    ++*this;
    return a;
  }
  constexpr civil_time& operator--() { return *this -= 1; }
  constexpr civil_time operator--(int) {
    const civil_time a = *this;
    --*this;
    return a;
  }

  friend constexpr civil_time operator+(civil_time a, diff_t n) { return a += n; }
  friend constexpr civil_time operator+(diff_t n, civil_time a) { return a += n; }
  friend constexpr civil_time operator-(civil_time a, diff_t n) { return a -= n; }
  // Seconds (or days) from b to a.
  friend constexpr diff_t operator-(civil_time a, civil_time b) {
    return difference(T{}, a.f_, b.f_);
  }

 private:
  template <typename U>
  friend class civil_time;

  explicit constexpr civil_time(fields f) : f_(align(T{}, f)) {}

  fields f_;
};

using civil_second = civil_time<second_tag>;
using civil_day = civil_time<day_tag>;

// Field-by-field comparison, most significant first; the two precisions compare as seconds.
constexpr bool operator<(const civil_second& a, const civil_second& b) {
  return a.year() != b.year()       ? a.year() < b.year()
         : a.month() != b.month()   ? a.month() < b.month()
         : a.day() != b.day()       ? a.day() < b.day()
         : a.hour() != b.hour()     ? a.hour() < b.hour()
         : a.minute() != b.minute() ? a.minute() < b.minute()
                                    : a.second() < b.second();
}
constexpr bool operator<=(const civil_second& a, const civil_second& b) {
  return !(b < a);
}
constexpr bool operator>(const civil_second& a, const civil_second& b) {
  return b < a;
}
constexpr bool operator>=(const civil_second& a, const civil_second& b) {
  return !(a < b);
}
constexpr bool operator==(const civil_second& a, const civil_second& b) {
  return a.year() == b.year() && a.month() == b.month() && a.day() == b.day() &&
         a.hour() == b.hour() && a.minute() == b.minute() && a.second() == b.second();
}
constexpr bool operator!=(const civil_second& a, const civil_second& b) {
  return !(a == b);
}

enum class weekday {
  monday,
  tuesday,
  wednesday,
  thursday,
  friday,
  saturday,
  sunday,
};

constexpr weekday get_weekday(const civil_second& cs) {
  // Days to add to the day of the month, by month, in a year counted from March (so that the
  // leap day falls at its end); the sum below counts from a Sunday.
  constexpr int k_month_offsets[1 + 12] = {-1, 0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  year_t wd = 2400 + (cs.year() % 400) - (cs.month() < 3);
  wd += wd / 4 - wd / 100 + wd / 400;
  wd += k_month_offsets[cs.month()] + cs.day();
  // wd % 7 is 0 for Sunday.
  constexpr weekday k_from_sunday[7] = {weekday::sunday,    weekday::monday,   weekday::tuesday,
                                        weekday::wednesday, weekday::thursday, weekday::friday,
                                        weekday::saturday};
  return k_from_sunday[wd % 7];
}

// The first day strictly after cd that falls on wd (1 to 7 days later).
constexpr civil_day next_weekday(civil_day cd, weekday wd) {
  const int base = static_cast<int>(get_weekday(cd));
  int delta = (static_cast<int>(wd) - base + 7) % 7;
  if (delta == 0) delta = 7;
  return cd + delta;
}

// The last day strictly before cd that falls on wd (1 to 7 days earlier).
constexpr civil_day prev_weekday(civil_day cd, weekday wd) {
  const int base = static_cast<int>(get_weekday(cd));
  int delta = (base - static_cast<int>(wd) + 7) % 7;
  if (delta == 0) delta = 7;
  return cd - delta;
}

// Day of the year, 1 to 366.
constexpr int get_yearday(const civil_second& cs) {
  constexpr int k_month_offsets[1 + 12] = {-1,  0,   31,  59,  90,  120, 151,
                                           181, 212, 243, 273, 304, 334};
  const int feb29 = (cs.month() > 2 && impl::is_leap_year(cs.year()));
  return k_month_offsets[cs.month()] + feb29 + cs.day();
}

}  // namespace detail

using detail::civil_day;
using detail::civil_second;
using detail::weekday;
using detail::year_t;

}  // namespace ktz

// The precision under which civil seconds meet the zone interface.
using second_tag = ktz::detail::second_tag;
using day_tag = ktz::detail::day_tag;

}  // namespace time_internal

// Civil times as the rest of the kit uses them.
using CivilSecond = time_internal::ktz::civil_second;
using CivilDay = time_internal::ktz::civil_day;

}  // namespace KVTx_corex
