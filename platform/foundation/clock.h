#pragma once

// Time for run loops, timers and queues: the monotonic clock, so that deadlines do not move
// when the wall clock is set.

#include <chrono>

namespace platform::foundation {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

// A deadline that never comes: waits until it block until woken.
inline constexpr TimePoint kDistantFuture = TimePoint::max();

// `time + delay` for a non-negative delay, saturating at the distant future instead of
// overflowing.
inline TimePoint AddSaturating(TimePoint time, Duration delay) {
  if (delay > kDistantFuture - time) return kDistantFuture;
  return time + delay;
}

inline TimePoint DeadlineAfter(Duration delay) {
  return AddSaturating(Clock::now(), delay);
}

}  // namespace platform::foundation
