#include "vizeduv/core/monitor/profiling_clock.h"

#include <time.h>

namespace KVTx_imp {

KVTx_corex::Time ProfilingClock::TimeNow() {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return util::Clock::KVTx_RealClock()->TimeNow();
  return KVTx_corex::TimeFromTimespec(now);
}

void ProfilingClock::Sleep(KVTx_corex::Duration d) {
  util::Clock::KVTx_RealClock()->Sleep(d);
}

// Times of this clock count from an arbitrary start (boot), not from the epoch of the wall
// clock: a deadline is turned into the time left before it is handed to wall-clock waits.
void ProfilingClock::SleepUntil(KVTx_corex::Time wakeup_time) {
  const KVTx_corex::Duration left = wakeup_time - TimeNow();
  if (left > KVTx_corex::ZeroDuration()) util::Clock::KVTx_RealClock()->Sleep(left);
}

bool ProfilingClock::AwaitWithDeadline(KVTx_corex::Mutex* mu, const KVTx_corex::Condition& cond,
                                       KVTx_corex::Time deadline) {
  return mu->AwaitWithTimeout(cond, deadline - TimeNow());
}

}  // namespace KVTx_imp
