/*
 * Count and number of blocked waiters change under one mutex, so a signal nobody waits for stays
 * in the count.
 */
#include "platform/dispatch/semaphore.h"

#include "corelib/base/raw_logging.h"
#include "platform/dispatch/worker_pool.h"

namespace platform::dispatch {

std::shared_ptr<Semaphore> Semaphore::create(long value) {
  if (value < 0) KVTX_RAW_LOG(FATAL, "a semaphore cannot start below zero (%ld)", value);
  return std::make_shared<Semaphore>(Private{}, value);
}

bool Semaphore::signal() {
  foundation::MutexLock lock(mutex_);
  ++count_;
  if (waiters_ == 0) return false;
  cv_.notify_one();
  return true;
}

bool Semaphore::wait(foundation::TimePoint deadline) {
  foundation::MutexLock lock(mutex_);
  if (count_ > 0) {
    --count_;
    return true;
  }
  internal::BlockingScope blocking;
  ++waiters_;
  // A newcomer may take the count before the woken thread gets the mutex, hence the loop.
  while (count_ == 0) {
    // A timeout fails only if the count is still zero.
    if (!lock.waitUntil(cv_, deadline) && count_ == 0) {
      --waiters_;
      return false;
    }
  }
  --waiters_;
  --count_;
  return true;
}

}  // namespace platform::dispatch
