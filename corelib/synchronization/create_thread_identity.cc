/*
 * Supplies the identity record that a thread needs before it can block. CreateThreadIdentity takes
 * a record from the free list or allocates an aligned one, resets it, and installs it with
 * ReclaimThreadIdentity as its clean-up. That function pushes the record back at thread exit, so
 * records circulate through a list linked by their next fields and guarded by freelist_lock.
 */
#include "corelib/synchronization/create_thread_identity.h"

#include "corelib/base/low_level_alloc.h"
#include "corelib/base/spinlock.h"
#include "corelib/synchronization/per_thread_sem.h"

#include <cstdint>
#include <new>

namespace KVTx_corex {
namespace synchronization_internal {
namespace {

using base_internal::PerThreadSynch;
using base_internal::ThreadIdentity;

constinit base_internal::SpinLock freelist_lock(base_internal::kScheduleKernelOnly);
constinit ThreadIdentity* thread_identity_freelist GUARDED_BY(freelist_lock) = nullptr;

// Clears every field that describes the record's previous use.
void ResetThreadIdentityBetweenReuse(ThreadIdentity* identity) {
  // The semaphore is not touched here: it is set up once in OneTimeInitThreadIdentity and carries
  // over from one owner to the next.
  PerThreadSynch* pts = &identity->per_thread_synch;
  pts->next = nullptr;
  pts->skip = nullptr;
  pts->may_skip = false;
  pts->wake = false;
  pts->cond_waiter = false;
  pts->maybe_unlocking = false;
  pts->suppress_fatal_errors = false;
  pts->priority = 0;
  pts->state.store(PerThreadSynch::kAvailable, std::memory_order_relaxed);
  pts->waitp = nullptr;
  pts->readers = 0;
  pts->next_priority_read_cycles = 0;
  pts->all_locks = nullptr;

  identity->schedulable = nullptr;
  new (&identity->schedulable_lock) base_internal::SpinLock(base_internal::kScheduleKernelOnly);
  identity->scheduling_disable_depth = 0;
  identity->blocking_region_depth = 0;
  identity->static_guard_depth = 0;
  identity->scheduling_state = 0;
  identity->is_waking = false;
  identity->blocked_count_ptr = nullptr;
  identity->ticker.store(0, std::memory_order_relaxed);
  identity->wait_start.store(0, std::memory_order_relaxed);
  identity->is_idle.store(false, std::memory_order_relaxed);
  identity->next = nullptr;
}

ThreadIdentity* NewThreadIdentity() {
  ThreadIdentity* identity = nullptr;
  {
    base_internal::SpinLockHolder l(&freelist_lock);
    // The link must be read under the lock, while the record is still on the list; after the pop
    // this thread alone owns it.
    if (thread_identity_freelist != nullptr) {
      identity = thread_identity_freelist;
      thread_identity_freelist = thread_identity_freelist->next;
    }
  }
  if (identity == nullptr) {
    // The mutex word keeps flags in the low bits of a waiter's address, so records must be
    // aligned beyond what the allocator promises.
    void* allocation =
        base_internal::LowLevelAlloc::Alloc(sizeof(*identity) + PerThreadSynch::kAlignment - 1);
    // Rounds up to the next multiple of kAlignment. If that were 256, 0x1010 would become 0x1100;
    // the shift is at most 255 bytes, which the extra kAlignment - 1 bytes cover. The mask works
    // only for a power of two.
    const uintptr_t aligned =
        (reinterpret_cast<uintptr_t>(allocation) + PerThreadSynch::kAlignment - 1) &
        ~static_cast<uintptr_t>(PerThreadSynch::kAlignment - 1);
    identity = new (reinterpret_cast<void*>(aligned)) ThreadIdentity();
    OneTimeInitThreadIdentity(identity);
  }
  // New and recycled records both pass through here, outside the lock.
  ResetThreadIdentityBetweenReuse(identity);
  return identity;
}

}  // namespace

void OneTimeInitThreadIdentity(ThreadIdentity* identity) {
  PerThreadSem::Init(identity);
  identity->ticker.store(0, std::memory_order_relaxed);
  identity->wait_start.store(0, std::memory_order_relaxed);
  identity->is_idle.store(false, std::memory_order_relaxed);
  new (&identity->schedulable_lock) base_internal::SpinLock(base_internal::kScheduleKernelOnly);
}

void ReclaimThreadIdentity(void* v) {
  ThreadIdentity* identity = static_cast<ThreadIdentity*>(v);
  // Must be freed now, because the reset on reuse merely overwrites the pointer.
  if (identity->per_thread_synch.all_locks != nullptr) {
    base_internal::LowLevelAlloc::Free(identity->per_thread_synch.all_locks);
  }
  // Thread-exit code that runs after this and blocks makes itself a fresh identity.
  base_internal::ClearCurrentThreadIdentity();
  // Publishing the record comes last: once the lock is released, another thread may take it and
  // reset it.
  base_internal::SpinLockHolder l(&freelist_lock);
  identity->next = thread_identity_freelist;
  thread_identity_freelist = identity;
}

ThreadIdentity* CreateThreadIdentity() {
  ThreadIdentity* identity = NewThreadIdentity();
  base_internal::SetCurrentThreadIdentity(identity, ReclaimThreadIdentity);
  return identity;
}

}  // namespace synchronization_internal
}  // namespace KVTx_corex
