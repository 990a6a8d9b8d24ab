/*
 * Implements a one-shot event as an atomic flag beside a Mutex. Notify sets the flag under the
 * mutex; the waits read it without locking first and only then fall back to a conditional lock.
 * The flag is not cleared again, so a waiter that finds it set can skip the mutex.
 */
#include "corelib/synchronization/notification.h"

#include "corelib/synchronization/tracing.h"

namespace KVTx_corex {

using base_internal::kNotification;
using synchronization_internal::KernelTimeout;

Notification::~Notification() {
  MutexLock l(&mutex_);
}

void Notification::Notify() {
  // Traced first, because once the flag is set a waiter may return and go on to delete this
  // object.
  KVTx_CorexInternalTraceSignal(this, kNotification);
  MutexLock l(&mutex_);
  notified_yet_.store(true, std::memory_order_release);
}

void Notification::WaitForNotification() const NO_THREAD_SAFETY_ANALYSIS {
  KVTx_CorexInternalTraceWait(this, kNotification);
  if (!HasBeenNotifiedInternal(&notified_yet_)) {
    mutex_.LockWhenCommon(Condition(&HasBeenNotifiedInternal, &notified_yet_),
                          KernelTimeout::Never(), true);
    mutex_.unlock();
  }
  KVTx_CorexInternalTraceContinue(this, kNotification);
}

bool Notification::WaitForNotificationWithTimeout(Duration timeout) const
    NO_THREAD_SAFETY_ANALYSIS {
  KVTx_CorexInternalTraceWait(this, kNotification);
  bool notified = HasBeenNotifiedInternal(&notified_yet_);
  if (!notified) {
    // The mutex is held on return even after a timeout, so the unlock does not depend on the
    // result.
    notified = mutex_.LockWhenCommon(Condition(&HasBeenNotifiedInternal, &notified_yet_),
                                     KernelTimeout(timeout), true);
    mutex_.unlock();
  }
  // A wait that timed out passes null, as it received no signal from this object.
  KVTx_CorexInternalTraceContinue(notified ? this : nullptr, kNotification);
  return notified;
}

bool Notification::WaitForNotificationWithDeadline(Time deadline) const NO_THREAD_SAFETY_ANALYSIS {
  KVTx_CorexInternalTraceWait(this, kNotification);
  bool notified = HasBeenNotifiedInternal(&notified_yet_);
  if (!notified) {
    notified = mutex_.LockWhenCommon(Condition(&HasBeenNotifiedInternal, &notified_yet_),
                                     KernelTimeout(deadline), true);
    mutex_.unlock();
  }
  KVTx_CorexInternalTraceContinue(notified ? this : nullptr, kNotification);
  return notified;
}

}  // namespace KVTx_corex
