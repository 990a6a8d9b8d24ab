#pragma once

// The contract between the synchronisation code and a cooperative scheduler. A thread runs
// under such a scheduler when its identity carries a schedulable; then blocking, waking and
// yielding go through the downcalls below instead of the thread's own waiter. No thread of
// the kit has a schedulable, so these paths are present but never entered; they keep the
// decisions a scheduler relies on.

#include "corelib/synchronization/kernel_timeout.h"

#include <atomic>
#include <cstdint>

namespace KVTx_base {
namespace scheduling {

class Domain;
class Schedulable;

// Where a schedulable is managed: the domain that decides what runs.
class Slot {
 public:
  // The slot of a schedulable that no domain manages.
  static Slot* NullSlot();

  Domain* domain = nullptr;
};

// A scheduler's record of a runnable unit. A negative runnable count means blocked.
class Schedulable {
 public:
  // The two kinds the downcalls tell apart; a level whose domain names a schedulable of
  // kind kThreadKind ends an upward walk.
  static constexpr int kGroupKind = 1;
  static constexpr int kThreadKind = 2;

  int kind = kThreadKind;
  std::atomic<int32_t> runnable_count{0};
  Slot* managing_slot = Slot::NullSlot();
  Schedulable* parent = nullptr;  // the next schedulable up the hierarchy
};

// What a cooperative scheduler implements.
class Domain {
 public:
  virtual ~Domain() = default;
  // The calling thread enters scheduling code for `current`.
  virtual void BeginScheduling(Schedulable* current) = 0;
  // Which schedulable should run after `s` changed its runnable count; null for none.
  virtual Schedulable* SelectNext(Schedulable* s) = 0;
  // Blocks `current` until it is posted (true) or t passes (false).
  virtual bool Block(Schedulable* current,
                     KVTx_corex::synchronization_internal::KernelTimeout t) = 0;
  // Runs `next` in place of `current`; returns as Block does once `current` runs again.
  virtual bool Switch(Schedulable* current, Schedulable* next,
                      KVTx_corex::synchronization_internal::KernelTimeout t) = 0;
  // Makes `s` run.
  virtual void Wake(Schedulable* s) = 0;
  // The thread of `s` is about to block in the kernel, or runs again after that.
  virtual void ObservedBlocking(Schedulable* s) = 0;
  virtual void ObservedRunning(Schedulable* s) = 0;
};

class Downcalls {
 public:
  // Gives up the processor: with yield, stays runnable and only lets others run; without,
  // blocks until posted or until t passes. Returns whether the thread was woken rather than
  // timed out.
  static bool UserSchedule(bool yield, KVTx_corex::synchronization_internal::KernelTimeout t);
  // The schedulable to run after `s` yields (stays runnable) or stops.
  static Schedulable* ScheduleNext(Schedulable* s, bool yield);
  // Walks up from `s`, adding or removing count runnable units at each level; returns the
  // schedulable a domain named to run, or null.
  static Schedulable* HierarchicalPostAndSchedule(Schedulable* s, int count);
  static Schedulable* HierarchicalStopRunning(Schedulable* s, bool yield, int count);
  // Makes a blocked schedulable runnable.
  static void Post(Schedulable* s);
  static void DomainObservedBlocking(Schedulable* s);
  static void DomainObservedWakeup(Schedulable* s);
  static void DomainObservedTimeout(Schedulable* s);
  // Calls fn(arg) now, or, inside scheduling code, once scheduling is allowed again.
  static void RunWhenSchedulingAllowed(void (*fn)(void*), void* arg);
};

// Marks a region where the thread may block in the kernel, so that a cooperative scheduler
// can run something else meanwhile. Entered only when `condition` holds and the thread has a
// schedulable.
class ConditionalPotentiallyBlockingRegion {
 public:
  explicit ConditionalPotentiallyBlockingRegion(bool condition);
  ConditionalPotentiallyBlockingRegion(const ConditionalPotentiallyBlockingRegion&) = delete;
  ConditionalPotentiallyBlockingRegion&
  operator=(const ConditionalPotentiallyBlockingRegion&) = delete;
  ~ConditionalPotentiallyBlockingRegion();

  // The same, unscoped, for regions that begin and end in different calls.
  static bool Enter();
  static void Leave();

 private:
  bool entered_;
};

// Scheduling-state bits of a thread identity.
inline constexpr uint32_t kInSchedulingCode = 1;
inline constexpr uint32_t kRunningDeferredCalls = 2;
inline constexpr uint32_t kDeferredCallsQueued = 4;
inline constexpr uint32_t kRescheduleAfterDeferredCalls = 8;

}  // namespace scheduling
}  // namespace KVTx_base

// The scheduler's hooks with C linkage.
extern "C" {
// Raises the calling thread's rescheduling-disabled depth; 1 when it had an identity to
// raise, 0 otherwise.
int __orbano_disable_rescheduling();
// Undoes a call of the above that returned `disabled`.
void __orbano_enable_rescheduling(int disabled);
// Around the guarded initialisation of function-local statics.
void __orbano_cxa_guard_acquire_begin();
void __orbano_cxa_guard_acquire_end();
void __orbano_cxa_guard_release_end();
}

#include <string_view>

// Fibers are a cooperative scheduler's threads; without one there are no fiber names.
namespace thread {
// Does nothing.
void InternalSetCurrentFiberName(std::string_view name);
// Always empty.
std::string_view KVTx_InternalGetCurrentFiberName();
}  // namespace thread
