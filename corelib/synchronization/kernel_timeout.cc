/*
 * Converts between the one-word deadline and the forms that waiting primitives take. The
 * constructors fix a deadline on the wall clock or the steady clock; the accessors read that same
 * clock to find the time left, and carry it over to another clock where asked. Values too large to
 * represent become "never" instead of wrapping.
 */
#include "corelib/synchronization/kernel_timeout.h"

#include "corelib/base/raw_logging.h"

#include <algorithm>

namespace KVTx_corex {
namespace synchronization_internal {
namespace {

timespec NanosToTimespec(int64_t nanos) {
  timespec ts;
  // 1500000000 becomes 1 s and 500000000 ns. The count must not be negative, since the remainder
  // would then be a negative tv_nsec.
  ts.tv_sec = static_cast<time_t>(nanos / 1000000000);
  ts.tv_nsec = static_cast<long>(nanos % 1000000000);
  return ts;
}

}  // namespace

int64_t KernelTimeout::SteadyClockNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

KernelTimeout::KernelTimeout(Time t) {
  if (t == InfiniteFuture()) {
    rep_ = kNoTimeout;
    return;
  }
  const int64_t unix_nanos = ToUnixNanos(t);
  if (unix_nanos == kMaxNanos) {
    rep_ = kNoTimeout;
    return;
  }
  // The shift leaves bit 0 clear, marking the wall clock: 5 ns is stored as 10, and a time before
  // the epoch as 0.
  rep_ = static_cast<uint64_t>(std::max<int64_t>(unix_nanos, 0)) << 1;
}

KernelTimeout::KernelTimeout(Duration d) {
  if (d == InfiniteDuration()) {
    rep_ = kNoTimeout;
    return;
  }
  int64_t nanos = ToInt64Nanoseconds(d);
  if (nanos < 0) nanos = 0;
  const int64_t now = SteadyClockNow();
  // Compared by subtraction because now + nanos could overflow. With now at 100, a duration of -5
  // gives deadline 100, stored as 201.
  if (nanos > kMaxNanos - now) {
    rep_ = kNoTimeout;
    return;
  }
  rep_ = (static_cast<uint64_t>(now + nanos) << 1) | 1;
}

int64_t KernelTimeout::MakeAbsNanos() const {
  if (!has_timeout()) return kMaxNanos;
  int64_t nanos = RawAbsNanos();
  if (is_relative_timeout()) {
    // With a steady deadline of 700, a steady reading of 400 and a wall reading of 9000, the
    // result is 9300. An expired deadline gives the current wall time.
    const int64_t remaining = nanos - SteadyClockNow();
    const int64_t now = GetCurrentTimeNanos();
    if (remaining > kMaxNanos - now) return kMaxNanos;
    if (remaining < 0) return now;
    return now + remaining;
  }
  // 0 is reserved for "no deadline" by some callers of the absolute form.
  if (nanos == 0) nanos = 1;
  return nanos;
}

int64_t KernelTimeout::InNanosecondsFromNow() const {
  if (!has_timeout()) return kMaxNanos;
  const int64_t nanos = RawAbsNanos();
  const int64_t now = is_absolute_timeout() ? GetCurrentTimeNanos() : SteadyClockNow();
  return std::max<int64_t>(nanos - now, 0);
}

timespec KernelTimeout::MakeAbsTimespec() const {
  return NanosToTimespec(MakeAbsNanos());
}

timespec KernelTimeout::MakeRelativeTimespec() const {
  return NanosToTimespec(InNanosecondsFromNow());
}

timespec KernelTimeout::MakeClockAbsoluteTimespec(clockid_t c) const {
  if (!has_timeout()) return NanosToTimespec(kMaxNanos);
  const int64_t nanos = RawAbsNanos();
  const int64_t remaining =
      nanos - (is_absolute_timeout() ? GetCurrentTimeNanos() : SteadyClockNow());
  timespec now;
  KVTX_RAW_CHECK(clock_gettime(c, &now) == 0, "clock_gettime() failed");
  const int64_t now_nanos = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  int64_t target;
  // A deadline near the end of time must not wrap around into the past.
  if (__builtin_add_overflow(now_nanos, remaining, &target)) {
    target = remaining > 0 ? kMaxNanos : 1;
  }
  // A wall-clock deadline decades ago, moved to a clock that counts from boot, would come out
  // negative; it becomes 1 ns, still in the past.
  return NanosToTimespec(std::max<int64_t>(target, 1));
}

uint64_t KernelTimeout::InMillisecondsFromNow() const {
  constexpr uint64_t kNanosInMillis = 1000000;
  if (!has_timeout()) return ~uint64_t{0};
  const uint64_t nanos = static_cast<uint64_t>(InNanosecondsFromNow());
  constexpr uint64_t kMaxValueNanos = ~uint64_t{0} - kNanosInMillis + 1;
  if (nanos >= kMaxValueNanos) return ~uint64_t{0};
  // Rounding up keeps a wait from ending early: 1 ns gives 1, 1000001 ns gives 2, and 0 stays 0.
  return (nanos + kNanosInMillis - 1) / kNanosInMillis;
}

std::chrono::time_point<std::chrono::system_clock> KernelTimeout::ToChronoTimePoint() const {
  if (!has_timeout()) return std::chrono::time_point<std::chrono::system_clock>::max();
  // Passing through microseconds drops the remainder, so 1999 ns becomes 1 microsecond.
  const auto micros = std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::microseconds(MakeAbsNanos() / 1000));
  return std::chrono::system_clock::from_time_t(0) + micros;
}

std::chrono::nanoseconds KernelTimeout::ToChronoDuration() const {
  if (!has_timeout()) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(InNanosecondsFromNow());
}

}  // namespace synchronization_internal
}  // namespace KVTx_corex
