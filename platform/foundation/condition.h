#pragma once

// A named lock with a condition variable, the way threads that sleep until told share one
// object: lock it, check the state, wait (or wait until a deadline), and signal or broadcast
// after changing the state. Waits may wake spuriously; callers wait in a loop on their state.
//
// Thread safety: any thread. wait, waitUntil, signal and broadcast need the lock held by the
// caller (signal and broadcast also work without it). The name is set before sharing.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "platform/foundation/clock.h"

#include <string>

namespace platform::foundation {

class LOCKABLE Condition {
 public:
  Condition() = default;
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  void lock() EXCLUSIVE_LOCK_FUNCTION() { mutex_.lock(); }
  void unlock() UNLOCK_FUNCTION() { mutex_.unlock(); }

  // Releases the lock while blocked; holds it again on return.
  void wait() EXCLUSIVE_LOCKS_REQUIRED(this) { cv_.Wait(&mutex_); }
  // False when the deadline passed first; the distant future never passes.
  bool waitUntil(TimePoint deadline) EXCLUSIVE_LOCKS_REQUIRED(this);

  // Wakes one waiter, or all of them.
  void signal() { cv_.Signal(); }
  void broadcast() { cv_.SignalAll(); }

 private:
  KVTx_corex::Mutex mutex_;
  KVTx_corex::CondVar cv_;
  std::string name_;
};

}  // namespace platform::foundation
