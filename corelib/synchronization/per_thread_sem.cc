/*
 * Tracks how long a thread has waited, in ticks of its identity, and keeps the pointer to its
 * blocked counter. Tick works on the identity it is given, the counter functions on that of the
 * calling thread.
 */
#include "corelib/synchronization/per_thread_sem.h"

#include "corelib/synchronization/create_thread_identity.h"
#include "corelib/synchronization/pthread_waiter.h"

namespace KVTx_corex {
namespace synchronization_internal {

void PerThreadSem::Tick(base_internal::ThreadIdentity* identity) {
  const int ticker = identity->ticker.fetch_add(1, std::memory_order_relaxed) + 1;
  const int wait_start = identity->wait_start.load(std::memory_order_relaxed);
  const bool is_idle = identity->is_idle.load(std::memory_order_relaxed);
  // A wait_start of 0 means no wait is being timed. With wait_start at 10, tick 70 does nothing
  // and tick 71 pokes, as does each later tick until is_idle is set.
  if (wait_start != 0 && ticker - wait_start > WaiterBase::kIdlePeriods && !is_idle) {
    // Wake the waiter without a post, so it can notice that it became idle.
    KVTx_CorexInternalPerThreadSemPoke(identity);
  }
}

void PerThreadSem::SetThreadBlockedCounter(std::atomic<int>* counter) {
  GetOrCreateCurrentThreadIdentity()->blocked_count_ptr = counter;
}

std::atomic<int>* PerThreadSem::GetThreadBlockedCounter() {
  return GetOrCreateCurrentThreadIdentity()->blocked_count_ptr;
}

}  // namespace synchronization_internal
}  // namespace KVTx_corex
