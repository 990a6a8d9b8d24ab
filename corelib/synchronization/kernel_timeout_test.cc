/*
 * Checks KernelTimeout's conversions at their edges (never, already past, before the epoch) and
 * for an ordinary ten-second deadline of each kind. Since time passes between making a timeout and
 * reading it, the ordinary results are compared with ranges; exact values are expected only where
 * clamping or rounding fixes them.
 */
#include "corelib/synchronization/kernel_timeout.h"

#include <doctest/doctest.h>

#include <chrono>
#include <limits>

namespace KVTx_corex::synchronization_internal {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

int64_t Nanos(const timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t ClockNanos(clockid_t c) {
  timespec ts;
  clock_gettime(c, &ts);
  return Nanos(ts);
}

TEST_CASE("timeouts that can never pass are the never value") {
  const KernelTimeout cases[] = {
      KernelTimeout(),
      KernelTimeout::Never(),
      KernelTimeout(InfiniteFuture()),
      KernelTimeout(InfiniteDuration()),
      KernelTimeout(FromUnixNanos(kMax)),
      KernelTimeout(Nanoseconds(kMax)),  // would end past the largest steady-clock reading
  };
  for (const KernelTimeout& t : cases) {
    CHECK_FALSE(t.has_timeout());
    CHECK(t.MakeAbsNanos() == kMax);
    CHECK(t.InNanosecondsFromNow() == kMax);
    CHECK(t.InMillisecondsFromNow() == ~uint64_t{0});
    // Without a timeout the largest value is returned directly, whatever the clock reads.
    CHECK(Nanos(t.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC)) == kMax);
    CHECK(t.ToChronoDuration() == std::chrono::nanoseconds::max());
    CHECK(t.ToChronoTimePoint() == std::chrono::time_point<std::chrono::system_clock>::max());
  }
}

TEST_CASE("past deadlines are due at once and never before the epoch") {
  const KernelTimeout negative(Seconds(-5));
  REQUIRE(negative.has_timeout());
  CHECK(negative.is_relative_timeout());
  CHECK(negative.InNanosecondsFromNow() == 0);
  const int64_t wall = GetCurrentTimeNanos();
  // The wall clock was read before the conversion, so "now" cannot be earlier unless the clock is
  // set back; the next check allows one second of delay.
  CHECK(negative.MakeAbsNanos() >= wall);  // "now", not five seconds ago
  CHECK(negative.MakeAbsNanos() < wall + 1000000000);

  const KernelTimeout before_epoch(FromUnixSeconds(-100));
  REQUIRE(before_epoch.has_timeout());
  CHECK(before_epoch.is_absolute_timeout());
  CHECK(before_epoch.MakeAbsNanos() == 1);  // the epoch, reported as 1 rather than 0
  CHECK(before_epoch.InNanosecondsFromNow() == 0);
  CHECK(KernelTimeout(UnixEpoch()).MakeAbsNanos() == 1);
  // The time left is hugely negative here, so adding it to the monotonic reading would fall below
  // zero without the lower bound of 1.
  CHECK(Nanos(before_epoch.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC)) >= 1);
}

TEST_CASE("relative and absolute deadlines convert between clocks") {
  const KernelTimeout relative(Seconds(10));
  const KernelTimeout absolute(Now() + Seconds(10));
  for (const KernelTimeout& t : {relative, absolute}) {
    const int64_t left = t.InNanosecondsFromNow();
    // Half a second of slack tolerates a slow machine. The upper bound is exact, because the time
    // left can only shrink after the deadline is made.
    CHECK(left > 9500000000);
    CHECK(left <= 10000000000);
    const int64_t abs = t.MakeAbsNanos();
    CHECK(abs - GetCurrentTimeNanos() > 9500000000);
    const int64_t mono = Nanos(t.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC));
    CHECK(mono - ClockNanos(CLOCK_MONOTONIC) > 9500000000);
    CHECK(mono - ClockNanos(CLOCK_MONOTONIC) <= 10000000000);
    const timespec rel = t.MakeRelativeTimespec();
    // Any time already spent leaves 9 whole seconds and a fraction; 10 appears only if no time has
    // passed.
    CHECK(rel.tv_sec >= 9);
    CHECK(rel.tv_sec <= 10);
    CHECK(t.ToChronoDuration() > std::chrono::seconds(9));
  }
  CHECK(relative.is_relative_timeout());
  CHECK(absolute.is_absolute_timeout());
}

TEST_CASE("milliseconds left are rounded up") {
  // An hour less the few microseconds this takes: rounding down would lose a millisecond.
  CHECK(KernelTimeout(Hours(1)).InMillisecondsFromNow() == 3600000);
  // The time left is clamped to 0 before rounding, and rounding up 0 must not turn it into 1.
  CHECK(KernelTimeout(Seconds(-1)).InMillisecondsFromNow() == 0);
}

}  // namespace
}  // namespace KVTx_corex::synchronization_internal
