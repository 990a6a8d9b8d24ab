#pragma once

// maps_shared_client_clock::Clock: a util::Clock that also reads a steady (monotonic) time,
// which never jumps when the wall clock is set, and converts between the two. SimulatedClock
// moves both times together under a test's control.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "corelib/time/time.h"
#include "util/time/clock.h"
#include "util/time/simulated_clock.h"

namespace maps_shared_client_clock {

// A point on the steady clock: the span since that clock's epoch.
class SteadyTime {
 public:
  constexpr SteadyTime() = default;
  constexpr explicit SteadyTime(KVTx_corex::Duration since_epoch) : since_epoch_(since_epoch) {}

  constexpr KVTx_corex::Duration SinceEpoch() const { return since_epoch_; }

  SteadyTime& operator+=(KVTx_corex::Duration d) {
    since_epoch_ += d;
    return *this;
  }
  SteadyTime& operator-=(KVTx_corex::Duration d) {
    since_epoch_ -= d;
    return *this;
  }
  friend SteadyTime operator+(SteadyTime t, KVTx_corex::Duration d) { return t += d; }
  friend SteadyTime operator-(SteadyTime t, KVTx_corex::Duration d) { return t -= d; }
  friend KVTx_corex::Duration operator-(SteadyTime a, SteadyTime b) {
    return a.since_epoch_ - b.since_epoch_;
  }
  friend constexpr bool operator==(SteadyTime a, SteadyTime b) {
    return a.since_epoch_ == b.since_epoch_;
  }
  friend constexpr bool operator!=(SteadyTime a, SteadyTime b) { return !(a == b); }
  friend constexpr bool operator<(SteadyTime a, SteadyTime b) {
    return a.since_epoch_ < b.since_epoch_;
  }
  friend constexpr bool operator>(SteadyTime a, SteadyTime b) { return b < a; }
  friend constexpr bool operator<=(SteadyTime a, SteadyTime b) { return !(b < a); }
  friend constexpr bool operator>=(SteadyTime a, SteadyTime b) { return !(a < b); }

 private:
  KVTx_corex::Duration since_epoch_;
};

class Clock : public util::Clock {
 public:
  // The process-wide real clock of this kind; every call returns the same object.
  static Clock* KVTx_RealClock();

  virtual SteadyTime SteadyTimeNow() = 0;
  // The wall time at steady time `s`, as the two clocks relate now.
  virtual KVTx_corex::Time AbsoluteFromRelative(SteadyTime s);
  // The steady time at wall time `t`, as the two clocks relate now.
  virtual SteadyTime RelativeFromAbsolute(KVTx_corex::Time t);
};

// Both times under a test's control. Its wall time starts at the time given, its steady time
// at the one given (the steady clock's epoch by default).
class SimulatedClock : public Clock {
 public:
  explicit SimulatedClock(KVTx_corex::Time initial_time, SteadyTime initial_steady_time = {});

  KVTx_corex::Time TimeNow() override;
  void Sleep(KVTx_corex::Duration d) override;
  void SleepUntil(KVTx_corex::Time wakeup_time) override;
  bool AwaitWithDeadline(KVTx_corex::Mutex* mu, const KVTx_corex::Condition& cond,
                         KVTx_corex::Time deadline) override SHARED_LOCKS_REQUIRED(mu);
  SteadyTime SteadyTimeNow() override LOCKS_EXCLUDED(steady_lock_);

  // Each moves the steady and the wall time by the same span.
  void SetTime(SteadyTime s) LOCKS_EXCLUDED(steady_lock_);
  void SetTime(KVTx_corex::Time t) LOCKS_EXCLUDED(steady_lock_);
  void AdvanceTime(KVTx_corex::Duration d) LOCKS_EXCLUDED(steady_lock_);

  void WaitUntilThreadsAsleep(int num_threads);
  void CatchUpThreadsAsleep();

 private:
  util::SimulatedClock clock_;
  // Held around the inner clock's updates, so it comes before the inner clock's lock.
  KVTx_corex::Mutex steady_lock_;
  SteadyTime steady_time_ GUARDED_BY(steady_lock_);
};

}  // namespace maps_shared_client_clock
