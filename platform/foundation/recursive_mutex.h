#pragma once

// A lock its holder may take again (each lock needs its unlock): the per-object monitors of
// the platform layer, whose methods call each other with the monitor held. With clang's
// thread-safety annotations like Mutex (mutex.h); the analysis does not follow re-entry into
// another member, so a member that locks may be called with the monitor held.

#include "corelib/base/thread_annotations.h"

#include <mutex>

namespace platform::foundation {

class LOCKABLE RecursiveMutex {
 public:
  void lock() EXCLUSIVE_LOCK_FUNCTION() { mutex_.lock(); }
  void unlock() UNLOCK_FUNCTION() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

class SCOPED_LOCKABLE RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(RecursiveMutex& mutex) EXCLUSIVE_LOCK_FUNCTION(mutex)
      : mutex_(mutex) {
    mutex_.lock();
  }
  ~RecursiveMutexLock() UNLOCK_FUNCTION() { mutex_.unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  RecursiveMutex& mutex_;
};

}  // namespace platform::foundation
