#pragma once

// util::SimulatedClock: a clock whose time moves only when SetTime or AdvanceTime is called.
// Sleepers and deadline waiters are woken when the time reaches their deadline, in deadline
// order and, for equal deadlines, in the order they started to wait. Tests of timed behaviour
// drive it, using WaitUntilThreadsAsleep to know when the code under test is waiting.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "corelib/time/time.h"
#include "util/time/clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace util {

class SimulatedClock : public Clock {
 public:
  explicit SimulatedClock(KVTx_corex::Time t);
  SimulatedClock(const SimulatedClock&) = delete;
  SimulatedClock& operator=(const SimulatedClock&) = delete;
  // Wakes every remaining waiter. The clock must not be used once this has begun.
  ~SimulatedClock() override;

  KVTx_corex::Time TimeNow() override;
  void Sleep(KVTx_corex::Duration d) override;
  void SleepUntil(KVTx_corex::Time wakeup_time) override;
  // Every call counts towards WaitUntilThreadsAsleep, whether it waits or not. When it
  // returns, no wake-up is still on its way to `mu`, so the caller may destroy `mu`.
  bool AwaitWithDeadline(KVTx_corex::Mutex* mu, const KVTx_corex::Condition& cond,
                         KVTx_corex::Time deadline) override SHARED_LOCKS_REQUIRED(mu);

  // Sets the time (backwards too) and wakes the waiters whose deadline it reached.
  void SetTime(KVTx_corex::Time t) LOCKS_EXCLUDED(lock_);
  void AdvanceTime(KVTx_corex::Duration d) LOCKS_EXCLUDED(lock_);

  // Blocks until `num_threads` more AwaitWithDeadline calls were made since the last mark,
  // then marks the current count.
  void WaitUntilThreadsAsleep(int num_threads) LOCKS_EXCLUDED(lock_);
  // Marks the current count without waiting.
  void CatchUpThreadsAsleep() LOCKS_EXCLUDED(lock_);

  // The earliest deadline still in the wake-up table. A waiter that left because its
  // condition became true stays there until the time passes its deadline.
  std::optional<KVTx_corex::Time> GetEarliestWakeupTime() const LOCKS_EXCLUDED(lock_);

 private:
  class KVTx_WakeUpInfo;
  using WakeUpTable = std::multimap<KVTx_corex::Time, std::shared_ptr<KVTx_WakeUpInfo>>;

  template <typename Update>
  void UpdateTime(Update update) LOCKS_EXCLUDED(lock_);

  mutable KVTx_corex::Mutex lock_;
  KVTx_corex::Time now_ GUARDED_BY(lock_);
  std::unique_ptr<WakeUpTable> wakeup_calls_ GUARDED_BY(lock_);
  int64_t num_await_calls_ GUARDED_BY(lock_) = 0;
  int64_t num_await_calls_consumed_ GUARDED_BY(lock_) = 0;
};

}  // namespace util
