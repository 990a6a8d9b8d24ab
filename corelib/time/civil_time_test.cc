/*
 * Checks civil-time construction, stepping, differences, comparison and weekday functions. Fixed
 * dates cover the carries between fields, leap days, negative years and the ends of the 64-bit
 * range, while random steps are compared with the closed form in ymd_ord. Failures print the dates
 * through Text.
 */
#include "corelib/time/civil_time.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace KVTx_corex::time_internal::ktz::detail {
namespace {

// Fields are not padded, so midnight reads 0:0:0 and expected strings must be written the same
// way.
std::string Text(const civil_second& cs) {
  return std::to_string(cs.year()) + "-" + std::to_string(cs.month()) + "-" +
         std::to_string(cs.day()) + " " + std::to_string(cs.hour()) + ":" +
         std::to_string(cs.minute()) + ":" + std::to_string(cs.second());
}

TEST_CASE("construction carries out-of-range fields into the larger ones") {
  struct Case {
    civil_second got;
    civil_second want;
  };
  // Day 0 of March 2016 shows how n_day borrows: it becomes day 366 counted from March 2015, the
  // months from March to January take 337 of those days, and February 29 is left. For March 2015
  // the count is 365, which leaves February 28.
  const Case cases[] = {
      {civil_second(2016, 1, 32, 0, 0, 0), civil_second(2016, 2, 1, 0, 0, 0)},
      {civil_second(2016, 3, 0, 0, 0, 0), civil_second(2016, 2, 29, 0, 0, 0)},
      {civil_second(2015, 3, 0, 0, 0, 0), civil_second(2015, 2, 28, 0, 0, 0)},
      {civil_second(2015, 13, 1, 0, 0, 0), civil_second(2016, 1, 1, 0, 0, 0)},
      {civil_second(2016, 1, 1, 0, 0, -1), civil_second(2015, 12, 31, 23, 59, 59)},
      {civil_second(2016, 1, 1, 24, 60, 60), civil_second(2016, 1, 2, 1, 1, 0)},
      {civil_second(2016, -11, 1, 0, 0, 0), civil_second(2015, 1, 1, 0, 0, 0)},
      {civil_second(2016, 0, 1, 0, 0, 0), civil_second(2015, 12, 1, 0, 0, 0)},
      {civil_second(2000, 2, 29 + 366, 0, 0, 0), civil_second(2001, 3, 1, 0, 0, 0)},
      {civil_second(1900, 2, 29, 0, 0, 0), civil_second(1900, 3, 1, 0, 0, 0)},
      {civil_second(2016, 1, 1, 0, 0, -86400 * 366), civil_second(2014, 12, 31, 0, 0, 0)},
      {civil_second(1970, 1, 1, 0, 0, std::numeric_limits<int64_t>::max()),
       civil_second(292277026596, 12, 4, 15, 30, 7)},
      {civil_second(1970, 1, 1, 0, 0, std::numeric_limits<int64_t>::min()),
       civil_second(-292277022657, 1, 27, 8, 29, 52)},
  };
  for (const Case& c : cases) {
    CAPTURE(Text(c.got));
    CHECK(c.got == c.want);
  }
  // Evaluated by the compiler, so construction and conversion have to stay constexpr.
  static_assert(civil_second(2016, 1, 32).month() == 2);
  static_assert(civil_day(civil_second(2016, 1, 1, 23, 59, 59)).hour() == 0);
}

TEST_CASE("several negative fields at once normalise as one span of time") {
  struct Fields {
    int64_t y, m, d, hh, mm, ss;
  };
  struct Case {
    Fields given;
    Fields want;
  };
  static constexpr Case kCases[] = {
#include "corelib/time/civil_time_cases.inc"
  };
  for (const Case& c : kCases) {
    const civil_second got(c.given.y, c.given.m, c.given.d, c.given.hh, c.given.mm, c.given.ss);
    // The wanted fields pass through the same constructor, so the table must give them already in
    // range.
    const civil_second want(c.want.y, c.want.m, c.want.d, c.want.hh, c.want.mm, c.want.ss);
    CAPTURE(Text(got));
    CHECK(Text(got) == Text(want));
  }
  // The -3000 seconds carry as -50 minutes. Brought into range, -50 and -59 minutes become 10 and
  // 1 with one hour borrowed for each, which gives minute 11 and hour -2, and that is 22:11 on the
  // day before.
  const civil_second borrowed(2016, 1, 1, 0, -59, -3000);
  CHECK(Text(borrowed) == "2015-12-31 22:11:0");
  CHECK(borrowed == civil_second(2015, 12, 31, 22, 11, 0));
  CHECK(borrowed < civil_second(2015, 12, 31, 23, 0, 0));
}

// ymd_ord is an independent closed form for the day number, so stepping through n_day must
// agree with it however far the step goes.
TEST_CASE("large day counts normalise through whole 400-year cycles") {
  // The fixed seed makes a failing case come back on the next run.
  std::mt19937_64 rng(20240301);
  std::uniform_int_distribution<int64_t> years(-1'000'000, 1'000'000);
  std::uniform_int_distribution<int64_t> days(-5'000'000'000, 5'000'000'000);
  std::uniform_int_distribution<int> months(1, 12);
  // Days up to 28 exist in every month, so base keeps exactly the fields drawn.
  std::uniform_int_distribution<int> mdays(1, 28);
  for (int i = 0; i != 2000; ++i) {
    const civil_day base(years(rng), months(rng), mdays(rng));
    // The first thousand steps reach 5,000,000,000 days, about 34,000 cycles; the rest stay within
    // 799 days either way. Adding n passes it to n_day as the carry, while the last check puts it
    // in the day field, where a negative sum borrows one year or a whole cycle.
    const int64_t n = i < 1000 ? days(rng) : days(rng) % 800;
    const civil_day moved = base + n;
    CAPTURE(Text(base));
    CAPTURE(n);
    CHECK(impl::ymd_ord(moved.year(), static_cast<month_t>(moved.month()),
                        static_cast<day_t>(moved.day())) ==
          impl::ymd_ord(base.year(), static_cast<month_t>(base.month()),
                        static_cast<day_t>(base.day())) +
              n);
    CHECK(moved - base == n);
    // The day field given directly normalises the same way.
    CHECK(civil_day(base.year(), base.month(), base.day() + n) == moved);
  }
}

TEST_CASE("differences and steps") {
  CHECK(civil_second(1970, 1, 2) - civil_second(1970, 1, 1) == 86400);
  CHECK(civil_second(1970, 1, 1) - civil_second(1970, 1, 2) == -86400);
  CHECK(civil_day(2000, 3, 1) - civil_day(2000, 2, 1) == 29);
  CHECK(civil_day(2400, 1, 1) - civil_day(2000, 1, 1) == 146097);
  // Worked from the largest unit down: 1 day is 24 hours, less 23 leaves 1; 60 minutes less 59
  // leaves 1; 60 seconds plus 5 less 50 leaves 15.
  CHECK(civil_second(2016, 1, 1, 0, 0, 5) - civil_second(2015, 12, 31, 23, 59, 50) == 15);
  // Far years do not overflow the intermediate day numbers.
  const int64_t far = 100'000'000'000;
  CHECK(civil_day(far, 1, 1) - civil_day(far - 400, 1, 1) == 146097);
  CHECK(civil_day(-far, 3, 1) - civil_day(-far - 800, 3, 1) == 2 * 146097);

  civil_second cs(2016, 2, 28, 23, 59, 59);
  CHECK(++cs == civil_second(2016, 2, 29));
  // The increment above changed cs, which is now midnight on February 29.
  CHECK(cs - 86400 == civil_second(2016, 2, 28));
  CHECK(cs + std::numeric_limits<int64_t>::max() - std::numeric_limits<int64_t>::max() == cs);
  // Subtracting the smallest count is done as two steps.
  const civil_second start(0, 1, 1);
  // The smallest 64-bit count has no positive counterpart, so negating it would overflow; stepping
  // by the maximum and then by 1 covers the same distance.
  CHECK(start - std::numeric_limits<int64_t>::min() ==
        start + std::numeric_limits<int64_t>::max() + 1);
  civil_day d(2016, 1, 1);
  CHECK(--d == civil_day(2015, 12, 31));
  // The three steps cancel out: 2^63 days forward, then 2^63 - 1 and 1 back.
  CHECK(d - std::numeric_limits<int64_t>::min() - std::numeric_limits<int64_t>::max() - 1 == d);
}

TEST_CASE("comparison is field by field") {
  CHECK(civil_second(2016, 1, 1) < civil_second(2016, 1, 1, 0, 0, 1));
  CHECK(civil_second(-5, 12, 31) < civil_second(-4, 1, 1));
  CHECK(civil_second::min() < civil_second());
  CHECK(civil_second() < civil_second::max());
  CHECK(civil_second::max().year() == std::numeric_limits<int64_t>::max());
  // The day converts implicitly to a civil second at midnight, so the two precisions can be
  // compared.
  CHECK(civil_day(2016, 5, 5) == civil_second(2016, 5, 5));
}

TEST_CASE("weekdays, next and previous weekdays and days of the year") {
  struct Case {
    civil_second cs;
    weekday wd;
    int yearday;
  };
  // For 1970-01-01 get_weekday starts from 2400 + 370 - 1 = 2769, the leap terms make it 3440 and
  // the day 3441, and 3441 % 7 is 4, Thursday. The years 0, -1 and -400 check that the added 2400
  // keeps that sum positive.
  const Case cases[] = {
      {civil_second(1970, 1, 1), weekday::thursday, 1},
      {civil_second(2000, 2, 29), weekday::tuesday, 60},
      {civil_second(2000, 12, 31), weekday::sunday, 366},
      {civil_second(2015, 12, 31), weekday::thursday, 365},
      {civil_second(2024, 3, 1), weekday::friday, 61},
      {civil_second(1, 1, 1), weekday::monday, 1},
      {civil_second(0, 3, 1), weekday::wednesday, 61},
      {civil_second(-1, 1, 1), weekday::friday, 1},
      {civil_second(-400, 1, 1), weekday::saturday, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(Text(c.cs));
    CHECK(get_weekday(c.cs) == c.wd);
    CHECK(get_yearday(c.cs) == c.yearday);
  }

  const civil_day monday(2024, 6, 3);
  REQUIRE(get_weekday(monday) == weekday::monday);
  // The same weekday gives a distance of 0, which is turned into 7 so that the result is never the
  // starting day.
  CHECK(next_weekday(monday, weekday::monday) == civil_day(2024, 6, 10));
  CHECK(prev_weekday(monday, weekday::monday) == civil_day(2024, 5, 27));
  CHECK(next_weekday(monday, weekday::tuesday) == civil_day(2024, 6, 4));
  // Sunday is 6 and Monday 0, so going back takes (0 - 6 + 7) % 7 = 1 day and going forward 6.
  CHECK(prev_weekday(monday, weekday::sunday) == civil_day(2024, 6, 2));
  CHECK(next_weekday(monday, weekday::sunday) == civil_day(2024, 6, 9));
}

}  // namespace
}  // namespace KVTx_corex::time_internal::ktz::detail
