#include "corelib/scheduling/downcalls.h"

#include "corelib/base/errno_saver.h"
#include "corelib/base/low_level_alloc.h"
#include "corelib/base/low_level_scheduling.h"
#include "corelib/base/raw_logging.h"
#include "corelib/scheduling/per_thread.h"
#include "corelib/synchronization/create_thread_identity.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <utility>

namespace KVTx_base {
namespace scheduling {

using KVTx_corex::base_internal::CurrentThreadIdentityIfPresent;
using KVTx_corex::base_internal::SchedulingGuard;
using KVTx_corex::base_internal::ThreadIdentity;
using KVTx_corex::synchronization_internal::KernelTimeout;

namespace {

// The source name the fatal checks of this file report, as the rest of the system knows it.
constexpr char kSourceFile[] = "downcalls";

// A blocked schedulable's count drops this far below zero, so that wake-ups cannot bring it
// back to runnable without the matching DomainObservedWakeup.
constexpr int32_t kSynchronizeBlockCount = 2147483646;
constexpr int32_t kSynchronizeBlockMinCount = -1073741824;
constexpr int32_t kSynchronizeWakeCount = 2147483647;

constinit Slot null_slot;

// Deferred calls queued while in scheduling code, newest first. Each thread's list sits in a
// per-thread slot beside its identity's scheduling state; a thread only ever touches its own.
// Scheduling code may run inside the heap, so the list comes from the low-level allocator.
struct DeferredCall {
  void (*fn)(void*);
  void* arg;
  DeferredCall* next;
};

void FreeDeferredCalls(void* list) {
  for (auto* call = static_cast<DeferredCall*>(list); call != nullptr;) {
    DeferredCall* next = call->next;
    KVTx_corex::base_internal::LowLevelAlloc::Free(call);
    call = next;
  }
}

constinit std::atomic<int> deferred_calls_key{0};

// The calling thread's list head. Calls still queued when a thread exits never run.
DeferredCall*& DeferredCalls() {
  return *reinterpret_cast<DeferredCall**>(PerThread::Slot(&deferred_calls_key, FreeDeferredCalls));
}

void RunDeferredCalls(ThreadIdentity* identity) {
  identity->scheduling_state |= kRunningDeferredCalls;
  while ((identity->scheduling_state & kDeferredCallsQueued) != 0) {
    identity->scheduling_state &= ~kDeferredCallsQueued;
    DeferredCall* calls = std::exchange(DeferredCalls(), nullptr);
    while (calls != nullptr) {
      DeferredCall* next = calls->next;
      calls->fn(calls->arg);
      KVTx_corex::base_internal::LowLevelAlloc::Free(calls);
      calls = next;
    }
  }
  identity->scheduling_state &= ~kRunningDeferredCalls;
}

// Walks up the hierarchy from s, adding delta to each level's runnable count. A level whose
// count was and stays non-negative needs nothing more; otherwise its domain says what runs
// next, and a thread-kind answer ends the walk.
Schedulable* Walk(Schedulable* s, int32_t delta) {
  ThreadIdentity* identity = CurrentThreadIdentityIfPresent();
  const bool outermost =
      identity != nullptr && (identity->scheduling_state & kInSchedulingCode) == 0;
  if (outermost) identity->scheduling_state |= kInSchedulingCode;
  Schedulable* next = nullptr;
  for (Schedulable* level = s; level != nullptr; level = level->parent) {
    const int32_t before = level->runnable_count.fetch_add(delta, std::memory_order_acq_rel);
    if (before >= 0 && before + delta >= 0 && delta != 0) break;
    Domain* domain = level->managing_slot->domain;
    if (domain == nullptr) break;
    next = domain->SelectNext(level);
    if (next != nullptr && next->kind == Schedulable::kThreadKind) break;
  }
  if (outermost) {
    identity->scheduling_state &= ~kInSchedulingCode;
    if ((identity->scheduling_state & kDeferredCallsQueued) != 0) RunDeferredCalls(identity);
    if ((identity->scheduling_state & kRescheduleAfterDeferredCalls) != 0) {
      identity->scheduling_state &= ~kRescheduleAfterDeferredCalls;
      if (identity->schedulable != nullptr) Downcalls::UserSchedule(true, KernelTimeout::Never());
    }
  }
  return next;
}

void WakeNext(Schedulable* next) {
  if (next != nullptr && next->managing_slot->domain != nullptr) {
    next->managing_slot->domain->Wake(next);
  }
}

}  // namespace

Slot* Slot::NullSlot() {
  return &null_slot;
}

bool Downcalls::UserSchedule(bool yield, KernelTimeout t) {
  SchedulingGuard::ScopedDisable disable_rescheduling;
  ThreadIdentity* identity =
      KVTx_corex::synchronization_internal::GetOrCreateCurrentThreadIdentity();
  Schedulable* prev = identity->schedulable;
  KVTX_RAW_CHECK_AT(kSourceFile, 518, prev->managing_slot != Slot::NullSlot(),
                    "Attempt to reschedule without a slot (inside PBR?).");
  Domain* domain = prev->managing_slot->domain;
  domain->BeginScheduling(prev);
  Schedulable* next = ScheduleNext(prev, yield);
  if (next == nullptr) return domain->Block(prev, t);
  if (next == prev) return true;
  return domain->Switch(prev, next, t);
}

Schedulable* Downcalls::ScheduleNext(Schedulable* s, bool yield) {
  return HierarchicalStopRunning(s, yield, 1);
}

Schedulable* Downcalls::HierarchicalPostAndSchedule(Schedulable* s, int count) {
  return Walk(s, count);
}

Schedulable* Downcalls::HierarchicalStopRunning(Schedulable* s, bool yield, int count) {
  // A yielding schedulable stays runnable: its count does not change.
  return Walk(s, yield ? 0 : -count);
}

void Downcalls::Post(Schedulable* s) {
  SchedulingGuard::ScopedDisable disable_rescheduling;
  WakeNext(HierarchicalPostAndSchedule(s, 1));
}

void Downcalls::DomainObservedBlocking(Schedulable* s) {
  SchedulingGuard::ScopedDisable disable_rescheduling;
  WakeNext(HierarchicalStopRunning(s, false, kSynchronizeBlockCount));
}

void Downcalls::DomainObservedWakeup(Schedulable* woken) {
  SchedulingGuard::ScopedDisable disable_rescheduling;
  KVTX_RAW_CHECK_AT(kSourceFile, 619,
                    woken->runnable_count.load(std::memory_order_relaxed) <
                        kSynchronizeBlockMinCount,
                    "unmatched DomainObservedWakeup()");
  WakeNext(HierarchicalPostAndSchedule(woken, kSynchronizeWakeCount));
}

void Downcalls::DomainObservedTimeout(Schedulable* s) {
  SchedulingGuard::ScopedDisable disable_rescheduling;
  WakeNext(HierarchicalPostAndSchedule(s, 1));
}

void Downcalls::RunWhenSchedulingAllowed(void (*fn)(void*), void* arg) {
  ThreadIdentity* identity = CurrentThreadIdentityIfPresent();
  if (identity == nullptr) {
    fn(arg);
    return;
  }
  if ((identity->scheduling_state & kInSchedulingCode) == 0) {
    SchedulingGuard::ScopedDisable disable_rescheduling;
    fn(arg);
    return;
  }
  identity->scheduling_state |= kDeferredCallsQueued;
  DeferredCall*& calls = DeferredCalls();
  void* memory = KVTx_corex::base_internal::LowLevelAlloc::Alloc(sizeof(DeferredCall));
  calls = new (memory) DeferredCall{fn, arg, calls};
}

bool ConditionalPotentiallyBlockingRegion::Enter() {
  ThreadIdentity* identity = CurrentThreadIdentityIfPresent();
  if (identity == nullptr || identity->schedulable == nullptr) return false;
  if (identity->blocking_region_depth++ == 0) {
    if (identity->scheduling_disable_depth < 1) {
      Downcalls::DomainObservedBlocking(identity->schedulable);
    } else {
      // The thread must not be switched out: keep it marked instead of telling the domain.
      ++identity->scheduling_disable_depth;
    }
  }
  return true;
}

void ConditionalPotentiallyBlockingRegion::Leave() {
  ThreadIdentity* identity = CurrentThreadIdentityIfPresent();
  if (identity == nullptr || identity->schedulable == nullptr) return;
  if (--identity->blocking_region_depth == 0) {
    if (identity->scheduling_disable_depth < 2) {
      KVTx_corex::base_internal::ErrnoSaver errno_saver;
      Downcalls::DomainObservedWakeup(identity->schedulable);
    } else {
      --identity->scheduling_disable_depth;
    }
  }
}

ConditionalPotentiallyBlockingRegion::ConditionalPotentiallyBlockingRegion(bool condition)
    : entered_(condition && Enter()) {}

ConditionalPotentiallyBlockingRegion::~ConditionalPotentiallyBlockingRegion() {
  if (entered_) Leave();
}

}  // namespace scheduling
}  // namespace KVTx_base

extern "C" {

int __orbano_disable_rescheduling() {
  return KVTx_corex::base_internal::SchedulingGuard::DisableRescheduling() ? 1 : 0;
}

void __orbano_enable_rescheduling(int disabled) {
  KVTx_corex::base_internal::SchedulingGuard::EnableRescheduling(disabled == 1);
}

void __orbano_cxa_guard_acquire_begin() {
  KVTx_corex::base_internal::ThreadIdentity* identity =
      KVTx_corex::base_internal::CurrentThreadIdentityIfPresent();
  if (identity == nullptr) return;
  ++identity->static_guard_depth;
  KVTx_base::scheduling::ConditionalPotentiallyBlockingRegion::Enter();
}

void __orbano_cxa_guard_acquire_end() {
  KVTx_base::scheduling::ConditionalPotentiallyBlockingRegion::Leave();
}

void __orbano_cxa_guard_release_end() {
  KVTx_corex::base_internal::ThreadIdentity* identity =
      KVTx_corex::base_internal::CurrentThreadIdentityIfPresent();
  if (identity != nullptr) --identity->static_guard_depth;
}

}  // extern "C"

namespace thread {

void InternalSetCurrentFiberName(std::string_view) {}

std::string_view KVTx_InternalGetCurrentFiberName() {
  return std::string_view();
}

}  // namespace thread
