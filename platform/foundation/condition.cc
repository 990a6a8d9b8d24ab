/*
 * Turns a steady-clock deadline into the relative timeout that the condition variable takes.
 */
#include "platform/foundation/condition.h"

#include <chrono>

namespace platform::foundation {

bool Condition::waitUntil(TimePoint deadline) {
  if (deadline == kDistantFuture) {
    cv_.Wait(&mutex_);
    return true;
  }
  const auto left = deadline - Clock::now();
  // A deadline already reached returns at once, without releasing the lock.
  if (left <= Duration::zero()) return false;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  return !cv_.WaitWithTimeout(&mutex_, KVTx_corex::Nanoseconds(nanos));
}

}  // namespace platform::foundation
