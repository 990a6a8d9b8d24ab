/*
 * Puts a thread to sleep on a pthread condition variable and wakes it again. Post raises the
 * wake-up count and signals, Poke only signals, and Wait loops until the count is nonzero, so a
 * poke or a spurious wake-up sends it round again through the idle check. After construction both
 * counts are touched only with mu_ held.
 */
#include "corelib/synchronization/pthread_waiter.h"

#include "corelib/base/raw_logging.h"
#include "corelib/base/thread_identity.h"
#include "corelib/zalloc/malloc_extension.h"

#include <cerrno>

namespace KVTx_corex {
namespace synchronization_internal {
namespace {

// Unlocks on every way out of a scope, including the early timeout return in Wait.
class PthreadMutexHolder {
 public:
  explicit PthreadMutexHolder(pthread_mutex_t* mu) : mu_(mu) {
    const int err = pthread_mutex_lock(mu_);
    if (err != 0) KVTX_RAW_LOG(FATAL, "pthread_mutex_lock failed: %d", err);
  }
  PthreadMutexHolder(const PthreadMutexHolder&) = delete;
  PthreadMutexHolder& operator=(const PthreadMutexHolder&) = delete;
  ~PthreadMutexHolder() {
    const int err = pthread_mutex_unlock(mu_);
    if (err != 0) KVTX_RAW_LOG(FATAL, "pthread_mutex_unlock failed: %d", err);
  }

 private:
  pthread_mutex_t* mu_;
};

}  // namespace

void WaiterBase::MaybeBecomeIdle() {
  base_internal::ThreadIdentity* identity = base_internal::CurrentThreadIdentityIfPresent();
  KVTX_RAW_CHECK(identity != nullptr, "waiting thread has no identity");
  const bool is_idle = identity->is_idle.load(std::memory_order_relaxed);
  const int ticker = identity->ticker.load(std::memory_order_relaxed);
  const int wait_start = identity->wait_start.load(std::memory_order_relaxed);
  // The is_idle test keeps a thread already marked idle from telling the allocator again.
  if (!is_idle && ticker - wait_start > kIdlePeriods) {
    identity->is_idle.store(true, std::memory_order_relaxed);
    zalloc::MallocExtension::KVTx_MarkThreadIdle();
  }
}

PthreadWaiter::PthreadWaiter() : waiter_count_(0), wakeup_count_(0) {
  int err = pthread_mutex_init(&mu_, nullptr);
  if (err != 0) KVTX_RAW_LOG(FATAL, "pthread_mutex_init failed: %d", err);
  // Timed waits measure on the monotonic clock, so setting the wall clock neither cuts a
  // relative wait short nor stretches it.
  pthread_condattr_t attr;
  err = pthread_condattr_init(&attr);
  // Each step runs only if the one before succeeded, so err keeps the first failure.
  if (err == 0) err = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (err == 0) err = pthread_cond_init(&cv_, &attr);
  if (err != 0) KVTX_RAW_LOG(FATAL, "pthread_cond_init failed: %d", err);
  pthread_condattr_destroy(&attr);
}

int PthreadWaiter::TimedWait(KernelTimeout t) {
  // Wall-clock deadlines are converted to the condition's monotonic clock at each wait.
  const timespec deadline = t.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC);
  // Releases mu_ during the sleep and holds it again on return, on timeout too, so the caller can
  // go straight on to the counts.
  return pthread_cond_timedwait(&cv_, &mu_, &deadline);
}

bool PthreadWaiter::Wait(KernelTimeout t) {
  PthreadMutexHolder h(&mu_);
  ++waiter_count_;
  bool first_pass = true;
  // Tested before sleeping, so a post that came earlier is consumed without any wait.
  while (wakeup_count_ == 0) {
    if (!first_pass) MaybeBecomeIdle();
    if (!t.has_timeout()) {
      const int err = pthread_cond_wait(&cv_, &mu_);
      if (err != 0) KVTX_RAW_LOG(FATAL, "pthread_cond_wait failed: %d", err);
    } else {
      const int err = TimedWait(t);
      if (err == ETIMEDOUT) {
        // The early return has to undo the increment, or later posts would signal with nobody
        // waiting.
        --waiter_count_;
        return false;
      }
      if (err != 0) KVTX_RAW_LOG(FATAL, "PthreadWaiter::TimedWait() failed: %d", err);
    }
    first_pass = false;
  }
  --wakeup_count_;
  --waiter_count_;
  return true;
}

void PthreadWaiter::Post() {
  PthreadMutexHolder h(&mu_);
  // Raised before the signal and under the same lock, so the woken thread finds the count nonzero.
  ++wakeup_count_;
  InternalCondVarPoke();
}

void PthreadWaiter::Poke() {
  PthreadMutexHolder h(&mu_);
  InternalCondVarPoke();
}

void PthreadWaiter::InternalCondVarPoke() {
  if (waiter_count_ != 0) {
    const int err = pthread_cond_signal(&cv_);
    if (err != 0) KVTX_RAW_LOG(FATAL, "pthread_cond_signal failed: %d", err);
  }
}

}  // namespace synchronization_internal
}  // namespace KVTx_corex
