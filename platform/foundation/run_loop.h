#pragma once

// A run loop per thread: it runs the blocks other threads hand to that thread and the timers
// added to it, and sleeps while there is nothing to do. A loop runs only while its own thread
// runs it: the host pumps the main run loop with runUntil; worker threads run theirs in
// their entry function. The main thread is the process's initial thread, which owns the main
// run loop.
//
// Each pass (runOnce) runs every block queued before the pass began, in order, then every
// timer whose fire date has come, earliest first. Blocks queued during a pass run in the next
// one. Passes may nest: a block may run the loop again.
//
// Observers are told of two moments of a pass: before it handles its blocks and timers
// (kRunLoopBeforeSources, at the start of every pass) and before it goes to sleep
// (kRunLoopBeforeWaiting, once per pass that would wait). They run on the loop's thread,
// lowest order first; a non-repeating observer is invalidated as its first call begins.
//
// At the end of the process (process_exit.h): when another thread than the main one ends the
// process, the exit hook lets a pass of the main run loop under way finish (up to the exit
// deadline) and the loop runs nothing more: its thread, which the host may still be pumping
// it on, parks in it until the process is gone. The exiting thread itself never parks.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/block.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/mutex.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace platform::foundation {

class Thread;
class Timer;

inline constexpr uint32_t kRunLoopBeforeSources = 4;
inline constexpr uint32_t kRunLoopBeforeWaiting = 32;

class RunLoopObserver {
 public:
  using Callback = std::function<void(RunLoopObserver& observer, uint32_t activity)>;
  RunLoopObserver(uint32_t activities, bool repeats, int64_t order, Callback callback)
      : activities_(activities), repeats_(repeats), order_(order), callback_(std::move(callback)) {}

  uint32_t activities() const { return activities_; }
  bool repeats() const { return repeats_; }
  int64_t order() const { return order_; }
  bool isValid() const { return valid_; }
  // Any thread; the observer is not called again (its loop forgets it on the next pass).
  void invalidate() { valid_ = false; }

 private:
  friend class RunLoop;
  const uint32_t activities_;
  const bool repeats_;
  const int64_t order_;
  const Callback callback_;
  std::atomic<bool> valid_{true};
};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
  struct Private {};

 public:
  // The calling thread's loop, made on first use (the main run loop on the main thread).
  static std::shared_ptr<RunLoop> current();
  static std::shared_ptr<RunLoop> main();

  // `owner` is the kernel id of the owning thread, 0 until a thread takes it, or
  // kMainThreadOwner for the main run loop (whose thread is whichever is the process's initial
  // thread, also in a forked child).
  static constexpr pid_t kMainThreadOwner = -1;
  RunLoop(Private, pid_t owner);
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Queues `block` to run in a later pass, also when called on the loop's own thread. Any
  // thread. Once the owning thread has ended, blocks are dropped unrun.
  void perform(Block block);

  // Schedules the timer in this loop. Any thread. A timer belongs to one loop: adding it to a
  // second is a fatal error; adding an invalid timer, or the same timer again, does nothing.
  void addTimer(std::shared_ptr<Timer> timer);

  // One pass: runs what is due, or waits until something is due, wakeUp is called or the
  // deadline passes. True when the pass ran something or was woken, false when it timed out.
  // Only the owning thread may run the loop (a fatal error otherwise).
  bool runOnce(TimePoint deadline = kDistantFuture);
  // Runs passes until the deadline.
  void runUntil(TimePoint deadline);
  // Runs passes until `done` returns true (checked before the first pass and after each) or
  // the deadline passes; returns the last value of `done`. State that another thread changes
  // is seen after that thread queues a block here or calls wakeUp.
  bool runUntil(const std::function<bool()>& done, TimePoint deadline = kDistantFuture);

  // Ends the current pass, or the next one when the loop is not waiting.
  void wakeUp();

  // Any thread. Adding an invalid observer or the same one again does nothing.
  void addObserver(std::shared_ptr<RunLoopObserver> observer);
  void removeObserver(const RunLoopObserver* observer);
  bool containsObserver(const RunLoopObserver* observer) const;

  // Whether the calling thread owns this loop.
  bool isCurrent() const;

 private:
  friend class Thread;
  friend class Timer;
  friend struct RunLoopSlot;

  // Makes `loop` the calling thread's loop and the thread its owner (a new thread's first step).
  static void adopt(const std::shared_ptr<RunLoop>& loop);
  // Called by the owning thread as it ends: queued blocks are dropped and later ones refused.
  void invalidate();
  // The main run loop's exit step: no pass starts on a thread other than the exiting one, and
  // one under way is waited for.
  void restAtExit();
  // A timer of this loop changed its fire date: the waiting pass recomputes its wake-up.
  void timerChanged();
  // Whether a valid observer watches the activity.
  bool observes(uint32_t activity) const EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void notifyObservers(uint32_t activity);

  std::atomic<pid_t> owner_;
  mutable Mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<RunLoopObserver>> observers_ GUARDED_BY(mutex_);
  std::deque<Block> blocks_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<Timer>> timers_ GUARDED_BY(mutex_);
  bool woken_ GUARDED_BY(mutex_) = false;
  bool invalid_ GUARDED_BY(mutex_) = false;
  bool resting_at_exit_ GUARDED_BY(mutex_) = false;
  // Passes running blocks or timers now (passes nest), and the signal of one ending.
  int passes_running_ GUARDED_BY(mutex_) = 0;
  std::condition_variable pass_ended_;
};

}  // namespace platform::foundation
