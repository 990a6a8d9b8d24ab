/*
 * Both clocks here read the wall time through a wrapped util::Clock. The steady time comes from
 * the system's monotonic clock in the real one and from a field under steady_lock_ in the
 * simulated one. Conversions apply the present distance between the two times to the given point.
 * The simulated setters move both times under that one lock, so finite moves keep their distance.
 */
#include "util/time/steady_clock.h"

#include "corelib/base/call_once.h"
#include "corelib/log/log.h"

#include <time.h>

namespace maps_shared_client_clock {
namespace {

using KVTx_corex::Duration;
using KVTx_corex::Time;

class RealTimeClock final : public Clock {
 public:
  explicit RealTimeClock(util::Clock* clock) : clock_(clock) {}
  ~RealTimeClock() override {
    // Code may hold the pointer anywhere for the life of the process.
    LOG(FATAL).AtLocation("maps/shared/client/clock/clock", 33)
        << "RealTimeClock should never be destroyed";
  }

  Time TimeNow() override { return clock_->TimeNow(); }
  void Sleep(Duration d) override { clock_->Sleep(d); }
  void SleepUntil(Time wakeup_time) override { clock_->SleepUntil(wakeup_time); }
  bool AwaitWithDeadline(KVTx_corex::Mutex* mu, const KVTx_corex::Condition& cond,
                         Time deadline) override SHARED_LOCKS_REQUIRED(mu) {
    return clock_->AwaitWithDeadline(mu, cond, deadline);
  }

  SteadyTime SteadyTimeNow() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast widens before the multiplication, so a narrower time_t cannot overflow it; 3 s and
    // 5 ns give 3000000005.
    const int64_t nanos = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    // Nanoseconds() keeps the ticks in [0, 4e9), borrowing a second for a negative remainder.
    return SteadyTime(KVTx_corex::Nanoseconds(nanos));
  }

 private:
  util::Clock* const clock_;
};

KVTx_corex::once_flag real_clock_once;
Clock* real_clock = nullptr;

}  // namespace

Clock* Clock::KVTx_RealClock() {
  // Concurrent first callers wait here until one of them has made the clock. It is never deleted,
  // since its destructor ends the process.
  KVTx_corex::call_once(real_clock_once,
                        [] { real_clock = new RealTimeClock(util::Clock::KVTx_RealClock()); });
  return real_clock;
}

Time Clock::AbsoluteFromRelative(SteadyTime s) {
  const Time now = TimeNow();
  const SteadyTime steady_now = SteadyTimeNow();
  // With now at 1100 s and steady_now at 150 s, steady 151 s gives 1101 s.
  return now + (s - steady_now);
}

SteadyTime Clock::RelativeFromAbsolute(Time t) {
  const SteadyTime steady_now = SteadyTimeNow();
  const Time now = TimeNow();
  return steady_now + (t - now);
}

SimulatedClock::SimulatedClock(Time initial_time, SteadyTime initial_steady_time)
    : clock_(initial_time), steady_time_(initial_steady_time) {}

Time SimulatedClock::TimeNow() {
  return clock_.TimeNow();
}

void SimulatedClock::Sleep(Duration d) {
  // The deadline is fixed here, so setting the wall time back lengthens the sleep.
  SleepUntil(TimeNow() + d);
}

void SimulatedClock::SleepUntil(Time wakeup_time) {
  clock_.SleepUntil(wakeup_time);
}

bool SimulatedClock::AwaitWithDeadline(KVTx_corex::Mutex* mu, const KVTx_corex::Condition& cond,
                                       Time deadline) {
  return clock_.AwaitWithDeadline(mu, cond, deadline);
}

SteadyTime SimulatedClock::SteadyTimeNow() {
  KVTx_corex::ReaderMutexLock l(&steady_lock_);
  return steady_time_;
}

void SimulatedClock::SetTime(SteadyTime s) {
  KVTx_corex::MutexLock l(&steady_lock_);
  const Duration delta = s - steady_time_;
  steady_time_ = s;
  clock_.SetTime(clock_.TimeNow() + delta);
}

void SimulatedClock::SetTime(Time t) {
  KVTx_corex::MutexLock l(&steady_lock_);
  // The span must be taken before clock_ moves: from wall 990 s and steady 40 s, setting 1100 s
  // gives 110 s and steady 150 s.
  const Duration delta = t - TimeNow();
  steady_time_ += delta;
  clock_.SetTime(t);
}

void SimulatedClock::AdvanceTime(Duration d) {
  KVTx_corex::MutexLock l(&steady_lock_);
  steady_time_ += d;
  clock_.AdvanceTime(d);
}

void SimulatedClock::WaitUntilThreadsAsleep(int num_threads) {
  // Runs without steady_lock_, because this call can block and the setters must be able to go on
  // meanwhile.
  clock_.WaitUntilThreadsAsleep(num_threads);
}

void SimulatedClock::CatchUpThreadsAsleep() {
  clock_.CatchUpThreadsAsleep();
}

}  // namespace maps_shared_client_clock
