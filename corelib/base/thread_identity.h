#pragma once

// The per-thread record of the synchronisation code. A thread gets one on its first blocking
// operation; mutexes and condition variables queue threads by linking these records, so
// blocking never allocates. Records are recycled through a free list at thread exit and never
// returned to the allocator, because a waker may still touch a record briefly after its
// thread stopped waiting.

#include "corelib/base/spinlock.h"

#include <atomic>
#include <cstdint>

namespace KVTx_base {
namespace scheduling {
class Schedulable;
}  // namespace scheduling
}  // namespace KVTx_base

namespace KVTx_corex {

struct SynchLocksHeld;
struct SynchWaitParams;

namespace base_internal {

struct ThreadIdentity;

// The part of a thread's identity that mutex and condition-variable queues link through.
// It sits at the start of a 256-aligned ThreadIdentity, so a pointer to it has its low
// kLowZeroBits bits clear and a mutex word can carry flags beside it.
struct PerThreadSynch {
  static constexpr int kLowZeroBits = 8;
  static constexpr int kAlignment = 1 << kLowZeroBits;

  enum State : int32_t {
    kAvailable = 0,  // not queued, or chosen to run
    kQueued = 1,     // on a mutex or condition-variable queue
  };

  ThreadIdentity* thread_identity() { return reinterpret_cast<ThreadIdentity*>(this); }

  // Link in a circular waiter queue; null when not queued on a mutex.
  PerThreadSynch* next;
  // In a mutex queue, the last of a run of waiters that all wait for the same thing, so a
  // scan can step over the run; null when there is none.
  PerThreadSynch* skip;
  // False while an unlocker uses this waiter as the end of a scan: `skip` must then stay null.
  bool may_skip;
  // Chosen to be woken by the current unlocker.
  bool wake;
  // Waits for a condition or a condition variable rather than for the lock itself, so its
  // wait does not count as lock contention.
  bool cond_waiter;
  // Valid at the queue head only: an unlocker may be scanning the queue without the queue
  // lock, so inserters must not reorder anything it has not seen yet.
  bool maybe_unlocking;
  // The thread uses mutexes from a fatal-signal handler; disables the recursion checks.
  bool suppress_fatal_errors;
  // Scheduling priority as last read.
  int priority;
  std::atomic<State> state;
  // The wait in progress; null when the thread is not waiting.
  SynchWaitParams* waitp;
  // Valid at the mutex queue head only: the reader count (in units of the mutex's reader
  // unit) while the mutex word holds the queue pointer instead.
  intptr_t readers;
  // Cycle-clock time after which `priority` is read again.
  int64_t next_priority_read_cycles;
  // Never set by the library itself; freed on reclaim when set.
  SynchLocksHeld* all_locks;
};

struct alignas(PerThreadSynch::kAlignment) ThreadIdentity {
  // Must stay first: queue code converts between the two with a cast.
  PerThreadSynch per_thread_synch;

  // The thread's slot in a cooperative scheduler; null for plain threads.
  KVTx_base::scheduling::Schedulable* schedulable;
  // Guards `schedulable` while a post hands the thread to the scheduler.
  SpinLock schedulable_lock;
  // Raised while the thread must not be rescheduled cooperatively. Only its own thread
  // touches it, so it needs no atomics.
  int scheduling_disable_depth;
  // Nesting of potentially-blocking regions.
  int blocking_region_depth;
  // Nesting of static-initialisation guards entered by the thread.
  int static_guard_depth;
  // Scheduler re-entry flags; see the scheduling hooks.
  uint32_t scheduling_state;
  // Set while an unlocker wakes waiters after releasing a mutex that still has waiters.
  bool is_waking;

  // Storage for the thread's waiter (a pthread mutex and condition plus two counters).
  static constexpr int kWaiterSize = 256;
  alignas(void*) unsigned char waiter_state[kWaiterSize];

  // Counter of blocked threads to raise while this thread waits, or null.
  std::atomic<int>* blocked_count_ptr;
  // Advanced once per tick by a ticker thread.
  std::atomic<int> ticker;
  // `ticker` when the current wait began; 0 when not waiting.
  std::atomic<int> wait_start;
  // The thread was reported idle during its current wait.
  std::atomic<bool> is_idle;

  // Link in the free list of reclaimed identities.
  ThreadIdentity* next;
};

static_assert(offsetof(ThreadIdentity, per_thread_synch) == 0);

// The calling thread's identity pointer. Constant-initialised and trivially destructible, so
// reading it from any translation unit is a plain thread-local load.
extern constinit thread_local ThreadIdentity* thread_identity_ptr;

// Installs `identity` for the calling thread. The first call of a thread (and the first after
// its identity was reclaimed) also arranges for reclaimer(identity) to run at thread exit.
void SetCurrentThreadIdentity(ThreadIdentity* identity, void (*reclaimer)(void*));

inline ThreadIdentity* CurrentThreadIdentityIfPresent() {
  return thread_identity_ptr;
}

void ClearCurrentThreadIdentity();

// Spin locks raise the holder's scheduling-disable depth (declared in spinlock.h). Reports
// whether the thread had an identity to raise.
inline bool RaiseSchedulingDisableDepth() {
  ThreadIdentity* identity = CurrentThreadIdentityIfPresent();
  if (identity == nullptr) return false;
  ++identity->scheduling_disable_depth;
  return true;
}

inline void LowerSchedulingDisableDepth() {
  ThreadIdentity* identity = CurrentThreadIdentityIfPresent();
  if (identity != nullptr) --identity->scheduling_disable_depth;
}

}  // namespace base_internal
}  // namespace KVTx_corex
