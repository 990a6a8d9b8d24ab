// Conversions of Time to and from counts, C structures, other time scales and the standard
// system clock.

#include "corelib/time/time.h"

#include <limits>

namespace KVTx_corex {
namespace {

using time_internal::FromUnixDuration;
using time_internal::GetSeconds;
using time_internal::GetTicks;
using time_internal::IsInfiniteDuration;
using time_internal::ToUnixDuration;

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// 0001-01-01T00:00:00Z on the Unix scale.
constexpr int64_t kUniversalEpochSeconds = -62'135'596'800;

// The quotient of d by unit rounded toward the negative infinity, saturating.
int64_t FloorToUnit(Duration d, Duration unit) {
  // IDivDuration truncates toward zero and leaves a remainder with the sign of d, so a negative
  // remainder means the quotient is one too high: -1.5 ns by 1 ns gives -1 and -0.5 ns, hence -2.
  // The quotient may be 0, as for -0.5 ns. A quotient already at the minimum is left alone, since
  // the decrement would overflow. The unit must be positive.
  Duration rem;
  int64_t q = IDivDuration(d, unit, &rem);
  if (q <= 0 && rem < ZeroDuration() && q != kInt64Min) --q;
  return q;
}

}  // namespace

int64_t ToUnixNanos(Time t) {
  const Duration d = ToUnixDuration(t);
  const int64_t sec = GetSeconds(d);
  // Below 2^33 seconds the product stays under 8.6e18 and fits in an int64_t. Negative, distant
  // and infinite times take the division, which saturates.
  if (sec >= 0 && (sec >> 33) == 0) return sec * 1'000'000'000 + GetTicks(d) / 4;
  return FloorToUnit(d, Nanoseconds(1));
}

int64_t ToUnixMicros(Time t) {
  const Duration d = ToUnixDuration(t);
  const int64_t sec = GetSeconds(d);
  // The same shortcut with a wider range: 2^43 seconds are about 8.8e18 microseconds.
  if (sec >= 0 && (sec >> 43) == 0) return sec * 1'000'000 + GetTicks(d) / 4'000;
  return FloorToUnit(d, Microseconds(1));
}

int64_t ToUnixMillis(Time t) {
  const Duration d = ToUnixDuration(t);
  const int64_t sec = GetSeconds(d);
  // Here 2^53 seconds are about 9.0e18 milliseconds, still below the limit of about 9.22e18.
  if (sec >= 0 && (sec >> 53) == 0) return sec * 1'000 + GetTicks(d) / 4'000'000;
  return FloorToUnit(d, Milliseconds(1));
}

int64_t ToUnixSeconds(Time t) {
  // The stored seconds are already floored because ticks are never negative: -0.5 s is held as -1
  // s plus 2,000,000,000 ticks. The infinities hold the extreme seconds, so they saturate without
  // a special case.
  return GetSeconds(ToUnixDuration(t));
}

time_t ToTimeT(Time t) {
  return static_cast<time_t>(ToUnixSeconds(t));
}

timespec ToTimespec(Time t) {
  const Duration d = ToUnixDuration(t);
  timespec ts{};
  // Infinities need their own branch: their all-ones tick value divided by 4 is 1,073,741,823,
  // beyond the valid nanosecond range.
  if (IsInfiniteDuration(d)) {
    if (d < ZeroDuration()) {
      ts.tv_sec = std::numeric_limits<time_t>::min();
      ts.tv_nsec = 0;
    } else {
      ts.tv_sec = std::numeric_limits<time_t>::max();
      ts.tv_nsec = 999'999'999;
    }
    return ts;
  }
  ts.tv_sec = static_cast<time_t>(GetSeconds(d));
  ts.tv_nsec = static_cast<long>(GetTicks(d) / 4);
  return ts;
}

timeval ToTimeval(Time t) {
  const timespec ts = ToTimespec(t);
  timeval tv{};
  tv.tv_sec = ts.tv_sec;
  // tv_nsec is never negative here, so the division rounds down for times before the epoch too.
  tv.tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
  return tv;
}

Time TimeFromTimespec(timespec ts) {
  return FromUnixDuration(DurationFromTimespec(ts));
}
Time TimeFromTimeval(timeval tv) {
  return FromUnixDuration(DurationFromTimeval(tv));
}

Time FromUDate(double udate) {
  return FromUnixDuration(Milliseconds(1) * udate);
}

double ToUDate(Time t) {
  return FDivDuration(ToUnixDuration(t), Milliseconds(1));
}

Time FromUniversal(int64_t universal) {
  // Scaling happens on the Duration because universal * 100 would overflow an int64_t for ordinary
  // dates: the Unix epoch is 621,355,968,000,000,000 intervals.
  return FromUnixDuration(Seconds(kUniversalEpochSeconds) + Nanoseconds(universal) * 100);
}

int64_t ToUniversal(Time t) {
  return FloorToUnit(ToUnixDuration(t) - Seconds(kUniversalEpochSeconds), Nanoseconds(100));
}

Time FromChrono(const std::chrono::system_clock::time_point& tp) {
  const int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(tp.time_since_epoch()).count();
  return FromUnixDuration(Microseconds(micros));
}

std::chrono::system_clock::time_point ToChronoTime(Time t) {
  using std::chrono::microseconds;
  using std::chrono::system_clock;
  Duration d = ToUnixDuration(t);
  // ToInt64Microseconds truncates toward zero, so a negative span is floored first: -1.5 us
  // becomes -2, not -1.
  if (d < ZeroDuration()) d = Floor(d, Microseconds(1));
  return system_clock::time_point(
      std::chrono::duration_cast<system_clock::duration>(microseconds(ToInt64Microseconds(d))));
}

}  // namespace KVTx_corex
