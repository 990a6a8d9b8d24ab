/*
 * Runs timed work in a repeatable order on a clock moved by hand. Timer tasks and delayed blocks
 * both become entries in `pending_`, and `advance` takes them off the front one at a time, moves
 * the clock and runs them with no lock held, so they can schedule and cancel freely. Cancelling
 * only empties the task's block; the entry stays until due, so the queries skip tasks that are no
 * longer valid. A task's lock may be taken inside the scheduler's, never the other way round.
 */
#include "sdk/testing/virtual_time.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/testing/scoped_test_registry.h"

#include <cmath>
#include <map>

using platform::foundation::MutexLock;
using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {
constexpr std::string_view kClockProtocols[] = {"KVTx_ZJCSClock", "KVTTimingClock"};
constexpr std::string_view kSchedulingProtocols[] = {"KVTx_AZTaskScheduling"};

int64_t SecondsToMillis(double seconds) {
  // Written this way so that NaN becomes 0 too; `seconds <= 0` would let it through to the
  // rounding.
  if (!(seconds > 0)) return 0;
  // Rounds to the nearest millisecond: 0.0166 s becomes 17, 0.0004 s becomes 0. The cap holds
  // infinity and huge delays at 3.2e12 ms, which leaves ample room to add the clock's time.
  return static_cast<int64_t>(std::llround(std::min(seconds, 3.2e9) * 1000));
}
}  // namespace

constinit const ObjectClass KVTTestTimingClock::kClass{"KVTTestTimingClock", &Object::kClass,
                                                       kClockProtocols};
constinit const ObjectClass KVTTestTaskScheduling::kClass{"KVTTestTaskScheduling", &Object::kClass,
                                                          kSchedulingProtocols};

// ----- Clock

double KVTTestTimingClock::timeIntervalSince1970() const {
  MutexLock lock(mutex_);
  return static_cast<double>(wall_) / 1000.0;
}

int64_t KVTTestTimingClock::currentTimeMillis() const {
  MutexLock lock(mutex_);
  return wall_;
}

int64_t KVTTestTimingClock::relativeTimeMillis() const {
  MutexLock lock(mutex_);
  return relative_;
}

int64_t KVTTestTimingClock::uptimeMillis() const {
  MutexLock lock(mutex_);
  return relative_;
}

int64_t KVTTestTimingClock::appStartTimeMillis() const {
  MutexLock lock(mutex_);
  return appStart_;
}

void KVTTestTimingClock::setAppStartTimeMillis(int64_t millis) {
  MutexLock lock(mutex_);
  appStart_ = millis;
}

void KVTTestTimingClock::advance(int64_t milliseconds) {
  MutexLock lock(mutex_);
  wall_ += milliseconds;
  relative_ += milliseconds;
}

// Due times are counted in relative time, which stays put here, so a change of date neither fires
// nor delays a pending task.
void KVTTestTimingClock::setCurrentTimeMillis(int64_t millis) {
  MutexLock lock(mutex_);
  wall_ = millis;
}

// ----- Scheduler

class KVTTestTaskScheduling::Task final : public KVTScheduledTask {
 public:
  Task(double interval, double tolerance, bool repeats, platform::foundation::Block block)
      : interval_(interval), tolerance_(tolerance), repeats_(repeats), block_(std::move(block)) {}

  double timeInterval() const override { return interval_; }
  bool repeats() const override { return repeats_; }
  double tolerance() const override { return tolerance_; }
  bool isValid() const override {
    MutexLock lock(mutex_);
    return block_ != nullptr;
  }
  std::optional<std::string> trackingKey() const override { return std::nullopt; }

  void invalidate() {
    // Declared before the lock so it is destroyed after the unlock: freeing the block can run
    // destructors of what it captured, and those may call back into this task.
    platform::foundation::Block dropped;
    MutexLock lock(mutex_);
    dropped = std::exchange(block_, nullptr);
  }
  // The block to run now, or null when invalidated; a one-shot task is spent by this.
  platform::foundation::Block take() {
    MutexLock lock(mutex_);
    if (block_ == nullptr) return nullptr;
    // A one-shot task gives its block away and is already invalid while the block runs; a
    // repeating task hands out a copy. A cancel that comes after this does not stop the current
    // run.
    return repeats_ ? block_ : std::exchange(block_, nullptr);
  }

 private:
  const double interval_;
  const double tolerance_;
  const bool repeats_;
  mutable platform::foundation::Mutex mutex_;
  platform::foundation::Block block_ GUARDED_BY(mutex_);
};

std::shared_ptr<KVTScheduledTask>
KVTTestTaskScheduling::scheduleTaskAfterTimeInterval(double seconds,
                                                     platform::foundation::Block block) {
  return schedule(seconds, 0, false, std::move(block));
}

std::shared_ptr<KVTScheduledTask>
KVTTestTaskScheduling::scheduleRepeatingTaskWithTimeInterval(double seconds, double tolerance,
                                                             platform::foundation::Block block) {
  return schedule(seconds, tolerance > 0 ? tolerance : 0, true, std::move(block));
}

std::shared_ptr<KVTScheduledTask>
KVTTestTaskScheduling::schedule(double seconds, double tolerance, bool repeats,
                                platform::foundation::Block block) {
  auto task = std::make_shared<Task>(seconds, tolerance, repeats, std::move(block));
  // The due time is rounded, the interval the task reports is not. With the clock at 1,000,000, a
  // delay of 0.25 s is due at 1,000,250.
  add(clock_->relativeTimeMillis() + SecondsToMillis(seconds), Entry{task, nullptr, nullptr});
  return task;
}

void KVTTestTaskScheduling::cancelTask(const std::shared_ptr<KVTScheduledTask>& task) {
  // A null task, or one from another scheduler, fails the cast and is ignored.
  if (auto* own = dynamic_cast<Task*>(task.get())) own->invalidate();
}

void KVTTestTaskScheduling::dispatchAfter(int64_t milliseconds,
                                          std::shared_ptr<platform::dispatch::Queue> queue,
                                          platform::foundation::Block block) {
  add(clock_->relativeTimeMillis() + std::max<int64_t>(milliseconds, 0),
      Entry{nullptr, std::move(queue), std::move(block)});
}

void KVTTestTaskScheduling::dispatchAfter(int64_t milliseconds, platform::foundation::Block block) {
  dispatchAfter(milliseconds, platform::dispatch::Queue::main(), std::move(block));
}

void KVTTestTaskScheduling::add(int64_t due, Entry entry) {
  MutexLock lock(mutex_);
  pending_.try_emplace(Key{due, sequence_++}, std::move(entry));
}

void KVTTestTaskScheduling::advance(int64_t milliseconds) {
  const int64_t target = clock_->relativeTimeMillis() + std::max<int64_t>(milliseconds, 0);
  KVTPumpMainRunLoop();
  for (;;) {
    Entry entry;
    int64_t due = 0;
    {
      MutexLock lock(mutex_);
      auto first = pending_.begin();
      // The earliest entry is looked up afresh on each pass, so work added by a block that just
      // ran is included if due by `target`.
      if (first == pending_.end() || first->first.first > target) break;
      due = first->first.first;
      entry = std::move(first->second);
      pending_.erase(first);
    }
    const int64_t now = clock_->relativeTimeMillis();
    // `due` lies behind the clock if something moved the clock directly; time then stays where it
    // is rather than going back.
    if (due > now) clock_->advance(due - now);
    if (entry.task != nullptr) {
      platform::foundation::Block block = entry.task->take();
      if (block == nullptr) continue;
      // A repeating task is due again one interval later (at least 1 ms, so time moves).
      if (entry.task->repeats()) {
        // Added before the block runs, so the queries already count the next round during it.
        // Counting from `due` keeps the spacing exact: at 0.1 s, an advance of 350 from 1,000,000
        // runs the task at 1,000,100, 1,000,200 and 1,000,300 and leaves 1,000,400 pending.
        add(due + std::max<int64_t>(SecondsToMillis(entry.task->timeInterval()), 1),
            Entry{entry.task, nullptr, nullptr});
      }
      block();
    } else if (entry.queue == platform::dispatch::Queue::main()) {
      entry.block();
    } else {
      // Only handed over: `advance` does not wait for the block to finish.
      entry.queue->async(std::move(entry.block));
    }
    KVTPumpMainRunLoop();
  }
  const int64_t now = clock_->relativeTimeMillis();
  if (target > now) clock_->advance(target - now);
  KVTPumpMainRunLoop();
}

std::optional<int64_t> KVTTestTaskScheduling::nextDueInMillis() const {
  const int64_t now = clock_->relativeTimeMillis();
  MutexLock lock(mutex_);
  for (const auto& [key, entry] : pending_) {
    // Delayed blocks cannot be cancelled, so they always count. The result is negative if the
    // clock itself was moved past the entry.
    if (entry.task == nullptr || entry.task->isValid()) return key.first - now;
  }
  return std::nullopt;
}

std::vector<std::shared_ptr<KVTScheduledTask>> KVTTestTaskScheduling::scheduledTasks() const {
  // Sorted again because `pending_` is ordered by due time. A repeating task gets a new number
  // whenever it is added back: if it was 0 and another task is 1, after one run it is 2 and comes
  // second.
  std::map<uint64_t, std::shared_ptr<KVTScheduledTask>> bySequence;
  MutexLock lock(mutex_);
  for (const auto& [key, entry] : pending_) {
    if (entry.task != nullptr && entry.task->isValid()) bySequence.emplace(key.second, entry.task);
  }
  std::vector<std::shared_ptr<KVTScheduledTask>> tasks;
  for (auto& [sequence, task] : bySequence) tasks.push_back(std::move(task));
  return tasks;
}

void KVTPumpMainRunLoop() {
  const auto loop = platform::foundation::RunLoop::main();
  // The limit stops a block that keeps queuing itself from hanging the test.
  for (int pass = 0; pass < 1000; ++pass) {
    if (!loop->runOnce(platform::foundation::Clock::now())) return;
  }
}

void KVTBindVirtualTime(SRLScopedTestRegistry& registry,
                        const std::shared_ptr<KVTTestTaskScheduling>& scheduler) {
  // Services must read the same clock the scheduler runs on, or their timestamps would not agree
  // with when their tasks fire.
  registry.bindInstance(&SRLGenerated_KVTTimingClock_API, scheduler->clock());
  registry.bindInstance(&SRLGenerated_ZJCSClock_API, scheduler->clock());
  registry.bindInstance(&SRLGenerated_AZTaskScheduling_API, scheduler);
}
