#pragma once

// A timer that submits its event handler to a queue, once or at a fixed interval. It starts
// suspended: configure it (schedule and handlers), then resume it. Fires that come while the
// handler is still queued or running are merged into that run; fires that come while the
// source is suspended are merged into one run on resume. Cancelling stops the fires and
// submits the cancel handler after the last event handler has finished. A scheduled source
// keeps itself alive until it is cancelled (or, firing once, until it has fired).

#include "corelib/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/mutex.h"

#include <cstdint>
#include <memory>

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
  void armLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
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
  bool armed_ GUARDED_BY(mutex_) = false;
  uint64_t generation_ GUARDED_BY(mutex_) = 0;  // stale scheduler entries carry older ones
  int suspended_ GUARDED_BY(mutex_) = 1;
  bool missed_ GUARDED_BY(mutex_) = false;  // fired while suspended
  bool handlerQueued_ GUARDED_BY(mutex_) = false;
  bool handlerRunning_ GUARDED_BY(mutex_) = false;
  bool cancelled_ GUARDED_BY(mutex_) = false;
};

}  // namespace platform::dispatch
