/*
 * Checks instants at their edges: arithmetic with infinite and extreme values, flooring when an
 * instant becomes a coarser count, and saturation where a count cannot hold it. Results are
 * compared with fixed values or taken there and back. Only the last case reads the clock, and it
 * brackets the readings between two calls of std::time.
 */
#include "corelib/time/time.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>

namespace KVTx_corex {
namespace kvt_time_time_test {

using time_internal::MakeDuration;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST_CASE("instants and spans combine and compare") {
  const Time t = FromUnixSeconds(100);
  CHECK(t + Seconds(5) == FromUnixSeconds(105));
  CHECK(Seconds(5) + t == FromUnixSeconds(105));
  CHECK(t - Milliseconds(1) == FromUnixMillis(99'999));
  CHECK(FromUnixSeconds(105) - t == Seconds(5));
  CHECK(t - InfiniteFuture() == -InfiniteDuration());
  // When both sides are infinite the left operand decides, so the difference is infinite rather
  // than zero.
  CHECK(InfiniteFuture() - InfiniteFuture() == InfiniteDuration());
  CHECK(t + InfiniteDuration() == InfiniteFuture());
  CHECK(InfinitePast() + Hours(1) == InfinitePast());
  CHECK(InfinitePast() < FromUnixSeconds(kMin));
  CHECK(FromUnixSeconds(kMax) < InfiniteFuture());
  // FromUnixSeconds(kMax) is still finite, so it is the one extra second that saturates to the
  // infinite future.
  CHECK(FromUnixSeconds(kMax) + Seconds(1) == InfiniteFuture());
  CHECK(UnixEpoch() == FromTimeT(0));
  CHECK(FromUnixMicros(-1) == UnixEpoch() - Microseconds(1));
  CHECK(FromUnixNanos(1'500'000'000) == FromUnixMillis(1'500));
}

TEST_CASE("counts since the epoch round toward the past") {
  // One tick before the epoch belongs to the unit just before it, so flooring gives -1 even in
  // whole seconds, where rounding toward zero would give 0.
  const Time quarter_before = UnixEpoch() - MakeDuration(0, 1);
  CHECK(ToUnixNanos(quarter_before) == -1);
  CHECK(ToUnixMicros(quarter_before) == -1);
  CHECK(ToUnixMillis(quarter_before) == -1);
  CHECK(ToUnixSeconds(quarter_before) == -1);
  CHECK(ToTimeT(quarter_before) == -1);

  CHECK(ToUnixNanos(FromUnixNanos(-1000)) == -1000);
  // -1001 microseconds are -1.001 milliseconds, floored to -2; below, 1999 are 1.999, floored to
  // 1.
  CHECK(ToUnixMillis(FromUnixMicros(-1001)) == -2);
  CHECK(ToUnixMillis(FromUnixMicros(1999)) == 1);
  // 2^40 seconds are about 1.1e21 nanoseconds, over the 9.2e18 an int64_t can hold, so the count
  // clamps to its limit.
  CHECK(ToUnixNanos(FromUnixSeconds(int64_t{1} << 40)) == kMax);
  CHECK(ToUnixNanos(FromUnixSeconds(-(int64_t{1} << 40))) == kMin);
  CHECK(ToUnixNanos(FromUnixNanos(kMin)) == kMin);
  CHECK(ToUnixMicros(FromUnixMicros(kMin)) == kMin);
  CHECK(ToUnixNanos(InfiniteFuture()) == kMax);
  CHECK(ToUnixMillis(InfinitePast()) == kMin);
  CHECK(ToUnixSeconds(InfiniteFuture()) == kMax);
  CHECK(ToTimeT(InfinitePast()) == std::numeric_limits<time_t>::min());
}

TEST_CASE("timespec and timeval of instants round toward the past") {
  const Time t = UnixEpoch() - Nanoseconds(1500);
  // -1500 ns is -1 s plus 999,998,500 ns: the seconds are floored and the fraction stays
  // non-negative. The timeval floors once more, from 999,998.5 to 999,998 microseconds.
  const timespec ts = ToTimespec(t);
  CHECK(ts.tv_sec == -1);
  CHECK(ts.tv_nsec == 999'998'500);
  const timeval tv = ToTimeval(t);
  CHECK(tv.tv_sec == -1);
  CHECK(tv.tv_usec == 999'998);

  CHECK(ToTimespec(InfiniteFuture()).tv_nsec == 999'999'999);
  CHECK(ToTimeval(InfiniteFuture()).tv_usec == 999'999);
  CHECK(ToTimespec(InfinitePast()).tv_sec == std::numeric_limits<time_t>::min());
  CHECK(ToTimespec(InfinitePast()).tv_nsec == 0);

  // A nanosecond field of a second or more is carried: 5 s plus 1,000,000,001 ns is 6.000000001 s.
  // A negative second with a positive fraction also simply adds up: -1 s plus 0.5 s is -500 ms.
  CHECK(TimeFromTimespec(timespec{5, 1'000'000'001}) == FromUnixNanos(6'000'000'001));
  CHECK(TimeFromTimeval(timeval{-1, 500'000}) == FromUnixMillis(-500));
}

TEST_CASE("UDate and universal time scales") {
  CHECK(FromUDate(1.5) == FromUnixMicros(1500));
  CHECK(FromUDate(-0.25) == UnixEpoch() - Microseconds(250));
  CHECK(ToUDate(FromUnixMillis(-1234)) == -1234.0);
  CHECK(ToUDate(InfiniteFuture()) == std::numeric_limits<double>::infinity());

  // The universal epoch is 0001-01-01T00:00:00Z.
  CHECK(FromUniversal(0) == FromUnixSeconds(-62'135'596'800));
  // Universal time counts steps of 100 ns, so the 62,135,596,800 s between the epochs times
  // 10,000,000 give this value.
  CHECK(ToUniversal(UnixEpoch()) == 621'355'968'000'000'000);
  CHECK(FromUniversal(621'355'968'000'000'001) == UnixEpoch() + Nanoseconds(100));
  CHECK(ToUniversal(UnixEpoch() - Nanoseconds(1)) == 621'355'967'999'999'999);  // floored
  CHECK(ToUniversal(InfiniteFuture()) == kMax);
  CHECK(ToUniversal(InfinitePast()) == kMin);
}

TEST_CASE("standard system clock time points") {
  using std::chrono::microseconds;
  using std::chrono::system_clock;
  const system_clock::time_point tp(microseconds(-1'500'001));
  CHECK(FromChrono(tp) == FromUnixMicros(-1'500'001));
  CHECK(ToChronoTime(FromChrono(tp)) == tp);
  // Sub-microsecond parts round toward the past.
  CHECK(ToChronoTime(UnixEpoch() - Nanoseconds(1)) == system_clock::time_point(microseconds(-1)));
  CHECK(ToChronoTime(UnixEpoch() + Nanoseconds(999)) == system_clock::time_point());
  CHECK(ToChronoTime(InfiniteFuture()) == system_clock::time_point::max());
  CHECK(ToChronoTime(InfinitePast()) == system_clock::time_point::min());
}

TEST_CASE("the wall clock agrees with the C library clock") {
  const time_t before = std::time(nullptr);
  const Time now = Now();
  const int64_t nanos = GetCurrentTimeNanos();
  const time_t after = std::time(nullptr);
  CHECK(ToTimeT(now) >= before);
  // time() reads the coarse clock, which trails the precise one by up to a tick: just past a
  // second's boundary it can still show the second before.
  CHECK(ToTimeT(now) <= after + 1);
  // This was read after `now`, so it can only be smaller if the clock is set back between the two
  // readings.
  CHECK(nanos >= ToUnixNanos(now));
  CHECK(nanos / 1'000'000'000 <= after + 1);
}

}  // namespace
}  // namespace kvt_time_time_test
