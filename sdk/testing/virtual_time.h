#pragma once

// Virtual time for tests of timed services: a timing clock that moves only when the test
// moves it, and a task scheduler on that clock. A test binds both in its
// `SRLScopedTestRegistry` (KVTBindVirtualTime below) and drives time with `advance`, so it never
// waits out a delay.
//
// `advance` runs, on the calling thread (the main thread), every task and delayed block due
// in the interval in due order (ties in scheduling order), moving the clock to each one's
// time first; blocks for queues other than the main queue are handed to their queue then.
// Between tasks it pumps the main run loop, so what the tasks queue on the main queue runs
// at the virtual time it was queued.
//
// Threads: scheduling and reading the clock from any thread; `advance` on the main thread.

#include "corelib/container/btree_map.h"
#include "platform/foundation/mutex.h"
#include "sdk/time/AZTaskScheduling.h"
#include "sdk/time/KVTClock.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVTTestTimingClock final : public platform::foundation::Object, public KVTTimingClock {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Wall time starts at 2025-01-01T00:00:00Z, relative time and uptime at 1,000,000 ms.
  double timeIntervalSince1970() const override;
  int64_t currentTimeMillis() const override;
  int64_t relativeTimeMillis() const override;
  int64_t uptimeMillis() const override;
  int64_t appStartTimeMillis() const override;
  void setAppStartTimeMillis(int64_t millis) override;

  // Moves every clock forward.
  void advance(int64_t milliseconds);
  // Moves the wall clock only (as when the user sets the date).
  void setCurrentTimeMillis(int64_t millis);

 private:
  mutable platform::foundation::Mutex mutex_;
  int64_t wall_ GUARDED_BY(mutex_) = 1'735'689'600'000;
  int64_t relative_ GUARDED_BY(mutex_) = 1'000'000;
  int64_t appStart_ GUARDED_BY(mutex_) = 0;
};

class KVTTestTaskScheduling final : public platform::foundation::Object,
                                    public KVTx_AZTaskScheduling {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  explicit KVTTestTaskScheduling(std::shared_ptr<KVTTestTimingClock> clock)
      : clock_(std::move(clock)) {}

  std::shared_ptr<KVTScheduledTask>
  scheduleTaskAfterTimeInterval(double seconds, platform::foundation::Block block) override;
  std::shared_ptr<KVTScheduledTask>
  scheduleRepeatingTaskWithTimeInterval(double seconds, double tolerance,
                                        platform::foundation::Block block) override;
  void cancelTask(const std::shared_ptr<KVTScheduledTask>& task) override;
  void dispatchAfter(int64_t milliseconds, std::shared_ptr<platform::dispatch::Queue> queue,
                     platform::foundation::Block block) override;
  void dispatchAfter(int64_t milliseconds, platform::foundation::Block block) override;

  // Runs what is due up to `milliseconds` from now, then leaves the clock there.
  void advance(int64_t milliseconds);
  // Runs what is due now (delays of 0 included) and pumps the main run loop.
  void runDue() { advance(0); }
  // Milliseconds from now to the next due task or block; none when nothing is pending.
  std::optional<int64_t> nextDueInMillis() const;
  // Valid timer tasks (one-shot and repeating), in scheduling order.
  std::vector<std::shared_ptr<KVTScheduledTask>> scheduledTasks() const;
  const std::shared_ptr<KVTTestTimingClock>& clock() const { return clock_; }

 private:
  class Task;
  struct Entry {
    std::shared_ptr<Task> task;                        // a timer task, or
    std::shared_ptr<platform::dispatch::Queue> queue;  // a delayed block for this queue
    platform::foundation::Block block;
  };
  using Key = std::pair<int64_t, uint64_t>;  // relative due time, scheduling order

  std::shared_ptr<KVTScheduledTask> schedule(double seconds, double tolerance, bool repeats,
                                             platform::foundation::Block block);
  void add(int64_t due, Entry entry);

  const std::shared_ptr<KVTTestTimingClock> clock_;
  mutable platform::foundation::Mutex mutex_;
  // A host's burst of overlays schedules thousands of flushes at once: entries sit in B-tree
  // nodes of about 1 KB rather than a node each.
  KVTx_corex::btree_map<Key, Entry, std::less<Key>, std::allocator<std::pair<const Key, Entry>>,
                        1024>
      pending_ GUARDED_BY(mutex_);
  uint64_t sequence_ GUARDED_BY(mutex_) = 0;
};

// Runs main run loop passes until one runs nothing (at most 1,000). Main thread only.
void KVTPumpMainRunLoop();

class SRLScopedTestRegistry;

// Makes `scheduler` the task scheduler of `registry`, and its clock both the timing clock and
// the wall clock, so that every timed service the test reaches runs on virtual time.
void KVTBindVirtualTime(SRLScopedTestRegistry& registry,
                        const std::shared_ptr<KVTTestTaskScheduling>& scheduler);
