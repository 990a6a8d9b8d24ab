#include "util/time/simulated_clock.h"

#include <utility>
#include <vector>

namespace util {

using KVTx_corex::Condition;
using KVTx_corex::Duration;
using KVTx_corex::Mutex;
using KVTx_corex::MutexLock;
using KVTx_corex::ReaderMutexLock;
using KVTx_corex::Time;

// One waiter's entry in the wake-up table, shared by the table and the waiter. Lock order:
// the waiter's mutex, then the record's own; a waker takes the record's mutex and releases it
// before it takes the waiter's.
class SimulatedClock::KVTx_WakeUpInfo {
 public:
  KVTx_WakeUpInfo(Mutex* mu, const Condition& cond) : mu_(mu), cond_(cond) {}

  // Sets `woken_` under the waiter's mutex, unless the waiter has already left.
  void WakeUp() LOCKS_EXCLUDED(wakeup_lock_) {
    {
      MutexLock l(&wakeup_lock_);
      if (wakeup_cancelled_) return;
      wakeup_in_progress_ = true;
    }
    MutexLock l(mu_);
    woken_ = true;
  }

  // Evaluated with the waiter's mutex held.
  bool Ready() const NO_THREAD_SAFETY_ANALYSIS { return woken_ || cond_.Eval(); }

  // With the waiter's mutex held: stops any later wake-up, and waits out one that has already
  // started, so that nothing touches the waiter's mutex once the waiter has returned.
  void CancelOrAwaitWakeUp() NO_THREAD_SAFETY_ANALYSIS {
    bool in_progress;
    {
      MutexLock l(&wakeup_lock_);
      wakeup_cancelled_ = true;
      in_progress = wakeup_in_progress_;
    }
    if (in_progress) mu_->Await(Condition(&woken_));
  }

 private:
  Mutex* const mu_;
  const Condition cond_;
  bool woken_ = false;  // written only with *mu_ held
  Mutex wakeup_lock_;
  bool wakeup_cancelled_ GUARDED_BY(wakeup_lock_) = false;
  bool wakeup_in_progress_ GUARDED_BY(wakeup_lock_) = false;
};

SimulatedClock::SimulatedClock(Time t) : now_(t), wakeup_calls_(std::make_unique<WakeUpTable>()) {}

SimulatedClock::~SimulatedClock() {
  std::unique_ptr<WakeUpTable> calls;
  {
    MutexLock l(&lock_);
    calls = std::move(wakeup_calls_);
  }
  for (auto& [time, info] : *calls) info->WakeUp();
}

Time SimulatedClock::TimeNow() {
  ReaderMutexLock l(&lock_);
  return now_;
}

void SimulatedClock::Sleep(Duration d) {
  SleepUntil(TimeNow() + d);
}

void SimulatedClock::SleepUntil(Time wakeup_time) {
  Mutex mu;
  bool never = false;
  MutexLock l(&mu);
  AwaitWithDeadline(&mu, Condition(&never), wakeup_time);
}

bool SimulatedClock::AwaitWithDeadline(Mutex* mu, const Condition& cond, Time deadline) {
  mu->AssertReaderHeld();
  const bool ready = cond.Eval();
  std::shared_ptr<KVTx_WakeUpInfo> info;
  {
    MutexLock l(&lock_);
    ++num_await_calls_;
    if (ready || now_ >= deadline) return ready;
    info = std::make_shared<KVTx_WakeUpInfo>(mu, cond);
    // A multimap inserts after the entries with an equal key: equal deadlines keep the order
    // in which their waiters arrived.
    wakeup_calls_->emplace(deadline, info);
  }
  mu->Await(Condition(info.get(), &KVTx_WakeUpInfo::Ready));
  info->CancelOrAwaitWakeUp();
  return cond.Eval();
}

template <typename Update>
void SimulatedClock::UpdateTime(Update update) {
  std::vector<std::shared_ptr<KVTx_WakeUpInfo>> due;
  {
    MutexLock l(&lock_);
    update(now_);
    while (!wakeup_calls_->empty() && wakeup_calls_->begin()->first <= now_) {
      due.push_back(std::move(wakeup_calls_->begin()->second));
      wakeup_calls_->erase(wakeup_calls_->begin());
    }
  }
  // Without the clock's lock: a waker takes waiters' mutexes, and waiters hold theirs while
  // they take the clock's.
  for (const std::shared_ptr<KVTx_WakeUpInfo>& info : due) info->WakeUp();
}

void SimulatedClock::SetTime(Time t) {
  UpdateTime([t](Time& now) { now = t; });
}

void SimulatedClock::AdvanceTime(Duration d) {
  UpdateTime([d](Time& now) { now = now + d; });
}

void SimulatedClock::WaitUntilThreadsAsleep(int num_threads) {
  struct Target {
    const SimulatedClock* clock;
    int64_t count;
    // At least, not exactly: a count that overshoots before this thread runs again must not
    // leave it waiting for good.
    static bool Reached(Target* t) NO_THREAD_SAFETY_ANALYSIS {
      return t->clock->num_await_calls_ >= t->count;
    }
  };
  MutexLock l(&lock_);
  Target target{this, num_await_calls_consumed_ + num_threads};
  lock_.Await(Condition(&Target::Reached, &target));
  num_await_calls_consumed_ = num_await_calls_;
}

void SimulatedClock::CatchUpThreadsAsleep() {
  MutexLock l(&lock_);
  num_await_calls_consumed_ = num_await_calls_;
}

std::optional<Time> SimulatedClock::GetEarliestWakeupTime() const {
  ReaderMutexLock l(&lock_);
  if (wakeup_calls_->empty()) return std::nullopt;
  return wakeup_calls_->begin()->first;
}

}  // namespace util
