#pragma once

// A one-shot event: threads wait until some thread notifies it, once.

#include "corelib/synchronization/mutex.h"
#include "corelib/time/time.h"

#include <atomic>

namespace KVTx_corex {

class Notification {
 public:
  Notification() : notified_yet_(false) {}
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  // Waits until a Notify still inside its unlock has finished with the object.
  ~Notification();

  bool HasBeenNotified() const { return HasBeenNotifiedInternal(&notified_yet_); }

  // Wakes every waiter, now and later.
  void Notify();

  void WaitForNotification() const;
  // Return whether the notification came before the timeout.
  bool WaitForNotificationWithTimeout(Duration timeout) const;
  bool WaitForNotificationWithDeadline(Time deadline) const;

 private:
  static bool HasBeenNotifiedInternal(const std::atomic<bool>* notified_yet) {
    return notified_yet->load(std::memory_order_acquire);
  }

  mutable Mutex mutex_;
  std::atomic<bool> notified_yet_;  // written once, to true, under mutex_
};

}  // namespace KVTx_corex
