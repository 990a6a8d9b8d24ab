// The per-thread semaphore hooks of the core library's synchronisation: every blocking wait
// and wake-up of its mutexes and condition variables lands here. A thread under a cooperative
// scheduler is handed to it; every other thread sleeps on the waiter in its identity.

#include "corelib/synchronization/per_thread_sem.h"

#include "corelib/base/spinlock.h"
#include "corelib/scheduling/downcalls.h"
#include "corelib/synchronization/create_thread_identity.h"
#include "corelib/synchronization/pthread_waiter.h"
#include "corelib/time/time.h"
#include "corelib/zalloc/malloc_extension.h"

#include <time.h>

#include <cerrno>
#include <limits>
#include <new>

namespace {

using KVTx_corex::base_internal::ThreadIdentity;
using KVTx_corex::synchronization_internal::KernelTimeout;
using KVTx_corex::synchronization_internal::PthreadWaiter;

static_assert(sizeof(PthreadWaiter) <= ThreadIdentity::kWaiterSize,
              "the waiter must fit its storage in the thread identity");
static_assert(alignof(PthreadWaiter) <= alignof(void*), "the waiter storage is pointer-aligned");

PthreadWaiter* Waiter(ThreadIdentity* identity) {
  return std::launder(reinterpret_cast<PthreadWaiter*>(identity->waiter_state));
}

}  // namespace

extern "C" {

void KVTx_CorexInternalPerThreadSemInit(ThreadIdentity* identity) {
  new (identity->waiter_state) PthreadWaiter();
}

void KVTx_CorexInternalPerThreadSemPost(ThreadIdentity* identity) {
  if (identity->schedulable != nullptr) {
    KVTx_corex::base_internal::SpinLockHolder l(&identity->schedulable_lock);
    // The scheduler may have let go of the thread meanwhile.
    if (identity->schedulable != nullptr) {
      KVTx_base::scheduling::Downcalls::Post(identity->schedulable);
      return;
    }
  }
  Waiter(identity)->Post();
}

void KVTx_CorexInternalPerThreadSemPoke(ThreadIdentity* identity) {
  Waiter(identity)->Poke();
}

bool KVTx_CorexInternalPerThreadSemWait(KernelTimeout t) {
  ThreadIdentity* identity =
      KVTx_corex::synchronization_internal::GetOrCreateCurrentThreadIdentity();
  // A waiting thread never has wait start 0: 0 means "not waiting" to the ticker.
  const int ticker = identity->ticker.load(std::memory_order_relaxed);
  identity->wait_start.store(ticker > 1 ? ticker : 1, std::memory_order_relaxed);
  identity->is_idle.store(false, std::memory_order_relaxed);

  std::atomic<int>* blocked = identity->blocked_count_ptr;
  if (blocked != nullptr) blocked->fetch_add(1, std::memory_order_relaxed);

  bool result;
  if (identity->schedulable != nullptr) {
    result = KVTx_base::scheduling::Downcalls::UserSchedule(false, t);
  } else {
    result = Waiter(identity)->Wait(t);
  }

  if (blocked != nullptr) blocked->fetch_sub(1, std::memory_order_relaxed);
  if (identity->is_idle.load(std::memory_order_relaxed)) {
    zalloc::MallocExtension::KVTx_MarkThreadBusy();
  }
  identity->is_idle.store(false, std::memory_order_relaxed);
  identity->wait_start.store(0, std::memory_order_relaxed);
  return result;
}

void KVTx_CorexInternalSleepFor(KVTx_corex::Duration d) {
  using KVTx_corex::Duration;
  ThreadIdentity* identity = KVTx_corex::base_internal::CurrentThreadIdentityIfPresent();
  std::atomic<int>* blocked = identity != nullptr ? identity->blocked_count_ptr : nullptr;
  if (blocked != nullptr) blocked->fetch_add(1, std::memory_order_relaxed);
  {
    // Short sleeps are not worth handing the processor to another schedulable.
    KVTx_base::scheduling::ConditionalPotentiallyBlockingRegion region(d >=
                                                                       KVTx_corex::Microseconds(5));
    const Duration max_sleep = KVTx_corex::Seconds(std::numeric_limits<int64_t>::max());
    while (d > KVTx_corex::ZeroDuration()) {
      const Duration to_sleep = d < max_sleep ? d : max_sleep;
      timespec sleep_time = KVTx_corex::ToTimespec(to_sleep);
      // Interrupted by a signal: sleep on for the time left.
      while (nanosleep(&sleep_time, &sleep_time) != 0 && errno == EINTR) {
      }
      d -= to_sleep;
    }
  }
  if (blocked != nullptr) blocked->fetch_sub(1, std::memory_order_relaxed);
}

}  // extern "C"
