#include "platform/foundation/timer.h"

#include "platform/foundation/run_loop.h"

#include <utility>

namespace platform::foundation {
namespace {

// A repeating timer with a zero or negative interval would fire on every pass.
constexpr Duration kMinimumRepeatInterval = std::chrono::microseconds(100);

}  // namespace

std::shared_ptr<Timer> Timer::create(Duration interval, bool repeats, Handler handler) {
  return create(DeadlineAfter(interval), interval, repeats, std::move(handler));
}

std::shared_ptr<Timer> Timer::create(TimePoint fireDate, Duration interval, bool repeats,
                                     Handler handler) {
  if (repeats && interval < kMinimumRepeatInterval) interval = kMinimumRepeatInterval;
  return std::make_shared<Timer>(Private{}, fireDate, interval, repeats, std::move(handler));
}

Timer::Timer(Private, TimePoint fireDate, Duration interval, bool repeats, Handler handler)
    : interval_(interval), repeats_(repeats), fireDate_(fireDate),
      handler_(std::make_shared<Handler>(std::move(handler))) {}

TimePoint Timer::fireDate() const {
  MutexLock lock(mutex_);
  return fireDate_;
}

void Timer::setFireDate(TimePoint date) {
  std::shared_ptr<RunLoop> loop;
  {
    MutexLock lock(mutex_);
    if (!valid_) return;
    fireDate_ = date;
    loop = loop_;
  }
  if (loop) loop->timerChanged();
}

bool Timer::isValid() const {
  MutexLock lock(mutex_);
  return valid_;
}

void Timer::invalidate() {
  std::shared_ptr<Handler> handler;
  std::shared_ptr<RunLoop> loop;
  {
    MutexLock lock(mutex_);
    valid_ = false;
    handler = std::move(handler_);
    loop = std::move(loop_);
  }
  // The handler may hold the last reference to this timer: release it outside the lock.
}

void Timer::fire() {
  std::shared_ptr<Handler> handler;
  {
    MutexLock lock(mutex_);
    if (!valid_) return;
    handler = handler_;
  }
  (*handler)(*this);
  if (!repeats_) invalidate();
}

bool Timer::fireIfDue(TimePoint now) {
  std::shared_ptr<Handler> handler;
  {
    MutexLock lock(mutex_);
    if (!valid_ || fireDate_ > now) return false;
    handler = handler_;
    if (repeats_) {
      // Fire dates missed while the loop was busy are skipped, not made up in a burst.
      const auto missed = (now - fireDate_) / interval_;
      fireDate_ = AddSaturating(fireDate_, (missed + 1) * interval_);
    } else {
      // A pass nested inside the handler must not fire this timer again.
      fireDate_ = kDistantFuture;
    }
  }
  (*handler)(*this);
  if (!repeats_) invalidate();
  return true;
}

Timer::Attach Timer::attach(const std::shared_ptr<RunLoop>& loop) {
  MutexLock lock(mutex_);
  if (loop_ == loop) return Attach::kAlreadyThere;
  if (loop_ != nullptr) return Attach::kOtherLoop;
  loop_ = loop;
  return Attach::kAdded;
}

}  // namespace platform::foundation
