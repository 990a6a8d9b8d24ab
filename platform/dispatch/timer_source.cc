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
  Block replaced;  // destroyed after the lock: it may hold the last reference to this source
  foundation::MutexLock lock(mutex_);
  if (cancelled_) return;
  nextFire_ = foundation::DeadlineAfter(start);
  interval_ = interval > Duration::zero() ? interval : Duration::zero();
  replaced = armLocked();
}

Block TimerSource::armLocked() {
  Block replaced = disarmLocked();
  pendingFire_ = internal::Scheduler::shared().schedule(
      nextFire_,
      [self = shared_from_this(), generation = ++generation_] { self->fired(generation); });
  armed_ = true;
  return replaced;
}

Block TimerSource::disarmLocked() {
  if (!armed_) return nullptr;
  armed_ = false;
  ++generation_;
  return internal::Scheduler::shared().cancel(pendingFire_);
}

void TimerSource::fired(uint64_t generation) {
  foundation::MutexLock lock(mutex_);
  if (generation != generation_ || !armed_) return;
  armed_ = false;  // this fire has left the timer thread
  if (interval_ > Duration::zero()) {
    // Fires missed while this thread was late are merged, not repeated in a burst.
    const TimePoint now = foundation::Clock::now();
    const auto missed = (now - nextFire_) / interval_;
    nextFire_ = foundation::AddSaturating(nextFire_, (missed + 1) * interval_);
    // Nothing is pending, so nothing is replaced.
    (void)armLocked();
  }
  if (suspended_ > 0) {
    missed_ = true;
    return;
  }
  deliverLocked();
}

void TimerSource::deliverLocked() {
  if (handlerQueued_ || handler_ == nullptr) return;
  if (handlerRunning_) {
    firedWhileRunning_ = true;
    return;
  }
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
  if (cancelled_) {
    dropped = submitCancelHandlerLocked();
    return;
  }
  if (!firedWhileRunning_) return;
  firedWhileRunning_ = false;
  if (suspended_ > 0) {
    missed_ = true;
  } else {
    deliverLocked();
  }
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
  // Both are destroyed after the lock: they may hold the last references to this source.
  std::shared_ptr<Block> dropped;
  Block pending_fire;
  foundation::MutexLock lock(mutex_);
  if (cancelled_) return;
  cancelled_ = true;
  pending_fire = disarmLocked();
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
