#pragma once

// A counting semaphore: wait takes one from the count, blocking while it is zero; signal adds
// one and wakes a waiter.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/mutex.h"

#include <condition_variable>
#include <memory>

namespace platform::dispatch {

class Semaphore {
  struct Private {};

 public:
  // A semaphore starting at `value`, which must not be negative (a fatal error otherwise).
  static std::shared_ptr<Semaphore> create(long value);
  Semaphore(Private, long value) : count_(value) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // True when a waiting thread was woken.
  bool signal();
  // False when the deadline passed before the count could be taken.
  bool wait(foundation::TimePoint deadline = foundation::kDistantFuture);

 private:
  foundation::Mutex mutex_;
  std::condition_variable cv_;
  long count_ GUARDED_BY(mutex_);
  long waiters_ GUARDED_BY(mutex_) = 0;
};

}  // namespace platform::dispatch
