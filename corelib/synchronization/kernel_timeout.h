#pragma once

// The deadline every blocking wait passes down to the per-thread semaphore, in one word:
// never, an absolute wall-clock time, or a deadline on the steady clock. A relative timeout
// is fixed against the steady clock when it is made, so setting the wall clock does not
// stretch or shorten it.

#include "corelib/time/time.h"

#include <time.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace KVTx_corex {
namespace synchronization_internal {

class KernelTimeout {
 public:
  // Never times out.
  constexpr KernelTimeout() : rep_(kNoTimeout) {}
  // An absolute deadline; the infinite future never times out, and a time before the Unix
  // epoch is the epoch itself (already passed).
  explicit KernelTimeout(Time t);
  // A deadline d from now on the steady clock; a negative d is now.
  explicit KernelTimeout(Duration d);

  static constexpr KernelTimeout Never() { return KernelTimeout(); }

  bool has_timeout() const { return rep_ != kNoTimeout; }
  // Whether the deadline is on the wall clock. Only meaningful with a timeout.
  bool is_absolute_timeout() const { return (rep_ & 1) == 0; }
  bool is_relative_timeout() const { return (rep_ & 1) == 1; }

  // The deadline in wall-clock nanoseconds since the epoch, at least 1; the largest value
  // without a timeout.
  int64_t MakeAbsNanos() const;
  // Nanoseconds left, at least 0; the largest value without a timeout.
  int64_t InNanosecondsFromNow() const;
  // MakeAbsNanos() and InNanosecondsFromNow() as timespecs.
  timespec MakeAbsTimespec() const;
  timespec MakeRelativeTimespec() const;
  // The deadline as an absolute time on clock c (at least 1 ns).
  timespec MakeClockAbsoluteTimespec(clockid_t c) const;
  // Milliseconds left, rounded up; all ones without a timeout.
  uint64_t InMillisecondsFromNow() const;

  std::chrono::time_point<std::chrono::system_clock> ToChronoTimePoint() const;
  std::chrono::nanoseconds ToChronoDuration() const;

  // The steady clock the relative deadlines are kept on, in nanoseconds.
  static int64_t SteadyClockNow();

 private:
  static constexpr uint64_t kNoTimeout = ~uint64_t{0};
  static constexpr int64_t kMaxNanos = std::numeric_limits<int64_t>::max();

  // Nanoseconds on the deadline's own clock.
  int64_t RawAbsNanos() const { return static_cast<int64_t>(rep_ >> 1); }

  // Bits 1..63: nanoseconds; bit 0: 1 for the steady clock, 0 for the wall clock. All ones
  // means no timeout.
  uint64_t rep_;
};

}  // namespace synchronization_internal
}  // namespace KVTx_corex
