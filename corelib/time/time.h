#pragma once

// Duration: a signed span of time with quarter-nanosecond resolution and two infinities.
// Time: an instant, held as the Duration since the Unix epoch (1970-01-01T00:00:00Z), with an
// infinite future and an infinite past.
//
// Arithmetic never wraps and never traps: overflow and division by zero give an infinity, and
// every operation on an infinity keeps it. Conversions to integer counts saturate.

#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace KVTx_corex {

class Duration;
class Time;
class TimeZone;
struct TimeFields;

namespace time_internal {

// Quarter nanoseconds per second: the tick count of a finite Duration is below this.
inline constexpr uint32_t kTicksPerSecond = 4'000'000'000u;
// The tick value that marks an infinity; no finite Duration has it.
inline constexpr uint32_t kInfiniteTicks = ~0u;

constexpr Duration MakeDuration(int64_t seconds, uint32_t ticks);
constexpr int64_t GetSeconds(Duration d);
constexpr uint32_t GetTicks(Duration d);
constexpr Duration ToUnixDuration(Time t);
constexpr Time FromUnixDuration(Duration d);

}  // namespace time_internal

class Duration {
 public:
  constexpr Duration() : sec_lo_(0), sec_hi_(0), ticks_(0) {}

  constexpr Duration operator-() const;

  constexpr Duration& operator+=(Duration rhs);
  constexpr Duration& operator-=(Duration rhs);

  // Scaling by an integer is exact (then saturating); scaling by a floating-point value rounds
  // to the nearest tick. A NaN factor gives the negative infinity.
  template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
  Duration& operator*=(T r) {
    if constexpr (std::is_floating_point_v<T>) {
      return MulDouble(static_cast<double>(r));
    } else {
      return MulInt(static_cast<int64_t>(r));
    }
  }
  template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
  Duration& operator/=(T r) {
    if constexpr (std::is_floating_point_v<T>) {
      return DivDouble(static_cast<double>(r));
    } else {
      return DivInt(static_cast<int64_t>(r));
    }
  }
  Duration& operator%=(Duration rhs);

 private:
  friend constexpr Duration time_internal::MakeDuration(int64_t seconds, uint32_t ticks);
  friend constexpr int64_t time_internal::GetSeconds(Duration d);
  friend constexpr uint32_t time_internal::GetTicks(Duration d);

  constexpr Duration(int64_t seconds, uint32_t ticks)
      : sec_lo_(static_cast<uint32_t>(static_cast<uint64_t>(seconds))),
        sec_hi_(static_cast<uint32_t>(static_cast<uint64_t>(seconds) >> 32)), ticks_(ticks) {}

  constexpr int64_t seconds() const {
    return static_cast<int64_t>(static_cast<uint64_t>(sec_hi_) << 32 | sec_lo_);
  }

  Duration& MulInt(int64_t r);
  Duration& DivInt(int64_t r);
  Duration& MulDouble(double r);
  Duration& DivDouble(double r);

  // The seconds are split into two 32-bit halves (low half first) so that a Duration, and every
  // record that embeds one, needs only 32-bit alignment.
  uint32_t sec_lo_;
  uint32_t sec_hi_;
  uint32_t ticks_;  // quarter nanoseconds, or kInfiniteTicks for an infinity
};

namespace time_internal {

constexpr Duration MakeDuration(int64_t seconds, uint32_t ticks) {
  return Duration(seconds, ticks);
}
constexpr int64_t GetSeconds(Duration d) {
  return d.seconds();
}
constexpr uint32_t GetTicks(Duration d) {
  return d.ticks_;
}

constexpr Duration MakePosInfinity() {
  return MakeDuration(std::numeric_limits<int64_t>::max(), kInfiniteTicks);
}
constexpr Duration MakeNegInfinity() {
  return MakeDuration(std::numeric_limits<int64_t>::min(), kInfiniteTicks);
}
constexpr bool IsInfiniteDuration(Duration d) {
  return GetTicks(d) == kInfiniteTicks;
}

// A span of n units of a sub-second unit, with floored division so that the ticks stay
// non-negative for negative counts.
template <int64_t kPerSecond>
constexpr Duration FromSubSecondCount(int64_t n) {
  constexpr uint32_t kTicksPerUnit = static_cast<uint32_t>(kTicksPerSecond / kPerSecond);
  int64_t sec = n / kPerSecond;
  int64_t rem = n % kPerSecond;
  if (rem < 0) {
    --sec;
    rem += kPerSecond;
  }
  return MakeDuration(sec, static_cast<uint32_t>(rem) * kTicksPerUnit);
}

// A span of n units of a whole-second unit; saturates to an infinity when n seconds overflow.
template <int64_t kSecondsPerUnit>
constexpr Duration FromSecondCount(int64_t n) {
  if (n > std::numeric_limits<int64_t>::max() / kSecondsPerUnit) return MakePosInfinity();
  if (n < std::numeric_limits<int64_t>::min() / kSecondsPerUnit) return MakeNegInfinity();
  return MakeDuration(n * kSecondsPerUnit, 0);
}

}  // namespace time_internal

// Comparison: seconds first, then ticks. The negative infinity carries the all-ones tick value
// with the smallest seconds, so on the smallest seconds the ticks compare shifted by one (with
// wrap-around) to put it below the finite (INT64_MIN, 0).
constexpr bool operator==(Duration a, Duration b) {
  return time_internal::GetSeconds(a) == time_internal::GetSeconds(b) &&
         time_internal::GetTicks(a) == time_internal::GetTicks(b);
}
constexpr bool operator!=(Duration a, Duration b) {
  return !(a == b);
}
constexpr bool operator<(Duration a, Duration b) {
  const int64_t as = time_internal::GetSeconds(a);
  const int64_t bs = time_internal::GetSeconds(b);
  if (as != bs) return as < bs;
  if (as == std::numeric_limits<int64_t>::min()) {
    return time_internal::GetTicks(a) + 1 < time_internal::GetTicks(b) + 1;
  }
  return time_internal::GetTicks(a) < time_internal::GetTicks(b);
}
constexpr bool operator>(Duration a, Duration b) {
  return b < a;
}
constexpr bool operator<=(Duration a, Duration b) {
  return !(b < a);
}
constexpr bool operator>=(Duration a, Duration b) {
  return !(a < b);
}

constexpr Duration Duration::operator-() const {
  using time_internal::kTicksPerSecond;
  if (ticks_ == time_internal::kInfiniteTicks) {
    return seconds() < 0 ? time_internal::MakePosInfinity() : time_internal::MakeNegInfinity();
  }
  if (ticks_ != 0) return Duration(~seconds(), kTicksPerSecond - ticks_);
  if (seconds() == std::numeric_limits<int64_t>::min()) return time_internal::MakePosInfinity();
  return Duration(-seconds(), 0);
}

constexpr Duration& Duration::operator+=(Duration rhs) {
  using time_internal::kTicksPerSecond;
  if (time_internal::IsInfiniteDuration(*this)) return *this;
  if (time_internal::IsInfiniteDuration(rhs)) return *this = rhs;
  const int64_t orig = seconds();
  const int64_t rs = rhs.seconds();
  uint64_t sec = static_cast<uint64_t>(orig) + static_cast<uint64_t>(rs);
  uint32_t ticks = ticks_;
  if (ticks >= kTicksPerSecond - rhs.ticks_) {
    ++sec;
    ticks -= kTicksPerSecond;
  }
  ticks += rhs.ticks_;
  const int64_t result = static_cast<int64_t>(sec);
  if (rs < 0 ? result > orig : result < orig) {
    return *this = rs < 0 ? time_internal::MakeNegInfinity() : time_internal::MakePosInfinity();
  }
  return *this = Duration(result, ticks);
}

constexpr Duration& Duration::operator-=(Duration rhs) {
  using time_internal::kTicksPerSecond;
  if (time_internal::IsInfiniteDuration(*this)) return *this;
  if (time_internal::IsInfiniteDuration(rhs)) {
    return *this = rhs.seconds() < 0 ? time_internal::MakePosInfinity()
                                     : time_internal::MakeNegInfinity();
  }
  const int64_t orig = seconds();
  const int64_t rs = rhs.seconds();
  uint64_t sec = static_cast<uint64_t>(orig) - static_cast<uint64_t>(rs);
  uint32_t ticks = ticks_;
  if (ticks < rhs.ticks_) {
    --sec;
    ticks += kTicksPerSecond;
  }
  ticks -= rhs.ticks_;
  const int64_t result = static_cast<int64_t>(sec);
  if (rs < 0 ? result < orig : result > orig) {
    return *this = rs < 0 ? time_internal::MakePosInfinity() : time_internal::MakeNegInfinity();
  }
  return *this = Duration(result, ticks);
}

constexpr Duration operator+(Duration a, Duration b) {
  return a += b;
}
constexpr Duration operator-(Duration a, Duration b) {
  return a -= b;
}
template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
Duration operator*(Duration d, T r) {
  return d *= r;
}
template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
Duration operator*(T r, Duration d) {
  return d *= r;
}
template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
Duration operator/(Duration d, T r) {
  return d /= r;
}
inline Duration operator%(Duration a, Duration b) {
  return a %= b;
}

// Unit constructors. The sub-second ones are exact for every count; Minutes and Hours saturate.
constexpr Duration ZeroDuration() {
  return Duration();
}
constexpr Duration InfiniteDuration() {
  return time_internal::MakePosInfinity();
}

template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Duration Nanoseconds(T n) {
  return time_internal::FromSubSecondCount<1'000'000'000>(static_cast<int64_t>(n));
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Duration Microseconds(T n) {
  return time_internal::FromSubSecondCount<1'000'000>(static_cast<int64_t>(n));
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Duration Milliseconds(T n) {
  return time_internal::FromSubSecondCount<1'000>(static_cast<int64_t>(n));
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Duration Seconds(T n) {
  return time_internal::MakeDuration(static_cast<int64_t>(n), 0);
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Duration Minutes(T n) {
  return time_internal::FromSecondCount<60>(static_cast<int64_t>(n));
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Duration Hours(T n) {
  return time_internal::FromSecondCount<3600>(static_cast<int64_t>(n));
}

// A double count of seconds, rounded to the nearest tick. 2^63 or more gives the positive
// infinity; NaN or -2^63 or less gives the negative infinity.
Duration Seconds(double n);

// Division and rounding.
//
// IDivDuration: the quotient truncated toward zero (saturating at INT64_MAX / INT64_MIN) and the
// exact remainder, which takes the numerator's sign. An infinite numerator or a zero divisor
// gives a saturated quotient and an infinite remainder; an infinite divisor gives 0 and `num`.
int64_t IDivDuration(Duration num, Duration den, Duration* rem);
// The quotient as a double; an infinite numerator or a zero divisor gives an infinity, an
// infinite divisor zero.
double FDivDuration(Duration num, Duration den);
// `d` rounded to a multiple of `unit`: toward zero, toward the negative and toward the
// positive infinity.
Duration Trunc(Duration d, Duration unit);
Duration Floor(Duration d, Duration unit);
Duration Ceil(Duration d, Duration unit);

// Integer counts, truncated toward zero and saturating (infinities give INT64_MAX / INT64_MIN).
int64_t ToInt64Nanoseconds(Duration d);
int64_t ToInt64Microseconds(Duration d);
int64_t ToInt64Milliseconds(Duration d);

double ToDoubleNanoseconds(Duration d);
double ToDoubleMicroseconds(Duration d);
double ToDoubleMilliseconds(Duration d);
double ToDoubleSeconds(Duration d);
double ToDoubleMinutes(Duration d);
double ToDoubleHours(Duration d);

// Standard durations with 64-bit counts, truncated toward zero; infinities give the largest or
// smallest count.
std::chrono::nanoseconds ToChronoNanoseconds(Duration d);
std::chrono::microseconds ToChronoMicroseconds(Duration d);
std::chrono::milliseconds ToChronoMilliseconds(Duration d);
std::chrono::seconds ToChronoSeconds(Duration d);
std::chrono::minutes ToChronoMinutes(Duration d);
std::chrono::hours ToChronoHours(Duration d);

// Truncated toward zero.
timespec ToTimespec(Duration d);
timeval ToTimeval(Duration d);
// Sub-second fields out of their usual range carry into the seconds.
Duration DurationFromTimespec(timespec ts);
Duration DurationFromTimeval(timeval tv);

// Text such as "1h30m", "1.5ms", "-inf" or "0": hours and minutes as integers, then the rest in
// the largest unit that keeps it at one or more, with as many fraction digits as needed.
std::string FormatDuration(Duration d);
// Parses what FormatDuration writes, and more generally a sign, then "0", "inf" or one or more
// decimal numbers each followed by one of the units "ns", "us", "ms", "s", "m", "h". Writes `d`
// only on success.
bool ParseDuration(std::string_view text, Duration* d);

// Flag adapters.
bool CorexParseFlag(std::string_view text, Duration* dst, std::string* error);
std::string CorexUnparseFlag(Duration d);

// An instant: the span since the Unix epoch.
class Time {
 public:
  constexpr Time() = default;

  constexpr Time& operator+=(Duration d) {
    rep_ += d;
    return *this;
  }
  constexpr Time& operator-=(Duration d) {
    rep_ -= d;
    return *this;
  }

  // The instant's calendar fields in `tz` (see time_zone.h).
  TimeFields In(TimeZone tz) const;

 private:
  friend constexpr Duration time_internal::ToUnixDuration(Time t);
  friend constexpr Time time_internal::FromUnixDuration(Duration d);

  constexpr explicit Time(Duration rep) : rep_(rep) {}

  Duration rep_;
};

namespace time_internal {
constexpr Duration ToUnixDuration(Time t) {
  return t.rep_;
}
constexpr Time FromUnixDuration(Duration d) {
  return Time(d);
}
}  // namespace time_internal

constexpr bool operator==(Time a, Time b) {
  return time_internal::ToUnixDuration(a) == time_internal::ToUnixDuration(b);
}
constexpr bool operator!=(Time a, Time b) {
  return !(a == b);
}
constexpr bool operator<(Time a, Time b) {
  return time_internal::ToUnixDuration(a) < time_internal::ToUnixDuration(b);
}
constexpr bool operator>(Time a, Time b) {
  return b < a;
}
constexpr bool operator<=(Time a, Time b) {
  return !(b < a);
}
constexpr bool operator>=(Time a, Time b) {
  return !(a < b);
}

constexpr Time operator+(Time t, Duration d) {
  return t += d;
}
constexpr Time operator+(Duration d, Time t) {
  return t += d;
}
constexpr Time operator-(Time t, Duration d) {
  return t -= d;
}
constexpr Duration operator-(Time a, Time b) {
  return time_internal::ToUnixDuration(a) - time_internal::ToUnixDuration(b);
}

constexpr Time UnixEpoch() {
  return Time();
}
constexpr Time InfiniteFuture() {
  return time_internal::FromUnixDuration(time_internal::MakePosInfinity());
}
constexpr Time InfinitePast() {
  return time_internal::FromUnixDuration(time_internal::MakeNegInfinity());
}

template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Time FromUnixNanos(T n) {
  return time_internal::FromUnixDuration(Nanoseconds(n));
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Time FromUnixMicros(T n) {
  return time_internal::FromUnixDuration(Microseconds(n));
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Time FromUnixMillis(T n) {
  return time_internal::FromUnixDuration(Milliseconds(n));
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Time FromUnixSeconds(T n) {
  return time_internal::FromUnixDuration(Seconds(n));
}
constexpr Time FromTimeT(time_t t) {
  return FromUnixSeconds(static_cast<int64_t>(t));
}

// Counts since the epoch, rounded toward the negative infinity and saturating.
int64_t ToUnixNanos(Time t);
int64_t ToUnixMicros(Time t);
int64_t ToUnixMillis(Time t);
int64_t ToUnixSeconds(Time t);
time_t ToTimeT(Time t);

// Fields rounded toward the negative infinity.
timespec ToTimespec(Time t);
timeval ToTimeval(Time t);
Time TimeFromTimespec(timespec ts);
Time TimeFromTimeval(timeval tv);

// UDate: a double count of milliseconds since the epoch.
Time FromUDate(double udate);
double ToUDate(Time t);

// Universal time: 100-nanosecond intervals since 0001-01-01T00:00:00Z.
Time FromUniversal(int64_t universal);
int64_t ToUniversal(Time t);

Time FromChrono(const std::chrono::system_clock::time_point& tp);
std::chrono::system_clock::time_point ToChronoTime(Time t);

// Wall-clock readings of the system clock; they move backwards when the system time is set.
Time Now();
int64_t GetCurrentTimeNanos();

}  // namespace KVTx_corex
