#include "platform/dispatch/timer_source.h"

#include "corelib/base/raw_logging.h"
#include "platform/dispatch/scheduler.h"

#include <utility>

namespace platform::dispatch {

std::shared_ptr<TimerSource> TimerSource::create(std::shared_ptr<Queue> queue) {
  return std::make_shared<TimerSource>(Private{}, std::move(queue));
}

TimerSource::TimerSource(Private, std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}

void TimerSource::schedule(Duration start, Duration interval) {
  foundation::MutexLock lock(mutex_);
  if (cancelled_) return;
  ++generation_;
  nextFire_ = foundation::DeadlineAfter(start);
  interval_ = interval > Duration::zero() ? interval : Duration::zero();
  armed_ = true;
  armLocked();
}

void TimerSource::armLocked() {
  internal::Scheduler::shared().schedule(
      nextFire_,
      [self = shared_from_this(), generation = generation_] { self->fired(generation); });
}

void TimerSource::fired(uint64_t generation) {
  foundation::MutexLock lock(mutex_);
  if (generation != generation_ || cancelled_ || !armed_) return;
  if (interval_ > Duration::zero()) {
    // Fires missed while this thread was late are merged, not repeated in a burst.
    const TimePoint now = foundation::Clock::now();
    const auto missed = (now - nextFire_) / interval_;
    nextFire_ = foundation::AddSaturating(nextFire_, (missed + 1) * interval_);
    armLocked();
  } else {
    armed_ = false;
  }
  if (suspended_ > 0) {
    missed_ = true;
    return;
  }
  deliverLocked();
}

void TimerSource::deliverLocked() {
  if (handlerQueued_ || handler_ == nullptr) return;
  handlerQueued_ = true;
  queue_->async([self = shared_from_this()] { self->runHandler(); });
}

void TimerSource::runHandler() {
  std::shared_ptr<Block> dropped;  // released after the lock, see submitCancelHandlerLocked
  std::shared_ptr<Block> handler;
  {
    foundation::MutexLock lock(mutex_);
    handlerQueued_ = false;
    if (cancelled_) {
      dropped = submitCancelHandlerLocked();
      return;
    }
    if (handler_ == nullptr) return;  // cleared since it was queued
    handlerRunning_ = true;
    handler = handler_;
  }
  (*handler)();
  foundation::MutexLock lock(mutex_);
  handlerRunning_ = false;
  if (cancelled_) dropped = submitCancelHandlerLocked();
}

void TimerSource::setEventHandler(Block handler) {
  auto shared = handler ? std::make_shared<Block>(std::move(handler)) : nullptr;
  foundation::MutexLock lock(mutex_);
  if (!cancelled_) handler_ = std::move(shared);
}

void TimerSource::setCancelHandler(Block handler) {
  foundation::MutexLock lock(mutex_);
  if (!cancelled_) cancelHandler_ = std::move(handler);
}

void TimerSource::suspend() {
  foundation::MutexLock lock(mutex_);
  ++suspended_;
}

void TimerSource::resume() {
  foundation::MutexLock lock(mutex_);
  if (suspended_ == 0) KVTX_RAW_LOG(FATAL, "a timer source was resumed more often than suspended");
  if (--suspended_ > 0 || !missed_ || cancelled_) return;
  missed_ = false;
  deliverLocked();
}

void TimerSource::cancel() {
  std::shared_ptr<Block> dropped;
  foundation::MutexLock lock(mutex_);
  if (cancelled_) return;
  cancelled_ = true;
  armed_ = false;
  ++generation_;
  // A queued or running handler submits the cancel handler when it is done.
  if (!handlerQueued_ && !handlerRunning_) dropped = submitCancelHandlerLocked();
}

bool TimerSource::isCancelled() const {
  foundation::MutexLock lock(mutex_);
  return cancelled_;
}

std::shared_ptr<Block> TimerSource::submitCancelHandlerLocked() {
  if (cancelHandler_) queue_->async(std::exchange(cancelHandler_, nullptr));
  // The event handler may hold references to the source: it goes with the cancellation. The
  // caller destroys it after unlocking, as its captures may call back into the source.
  return std::exchange(handler_, nullptr);
}

}  // namespace platform::dispatch
