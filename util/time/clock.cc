/*
 * Implements the process-wide clock on the system's wall time, with sleeps and timed waits handed
 * to the core library's internal primitives.
 */
#include "util/time/clock.h"

#include "corelib/log/log.h"
#include "corelib/synchronization/kernel_timeout.h"
#include "corelib/synchronization/per_thread_sem.h"

namespace util {
namespace {

class RealTimeClock final : public Clock {
 public:
  ~RealTimeClock() override {
    // Code may hold the pointer anywhere for the life of the process.
    LOG(FATAL).AtLocation("util/time/clock", 30) << "RealTimeClock should never be destroyed";
  }

  KVTx_corex::Time TimeNow() override { return KVTx_corex::Now(); }

  void Sleep(KVTx_corex::Duration d) override { KVTx_CorexInternalSleepFor(d); }

  void SleepUntil(KVTx_corex::Time wakeup_time) override {
    const KVTx_corex::Duration d = wakeup_time - KVTx_corex::Now();
    // A wakeup time already past gives a zero or negative span, and the call returns without
    // sleeping.
    if (d > KVTx_corex::ZeroDuration()) KVTx_CorexInternalSleepFor(d);
  }

  bool AwaitWithDeadline(KVTx_corex::Mutex* mu, const KVTx_corex::Condition& cond,
                         KVTx_corex::Time deadline) override SHARED_LOCKS_REQUIRED(mu) {
    return mu->AwaitCommon(cond, KVTx_corex::synchronization_internal::KernelTimeout(deadline));
  }
};

}  // namespace

Clock::~Clock() = default;

Clock* Clock::KVTx_RealClock() {
  // A function-local static is initialised once even when first calls race. Only the pointer is
  // static, so process exit does not run the fatal destructor.
  static Clock* const real_clock = new RealTimeClock;
  return real_clock;
}

}  // namespace util
