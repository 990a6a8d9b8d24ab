#pragma once

// A timer that submits its event handler to a queue, once or at a fixed interval. It starts
// suspended: configure it (schedule and handlers), then resume it.
//
// A source's handler runs once at a time, even on a concurrent queue: fires that come while
// it is queued are merged into that run, and fires that come while it runs are merged into
// one more run after it. Fires that come while the source is suspended are merged into one run
// on resume. Cancelling stops the fires and submits the cancel handler once the last event
// handler has finished; no event handler starts after that.
//
// A scheduled source keeps itself alive until it is cancelled (or, firing once, until it has
// fired): its next fire waits in the process's timer thread. Rescheduling replaces that fire
// and cancelling removes it at once, so neither keeps memory until the old due time.

#include "corelib/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/mutex.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace platform::dispatch {

class TimerSource : public std::enable_shared_from_this<TimerSource> {
  struct Private {};

 public:
  static std::shared_ptr<TimerSource> create(std::shared_ptr<Queue> queue);
  TimerSource(Private, std::shared_ptr<Queue> queue);
  TimerSource(const TimerSource&) = delete;
  TimerSource& operator=(const TimerSource&) = delete;

  // First fire after `start`, then every `interval`; a zero interval fires once. Replaces the
  // previous schedule.
  void schedule(Duration start, Duration interval = Duration::zero());
  void setEventHandler(Block handler);
  void setCancelHandler(Block handler);

  // Suspension nests like a queue's; the source is created suspended once. Resuming more often
  // than suspended is a fatal error.
  void suspend();
  void resume();

  void cancel();
  bool isCancelled() const;

 private:
  void fired(uint64_t generation);
  // Replaces the pending fire with one at nextFire_; returns the replaced one, which the caller
  // destroys after unlocking (it holds a reference to this source).
  [[nodiscard]] Block armLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Takes the pending fire back from the timer thread, for the caller to destroy after
  // unlocking.
  [[nodiscard]] Block disarmLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void deliverLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void runHandler();
  // Submits the cancel handler; returns the event handler, which the caller releases.
  std::shared_ptr<Block> submitCancelHandlerLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const std::shared_ptr<Queue> queue_;
  mutable foundation::Mutex mutex_;
  std::shared_ptr<Block> handler_ GUARDED_BY(mutex_);
  Block cancelHandler_ GUARDED_BY(mutex_);
  TimePoint nextFire_ GUARDED_BY(mutex_);
  Duration interval_ GUARDED_BY(mutex_) = Duration::zero();
  // The fire waiting in the timer thread, if any. Each fire carries the generation it was
  // armed with: one that runs with an older generation was replaced or cancelled after the
  // timer thread took it, and does nothing.
  bool armed_ GUARDED_BY(mutex_) = false;
  std::pair<TimePoint, uint64_t> pendingFire_ GUARDED_BY(mutex_);
  uint64_t generation_ GUARDED_BY(mutex_) = 0;
  int suspended_ GUARDED_BY(mutex_) = 1;
  bool missed_ GUARDED_BY(mutex_) = false;  // fired while suspended
  bool handlerQueued_ GUARDED_BY(mutex_) = false;
  bool handlerRunning_ GUARDED_BY(mutex_) = false;
  bool firedWhileRunning_ GUARDED_BY(mutex_) = false;  // one more run after this one
  bool cancelled_ GUARDED_BY(mutex_) = false;
};

}  // namespace platform::dispatch
