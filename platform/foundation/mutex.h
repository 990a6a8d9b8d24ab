#pragma once

// The stand-ins' lock: std::mutex with clang's thread-safety annotations, so that the members
// it guards are checked at compile time, and a scoped holder that waits on condition
// variables. (The engine has its own mutex; the stand-ins stay on the standard library.)

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/clock.h"

#include <condition_variable>
#include <mutex>

namespace platform::foundation {

class LOCKABLE Mutex {
 public:
  void lock() EXCLUSIVE_LOCK_FUNCTION() { mutex_.lock(); }
  void unlock() UNLOCK_FUNCTION() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

class SCOPED_LOCKABLE MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) EXCLUSIVE_LOCK_FUNCTION(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() UNLOCK_FUNCTION() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Releases the mutex while blocked; holds it again on return. Spurious wake-ups happen:
  // callers wait in a loop on their condition.
  void wait(std::condition_variable& cv) { cv.wait(lock_); }
  // False when the deadline passed. The distant future never passes.
  bool waitUntil(std::condition_variable& cv, TimePoint deadline) {
    if (deadline == kDistantFuture) {
      cv.wait(lock_);
      return true;
    }
    return cv.wait_until(lock_, deadline) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace platform::foundation
