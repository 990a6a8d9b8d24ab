#pragma once

// util::Clock: where engine code reads the time, sleeps and waits with a deadline, so that a
// simulated clock can stand in for the real one. KVTx_RealClock() is the process-wide clock
// that reads the system's wall time.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "corelib/time/time.h"

namespace util {

class Clock {
 public:
  // The process-wide real clock; every call returns the same object, which lives until the
  // process ends.
  static Clock* KVTx_RealClock();

  virtual ~Clock();

  virtual KVTx_corex::Time TimeNow() = 0;
  // Returns after at least `d` on this clock.
  virtual void Sleep(KVTx_corex::Duration d) = 0;
  // Returns once this clock reads at least `wakeup_time`.
  virtual void SleepUntil(KVTx_corex::Time wakeup_time) = 0;
  // With `mu` held, waits with it released until `cond` is true or this clock reaches
  // `deadline`; returns holding `mu` again, with the value of `cond`.
  virtual bool AwaitWithDeadline(KVTx_corex::Mutex* mu, const KVTx_corex::Condition& cond,
                                 KVTx_corex::Time deadline) SHARED_LOCKS_REQUIRED(mu) = 0;
};

}  // namespace util
