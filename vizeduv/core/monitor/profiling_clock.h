#pragma once

// The monitor's clock: monotonic time, which never jumps when the wall clock is set.

#include "util/time/clock.h"

namespace KVTx_imp {

class ProfilingClock : public util::Clock {
 public:
  // The system's monotonic clock (the real clock's time if it cannot be read).
  KVTx_corex::Time TimeNow() override;
  void Sleep(KVTx_corex::Duration d) override;
  // Sleeps until this clock reads `wakeup_time`.
  void SleepUntil(KVTx_corex::Time wakeup_time) override;
  // Waits until `cond` or until this clock reaches `deadline`.
  bool AwaitWithDeadline(KVTx_corex::Mutex* mu, const KVTx_corex::Condition& cond,
                         KVTx_corex::Time deadline) SHARED_LOCKS_REQUIRED(mu) override;
};

}  // namespace KVTx_imp
