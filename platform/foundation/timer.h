#pragma once

// A timer that calls its handler on the thread of the run loop it was added to, once at its
// fire date or repeatedly every interval. A timer fires only while that run loop runs; when
// the loop was busy past several fire dates, a repeating timer fires once and then keeps to
// its schedule.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/mutex.h"

#include <functional>
#include <memory>

namespace platform::foundation {

class RunLoop;

class Timer {
  struct Private {};

 public:
  using Handler = std::function<void(Timer&)>;

  // A timer whose first fire date is `interval` from now, or `fireDate`; repeating timers then
  // fire every `interval` (at least 0.1 ms). It does nothing until added to a run loop
  // (RunLoop::addTimer).
  static std::shared_ptr<Timer> create(Duration interval, bool repeats, Handler handler);
  static std::shared_ptr<Timer> create(TimePoint fireDate, Duration interval, bool repeats,
                                       Handler handler);

  Timer(Private, TimePoint fireDate, Duration interval, bool repeats, Handler handler);
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  Duration timeInterval() const { return interval_; }
  bool repeats() const { return repeats_; }

  TimePoint fireDate() const;
  // Moves the next firing; takes effect at once in the loop that holds the timer.
  void setFireDate(TimePoint date);

  // Valid from creation until invalidated; a non-repeating timer is invalidated after it fired.
  bool isValid() const;
  // The timer never fires again, and its handler (with what it captured) is released. Any
  // thread may call it.
  void invalidate();
  // Calls the handler now, on the calling thread, without changing a repeating timer's
  // schedule; a non-repeating timer is then invalidated.
  void fire();

 private:
  friend class RunLoop;

  // Fires from the loop when the fire date has come by `now`; false when the timer is no
  // longer due (invalidated or moved since the loop looked).
  bool fireIfDue(TimePoint now);
  enum class Attach { kAdded, kAlreadyThere, kOtherLoop };
  // Binds the timer to `loop` unless it belongs to another loop.
  Attach attach(const std::shared_ptr<RunLoop>& loop);

  const Duration interval_;
  const bool repeats_;
  mutable Mutex mutex_;
  TimePoint fireDate_ GUARDED_BY(mutex_);
  bool valid_ GUARDED_BY(mutex_) = true;
  std::shared_ptr<Handler> handler_ GUARDED_BY(mutex_);
  // Set while the timer is scheduled; the loop holds the timer in turn until it is invalid.
  std::shared_ptr<RunLoop> loop_ GUARDED_BY(mutex_);
};

}  // namespace platform::foundation
