// The mutex, its waiter queue and the condition variable that waits on it. The file stays whole
// because they are one design: a condition-variable wait is queued by the mutex's own unlock path
// in the same step that releases the mutex, a signal moves the waiter onto the mutex queue, and
// both sides share the queue helpers, the spin and back-off, and the tracing hooks, which stay
// inlined on those slow paths.

#include "corelib/synchronization/mutex.h"

#include "corelib/base/atomic_hook.h"
#include "corelib/base/call_once.h"
#include "corelib/base/cycleclock.h"
#include "corelib/base/low_level_scheduling.h"
#include "corelib/base/raw_logging.h"
#include "corelib/base/sysinfo.h"
#include "corelib/scheduling/downcalls.h"
#include "corelib/synchronization/create_thread_identity.h"
#include "corelib/synchronization/per_thread_sem.h"
#include "corelib/synchronization/synch_event.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace KVTx_corex {

using base_internal::CycleClock;
using base_internal::PerThreadSynch;
using base_internal::SchedulingGuard;
using base_internal::ThreadIdentity;
using synchronization_internal::GetOrCreateCurrentThreadIdentity;
using synchronization_internal::KernelTimeout;
using synchronization_internal::PerThreadSem;

using synchronization_internal::kMuDesignatedWaker;
using synchronization_internal::kMuEventLogging;
using synchronization_internal::kMuHigh;
using synchronization_internal::kMuLow;
using synchronization_internal::kMuQueueSpin;
using synchronization_internal::kMuReader;
using synchronization_internal::kMuReaderUnit;
using synchronization_internal::kMuWait;
using synchronization_internal::kMuWriter;
using synchronization_internal::kMuWrWait;

// One wait in progress, on the waiting thread's stack.
struct SynchWaitParams {
  SynchWaitParams(Mutex::MuHow how_arg, const Condition* cond_arg, KernelTimeout timeout_arg,
                  Mutex* cvmu_arg, PerThreadSynch* thread_arg, std::atomic<intptr_t>* cv_word_arg)
      : how(how_arg), cond(cond_arg), timeout(timeout_arg), cvmu(cvmu_arg), thread(thread_arg),
        cv_word(cv_word_arg), contention_start_cycles(CycleClock::Now()),
        should_submit_contention_data(false) {}

  const Mutex::MuHowS* how;  // kExclusive or kShared
  // The condition to wait for, or null; cleared when the timeout expired, after which the
  // caller reacquires without it.
  const Condition* cond;
  // Set to never once it expired or after a transfer from a condition variable.
  KernelTimeout timeout;
  Mutex* const cvmu;  // for a condition-variable wait: the mutex to reacquire
  PerThreadSynch* const thread;
  // For a condition-variable wait still to be queued: the variable's word; cleared once
  // queued.
  std::atomic<intptr_t>* cv_word;
  int64_t contention_start_cycles;  // reset by the unlocker when it wakes the thread
  bool should_submit_contention_data;
};

// Masks for one lock kind: which word bits block the fast path, what acquisition sets, which
// bits block acquisition from the slow loop, and which keep a reader from joining a count
// kept in the queue head.
struct Mutex::MuHowS {
  intptr_t fast_need_zero;
  intptr_t fast_or;
  intptr_t fast_add;
  intptr_t slow_need_zero;
  intptr_t slow_inc_need_zero;
};

constinit const Mutex::MuHowS Mutex::kExclusiveS = {
    kMuWriter | kMuReader | kMuEventLogging,  // fast_need_zero
    kMuWriter,                                // fast_or
    0,                                        // fast_add
    kMuWriter | kMuReader,                    // slow_need_zero
    ~static_cast<intptr_t>(0),                // slow_inc_need_zero: writers never join readers
};

constinit const Mutex::MuHowS Mutex::kSharedS = {
    kMuWriter | kMuWait | kMuEventLogging,  // fast_need_zero
    kMuReader,                              // fast_or
    kMuReaderUnit,                          // fast_add
    kMuWriter | kMuWait,                    // slow_need_zero
    kMuQueueSpin | kMuWriter | kMuWrWait,   // slow_inc_need_zero
};

namespace {

const Mutex::MuHowS* const kExclusive = &Mutex::kExclusiveS;
const Mutex::MuHowS* const kShared = &Mutex::kSharedS;

// Slow-path flags.
constexpr int kMuFlagHasBlocked =
    0x01;  // may clear kMuDesignatedWaker and go to the front of the queue
constexpr int kMuFlagIsCondition = 0x02;  // waits on a condition or condition variable
constexpr int kMuFlagIsTransfer = 0x04;   // moved from a condition variable: keep its priority

// Condition-variable word bits.
constexpr intptr_t kCvQueueSpin = 0x0001;     // spin lock guarding the waiter ring
constexpr intptr_t kCvEventLogging = 0x0002;  // debug logging on
constexpr intptr_t kCvLow = 0x0003;

// Ends the private list of threads to wake; never a valid pointer.
PerThreadSynch* const kPerThreadSynchNull = reinterpret_cast<PerThreadSynch*>(1);

constexpr int kAggressive = 0;  // unlock paths: nobody progresses until they finish
constexpr int kGentle = 1;      // lock paths

constinit base_internal::AtomicHook<void (*)(int64_t wait_cycles)> submit_profile_data;
constinit base_internal::AtomicHook<void (*)(const void* mu, int64_t wait_cycles)>
    mutex_lock_profiler;
constinit base_internal::AtomicHook<void (*)(const void* mu, int64_t total_wait_cycles,
                                             int64_t first_wait_cycles, int64_t contended_waiters)>
    mutex_unlock_profiler;
constinit base_internal::AtomicHook<void (*)(const char* msg, const void* obj, int64_t wait_cycles)>
    mutex_tracer;
constinit base_internal::AtomicHook<void (*)(const char* msg, const void* cv)> cond_var_tracer;

// Tuning that depends on the machine, set once.
struct MutexGlobals {
  once_flag once;
  // Exclusive lockers spin this often before the slow path; set by the first LockSlow.
  std::atomic<int> spinloop_iterations{0};
  int32_t mutex_sleep_spins[2] = {};  // per MutexDelay mode
  Duration mutex_sleep_time;
};

constinit MutexGlobals globals;

const MutexGlobals& GetMutexGlobals() {
  base_internal::LowLevelCallOnce(&globals.once, [] {
    if (base_internal::NumCPUs() > 1) {
      globals.mutex_sleep_spins[kAggressive] = 5000;
      globals.mutex_sleep_spins[kGentle] = 250;
      globals.mutex_sleep_time = Microseconds(10);
    } else {
      // Spinning cannot help on one CPU: the holder cannot run meanwhile. Sleep for a few
      // yields' worth instead.
      globals.mutex_sleep_spins[kAggressive] = 0;
      globals.mutex_sleep_spins[kGentle] = 0;
      const Time start = Now();
      KVTx_CorexInternalMutexYield();
      const Duration yield_time = Now() - start;
      globals.mutex_sleep_time = std::clamp(yield_time * 5, Microseconds(10), Milliseconds(1));
    }
  });
  return globals;
}

// The all-ones mask, or the mask that clears `bit` when `flag` is set.
constexpr intptr_t ClearDesignatedWakerMask(int flag) {
  return flag != 0 ? ~kMuDesignatedWaker : ~static_cast<intptr_t>(0);
}
constexpr intptr_t IgnoreWaitingWritersMask(int flag) {
  return flag != 0 ? ~kMuWrWait : ~static_cast<intptr_t>(0);
}

bool ExactlyOneReader(intptr_t v) {
  return (v & kMuHigh) == kMuReaderUnit;
}

PerThreadSynch* GetPerThreadSynch(intptr_t v) {
  return reinterpret_cast<PerThreadSynch*>(v & kMuHigh);
}

PerThreadSynch* Synch_GetPerThread() {
  return &GetOrCreateCurrentThreadIdentity()->per_thread_synch;
}

// Copies the mutex's debug name (empty when it has none) for a failure message.
void DebugName(const void* mu, char* buf, int size) {
  SynchEvent* e = GetSynchEvent(mu);
  CopySynchEventName(e, buf, size);
  UnrefSynchEvent(e);
}

// A fast test sends only suspicious words to the full checks.
void CheckForMutexCorruption(intptr_t v, const char* label) {
  const uintptr_t w = static_cast<uintptr_t>(v) << 3 ^ static_cast<uintptr_t>(kMuWrWait);
  static_assert(kMuReader << 3 == kMuWriter, "must match");
  static_assert(kMuWait << 3 == kMuWrWait, "must match");
  if (KVTX_PREDICT_TRUE(
          (w & static_cast<uintptr_t>(v) & static_cast<uintptr_t>(kMuWriter | kMuWrWait)) == 0)) {
    return;
  }
  if ((v & (kMuWriter | kMuReader)) == (kMuWriter | kMuReader)) {
    KVTX_RAW_LOG(FATAL, "Check %s failed: %s: Mutex corrupt: both reader and writer lock held: %p",
                 "(v & (kMuWriter | kMuReader)) != (kMuWriter | kMuReader)", label,
                 reinterpret_cast<void*>(v));
  }
  if ((v & (kMuWait | kMuWrWait)) == kMuWrWait) {
    KVTX_RAW_LOG(FATAL, "Check %s failed: %s: Mutex corrupt: waiting writer with no waiters: %p",
                 "(v & (kMuWait | kMuWrWait)) != kMuWrWait", label, reinterpret_cast<void*>(v));
  }
}

// Waiters that want the same thing: a scan can decide for all of them at once.
bool MuEquivalentWaiter(PerThreadSynch* x, PerThreadSynch* y) {
  return x->waitp->how == y->waitp->how && x->priority == y->priority &&
         Condition::GuaranteedEqual(x->waitp->cond, y->waitp->cond);
}

// The end of x's skip chain, shortening the chain on the way.
PerThreadSynch* Skip(PerThreadSynch* x) {
  PerThreadSynch* x0 = nullptr;
  PerThreadSynch* x1 = x;
  PerThreadSynch* x2 = x->skip;
  if (x2 != nullptr) {
    while ((x0 = x1, x1 = x2, x2 = x2->skip) != nullptr) x0->skip = x2;
    x->skip = x1;
  }
  return x1;
}

// Keeps ancestor's skip from pointing at a waiter about to be removed.
void FixSkip(PerThreadSynch* ancestor, PerThreadSynch* to_be_removed) {
  if (ancestor->skip == to_be_removed) {
    if (to_be_removed->skip != nullptr) {
      ancestor->skip = to_be_removed->skip;
    } else if (ancestor->next != to_be_removed) {
      ancestor->skip = ancestor->next;
    } else {
      ancestor->skip = nullptr;
    }
  }
}

void CondVarEnqueue(SynchWaitParams* waitp);

// Queues waitp's thread on the mutex queue whose last waiter is head (or on the condition
// variable in waitp->cv_word). Returns the new last waiter.
PerThreadSynch* Enqueue(PerThreadSynch* head, SynchWaitParams* waitp, intptr_t mu, int flags) {
  if (waitp->cv_word != nullptr) {
    CondVarEnqueue(waitp);
    return head;
  }
  PerThreadSynch* s = waitp->thread;
  KVTX_RAW_CHECK(s->waitp == nullptr || s->waitp == waitp || s->suppress_fatal_errors,
                 "detected illegal recursion into Mutex code");
  s->waitp = waitp;
  s->skip = nullptr;
  s->may_skip = true;
  s->wake = false;
  s->cond_waiter = (flags & kMuFlagIsCondition) != 0;
  if ((flags & kMuFlagIsTransfer) == 0) {
    // Priorities change rarely; read them at most once a second per thread.
    const int64_t now_cycles = CycleClock::Now();
    if (s->next_priority_read_cycles < now_cycles) {
      int policy;
      sched_param param;
      const int err = pthread_getschedparam(pthread_self(), &policy, &param);
      if (err != 0) {
        KVTX_RAW_LOG(ERROR, "pthread_getschedparam failed: %d", err);
      } else {
        s->priority = param.sched_priority;
        s->next_priority_read_cycles = now_cycles + static_cast<int64_t>(CycleClock::Frequency());
      }
    }
  }
  if (head == nullptr) {
    s->next = s;
    s->readers = mu;  // the reader count moves from the word into the queue head
    s->maybe_unlocking = false;
    head = s;
  } else {
    PerThreadSynch* enqueue_after = nullptr;
    if (s->priority > head->priority) {
      // Ahead of the first waiter of lower priority.
      if (!head->maybe_unlocking) {
        PerThreadSynch* advance_to = head;
        do {
          enqueue_after = advance_to;
          advance_to = Skip(enqueue_after->next);
        } while (s->priority <= advance_to->priority);
      } else if (waitp->how == kExclusive && waitp->cond == nullptr) {
        // An unlocker may be scanning; only right behind the head is safe.
        enqueue_after = head;
      }
    }
    if (enqueue_after != nullptr) {
      s->next = enqueue_after->next;
      enqueue_after->next = s;
      KVTX_RAW_CHECK(enqueue_after->skip == nullptr || MuEquivalentWaiter(enqueue_after, s),
                     "Mutex Enqueue failure");
      if (enqueue_after != head && enqueue_after->may_skip &&
          MuEquivalentWaiter(enqueue_after, enqueue_after->next)) {
        enqueue_after->skip = enqueue_after->next;
      }
      if (MuEquivalentWaiter(s, s->next)) s->skip = s->next;
    } else if ((flags & kMuFlagHasBlocked) != 0 && s->priority >= head->next->priority &&
               (!head->maybe_unlocking ||
                (waitp->how == kExclusive && Condition::GuaranteedEqual(waitp->cond, nullptr)))) {
      // A waiter that was woken and lost the race goes back to the front.
      s->next = head->next;
      head->next = s;
      if (MuEquivalentWaiter(s, s->next)) s->skip = s->next;
    } else {
      // At the end: s becomes the last waiter and takes over the head's fields.
      s->next = head->next;
      head->next = s;
      s->readers = head->readers;
      s->maybe_unlocking = head->maybe_unlocking;
      if (head->may_skip && MuEquivalentWaiter(head, s)) head->skip = s;
      head = s;
    }
  }
  s->state.store(PerThreadSynch::kQueued, std::memory_order_relaxed);
  return head;
}

// Removes pw's successor from the queue whose last waiter is head; returns the new last.
PerThreadSynch* Dequeue(PerThreadSynch* head, PerThreadSynch* pw) {
  PerThreadSynch* w = pw->next;
  pw->next = w->next;
  if (head == w) {
    head = (pw == w) ? nullptr : pw;
  } else if (pw != head && MuEquivalentWaiter(pw, pw->next)) {
    if (pw->next->skip != nullptr) {
      pw->skip = pw->next->skip;
    } else {
      pw->skip = pw->next;
    }
  }
  return head;
}

// Moves the waiters marked to wake, from pw's successor on, to the wake list, stopping after
// the first writer. Returns the new last waiter.
PerThreadSynch* DequeueAllWakeable(PerThreadSynch* head, PerThreadSynch* pw,
                                   PerThreadSynch** wake_tail) {
  PerThreadSynch* orig_h = head;
  PerThreadSynch* w = pw->next;
  bool skipped = false;
  do {
    if (w->wake) {
      KVTX_RAW_CHECK(pw->skip == nullptr, "bad skip in DequeueAllWakeable");
      head = Dequeue(head, pw);
      w->next = *wake_tail;
      *wake_tail = w;
      wake_tail = &w->next;
      if (w->waitp->how == kExclusive) break;
    } else {
      pw = Skip(w);
      skipped = true;
    }
    w = pw->next;
  } while (orig_h == head && (pw != head || !skipped));
  return head;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Condition

const Condition Condition::kTrue(&Condition::AlwaysTrue, nullptr);

Condition::Condition(bool (*func)(void*), void* arg) : eval_(&CallVoidPtrFunction), arg_(arg) {
  StoreCallback(func);
}

Condition::Condition(const bool* cond)
    : eval_(&CallVoidPtrFunction), arg_(const_cast<bool*>(cond)) {
  StoreCallback(&Dereference);
}

bool Condition::Eval() const {
  return (*eval_)(this);
}

bool Condition::GuaranteedEqual(const Condition* a, const Condition* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->eval_ == b->eval_ && a->arg_ == b->arg_ &&
         std::memcmp(a->callback_, b->callback_, kCallbackSize) == 0;
}

// ---------------------------------------------------------------------------------------
// Hooks and settings

void RegisterMutexProfiler(void (*fn)(int64_t wait_cycles)) {
  submit_profile_data.Store(fn);
}
void RegisterMutexLockProfiler(void (*fn)(const void* mu, int64_t wait_cycles)) {
  mutex_lock_profiler.Store(fn);
}
void RegisterMutexUnlockProfiler(void (*fn)(const void* mu, int64_t total_wait_cycles,
                                            int64_t first_wait_cycles, int64_t contended_waiters)) {
  mutex_unlock_profiler.Store(fn);
}
void RegisterMutexTracer(void (*fn)(const char* msg, const void* obj, int64_t wait_cycles)) {
  mutex_tracer.Store(fn);
}
void RegisterCondVarTracer(void (*fn)(const char* msg, const void* cv)) {
  cond_var_tracer.Store(fn);
}

void SetMutexDeadlockDetectionMode(OnDeadlockCycle) {}

namespace synchronization_internal {

int MutexDelay(int32_t c, int mode) {
  const MutexGlobals& g = GetMutexGlobals();
  const int32_t limit = g.mutex_sleep_spins[mode];
  if (c < limit) return c + 1;  // spin
  // Waiting here must not pin a cooperative scheduler's thread.
  SchedulingGuard::ScopedEnable enable_rescheduling;
  if (c == limit) {
    KVTx_CorexInternalMutexYield();
    return c + 1;
  }
  KVTx_CorexInternalSleepFor(g.mutex_sleep_time);
  return 0;
}

}  // namespace synchronization_internal

// ---------------------------------------------------------------------------------------
// Mutex

void Mutex::InternalAttemptToUseMutexInFatalSignalHandler() {
  ThreadIdentity* identity = base_internal::CurrentThreadIdentityIfPresent();
  if (identity != nullptr) identity->per_thread_synch.suppress_fatal_errors = true;
}

void Mutex::EnableDebugLog(const char* name) {
  SynchEvent* e = EnsureSynchEvent(&mu_, name, kMuEventLogging, kMuQueueSpin);
  SetSynchEventLog(e);
  UnrefSynchEvent(e);
}

void Mutex::EnableInvariantDebugging(void (*invariant)(void*), void* arg) {
  if (SynchInvariantChecksEnabled() && invariant != nullptr) {
    SynchEvent* e = EnsureSynchEvent(&mu_, nullptr, kMuEventLogging, kMuQueueSpin);
    SetSynchEventInvariant(e, invariant, arg);
    UnrefSynchEvent(e);
  }
}

void Mutex::IncrementSynchSem(Mutex*, PerThreadSynch* w) {
  PerThreadSem::Post(w->thread_identity());
}

bool Mutex::DecrementSynchSem(Mutex*, PerThreadSynch*, KernelTimeout t) {
  return PerThreadSem::Wait(t);
}

bool Mutex::TryAcquireWithSpinning() {
  int c = globals.spinloop_iterations.load(std::memory_order_relaxed);
  do {
    intptr_t v = mu_.load(std::memory_order_relaxed);
    if ((v & (kMuReader | kMuEventLogging)) != 0) {
      return false;  // readers may hold it for long, and a logged mutex takes the slow path
    }
    if ((v & kMuWriter) == 0 &&
        mu_.compare_exchange_strong(v, kMuWriter | v, std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
      return true;
    }
  } while (--c > 0);
  return false;
}

bool Mutex::try_lock() {
  intptr_t v = mu_.load(std::memory_order_relaxed);
  if ((v & (kMuWriter | kMuReader | kMuEventLogging)) == 0) {
    return mu_.compare_exchange_strong(v, kMuWriter | v, std::memory_order_acquire,
                                       std::memory_order_relaxed);
  }
  if ((v & kMuEventLogging) != 0) return TryLockSlow();
  return false;
}

bool Mutex::TryLockSlow() {
  intptr_t v = mu_.load(std::memory_order_relaxed);
  if ((v & kExclusive->slow_need_zero) == 0 &&
      mu_.compare_exchange_strong(v, (kExclusive->fast_or | v) + kExclusive->fast_add,
                                  std::memory_order_acquire, std::memory_order_relaxed)) {
    PostSynchEvent(this, kSynchEvTryLockSuccess);
    return true;
  }
  PostSynchEvent(this, kSynchEvTryLockFailed);
  return false;
}

bool Mutex::try_lock_shared() {
  intptr_t v = mu_.load(std::memory_order_relaxed);
  // A bounded number of attempts: readers that keep changing the count must not starve a
  // caller that asked not to wait.
  int loop_limit = 5;
  while ((v & (kMuWriter | kMuWait | kMuEventLogging)) == 0 && loop_limit != 0) {
    if (mu_.compare_exchange_strong(v, (kMuReader | v) + kMuReaderUnit, std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
      return true;
    }
    --loop_limit;
  }
  if ((v & kMuEventLogging) != 0) return ReaderTryLockSlow();
  return false;
}

bool Mutex::ReaderTryLockSlow() {
  intptr_t v = mu_.load(std::memory_order_relaxed);
  int loop_limit = 5;
  while ((v & (kMuWriter | kMuWait)) == 0 && loop_limit != 0) {
    if (mu_.compare_exchange_strong(v, (kMuReader | v) + kMuReaderUnit, std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
      PostSynchEvent(this, kSynchEvReaderTryLockSuccess);
      return true;
    }
    --loop_limit;
  }
  PostSynchEvent(this, kSynchEvReaderTryLockFailed);
  return false;
}

void Mutex::AssertHeld() const {
  if ((mu_.load(std::memory_order_relaxed) & kMuWriter) == 0) {
    char name[64];
    DebugName(this, name, sizeof(name));
    KVTX_RAW_LOG(FATAL, "thread should hold write lock on Mutex %p %s",
                 static_cast<const void*>(this), name);
  }
}

void Mutex::AssertReaderHeld() const {
  if ((mu_.load(std::memory_order_relaxed) & (kMuReader | kMuWriter)) == 0) {
    char name[64];
    DebugName(this, name, sizeof(name));
    KVTX_RAW_LOG(FATAL, "thread should hold at least a read lock on Mutex %p %s",
                 static_cast<const void*>(this), name);
  }
}

void Mutex::LockWhen(const Condition& cond) NO_THREAD_SAFETY_ANALYSIS {
  LockWhenCommon(cond, KernelTimeout::Never(), true);
}
void Mutex::ReaderLockWhen(const Condition& cond) NO_THREAD_SAFETY_ANALYSIS {
  LockWhenCommon(cond, KernelTimeout::Never(), false);
}
bool Mutex::LockWhenWithTimeout(const Condition& cond, Duration timeout) NO_THREAD_SAFETY_ANALYSIS {
  return LockWhenCommon(cond, KernelTimeout(timeout), true);
}
bool Mutex::ReaderLockWhenWithTimeout(const Condition& cond,
                                      Duration timeout) NO_THREAD_SAFETY_ANALYSIS {
  return LockWhenCommon(cond, KernelTimeout(timeout), false);
}
bool Mutex::LockWhenWithDeadline(const Condition& cond, Time deadline) NO_THREAD_SAFETY_ANALYSIS {
  return LockWhenCommon(cond, KernelTimeout(deadline), true);
}
bool Mutex::ReaderLockWhenWithDeadline(const Condition& cond,
                                       Time deadline) NO_THREAD_SAFETY_ANALYSIS {
  return LockWhenCommon(cond, KernelTimeout(deadline), false);
}

bool Mutex::LockWhenCommon(const Condition& cond, KernelTimeout t, bool write) {
  return LockSlowWithDeadline(write ? kExclusive : kShared, &cond, t, 0);
}

bool Mutex::AwaitCommon(const Condition& cond, KernelTimeout t) {
  if (cond.Eval()) return true;
  MuHow how = (mu_.load(std::memory_order_relaxed) & kMuWriter) != 0 ? kExclusive : kShared;
  SynchWaitParams waitp(how, &cond, t, nullptr, Synch_GetPerThread(), nullptr);
  // Releasing and queueing happen in one step, so no wake-up can be lost in between.
  UnlockSlow(&waitp);
  Block(waitp.thread);
  LockSlowLoop(&waitp, kMuFlagHasBlocked | kMuFlagIsCondition);
  const bool res = waitp.cond != nullptr || cond.Eval();
  KVTX_RAW_CHECK(res || t.has_timeout(), "condition untrue on return from Await");
  return res;
}

void Mutex::LockSlow(MuHow how, const Condition* cond, int flags) {
  if (globals.spinloop_iterations.load(std::memory_order_relaxed) == 0) {
    globals.spinloop_iterations.store(base_internal::NumCPUs() > 1 ? 1500 : -1,
                                      std::memory_order_relaxed);
  }
  KVTX_RAW_CHECK(this->LockSlowWithDeadline(how, cond, KernelTimeout::Never(), flags),
                 "condition untrue on return from LockSlow");
}

bool Mutex::LockSlowWithDeadline(MuHow how, const Condition* cond, KernelTimeout t, int flags) {
  intptr_t v = mu_.load(std::memory_order_relaxed);
  bool unlock = false;
  if ((v & how->fast_need_zero) == 0 &&
      mu_.compare_exchange_strong(
          v,
          ((v & ClearDesignatedWakerMask(flags & kMuFlagHasBlocked)) | how->fast_or) +
              how->fast_add,
          std::memory_order_acquire, std::memory_order_relaxed)) {
    if (cond == nullptr || cond->Eval()) return true;
    unlock = true;
  }
  SynchWaitParams waitp(how, cond, t, nullptr, Synch_GetPerThread(), nullptr);
  const int64_t wait_start = waitp.contention_start_cycles;
  if (cond != nullptr) flags |= kMuFlagIsCondition;
  if (unlock) {
    // Took the lock but the condition is false: release and queue in one step.
    UnlockSlow(&waitp);
    Block(waitp.thread);
    flags |= kMuFlagHasBlocked;
  }
  LockSlowLoop(&waitp, flags);
  if (waitp.should_submit_contention_data) {
    mutex_lock_profiler(this, CycleClock::Now() - wait_start);
  }
  return waitp.cond != nullptr || cond == nullptr || cond->Eval();
}

void Mutex::LockSlowLoop(SynchWaitParams* waitp, int flags) {
  SchedulingGuard::ScopedDisable disable_rescheduling;
  int c = 0;
  intptr_t v = mu_.load(std::memory_order_relaxed);
  if ((v & kMuEventLogging) != 0) {
    PostSynchEvent(this, waitp->how == kExclusive ? kSynchEvLock : kSynchEvReaderLock);
  }
  KVTX_RAW_CHECK(waitp->thread->waitp == nullptr || waitp->thread->suppress_fatal_errors,
                 "detected illegal recursion into Mutex code");
  for (;;) {
    v = mu_.load(std::memory_order_relaxed);
    CheckForMutexCorruption(v, "Lock");
    if ((v & waitp->how->slow_need_zero) == 0) {
      // Free for this kind: try to take it.
      if (mu_.compare_exchange_strong(
              v,
              (waitp->how->fast_or | (v & ClearDesignatedWakerMask(flags & kMuFlagHasBlocked))) +
                  waitp->how->fast_add,
              std::memory_order_acquire, std::memory_order_relaxed)) {
        if (waitp->cond == nullptr || waitp->cond->Eval()) break;
        UnlockSlow(waitp);
        Block(waitp->thread);
        flags |= kMuFlagHasBlocked;
        c = 0;
      }
    } else {
      bool dowait = false;
      if ((v & (kMuQueueSpin | kMuWait)) == 0) {
        // No queue yet: make one with only this thread.
        PerThreadSynch* new_h = Enqueue(nullptr, waitp, v, flags);
        intptr_t nv = (v & ClearDesignatedWakerMask(flags & kMuFlagHasBlocked) & kMuLow) | kMuWait;
        KVTX_RAW_CHECK(new_h != nullptr, "Enqueue to empty list failed");
        if (waitp->how == kExclusive && (v & kMuReader) != 0) nv |= kMuWrWait;
        if (mu_.compare_exchange_strong(v, reinterpret_cast<intptr_t>(new_h) | nv,
                                        std::memory_order_release, std::memory_order_relaxed)) {
          dowait = true;
        } else {
          waitp->thread->waitp = nullptr;  // undo the enqueue
        }
      } else if ((v & waitp->how->slow_inc_need_zero &
                  IgnoreWaitingWritersMask(flags & kMuFlagHasBlocked)) == 0) {
        // A reader joins readers while their count sits in the queue head.
        if (mu_.compare_exchange_strong(v,
                                        (v & ClearDesignatedWakerMask(flags & kMuFlagHasBlocked)) |
                                            kMuQueueSpin | kMuReader,
                                        std::memory_order_acquire, std::memory_order_relaxed)) {
          PerThreadSynch* h = GetPerThreadSynch(v);
          h->readers += kMuReaderUnit;
          do {
            v = mu_.load(std::memory_order_relaxed);
          } while (!mu_.compare_exchange_weak(v, (v & ~kMuQueueSpin) | kMuReader,
                                              std::memory_order_release,
                                              std::memory_order_relaxed));
          if (waitp->cond == nullptr || waitp->cond->Eval()) break;
          UnlockSlow(waitp);
          Block(waitp->thread);
          flags |= kMuFlagHasBlocked;
          c = 0;
        }
      } else if ((v & kMuQueueSpin) == 0 &&
                 mu_.compare_exchange_strong(
                     v,
                     (v & ClearDesignatedWakerMask(flags & kMuFlagHasBlocked)) | kMuQueueSpin |
                         kMuWait,
                     std::memory_order_acquire, std::memory_order_relaxed)) {
        // Join the queue under its spin lock.
        PerThreadSynch* h = GetPerThreadSynch(v);
        PerThreadSynch* new_h = Enqueue(h, waitp, v, flags);
        intptr_t wr_wait = 0;
        KVTX_RAW_CHECK(new_h != nullptr, "Enqueue to list failed");
        if (waitp->how == kExclusive && (v & kMuReader) != 0) wr_wait = kMuWrWait;
        do {
          v = mu_.load(std::memory_order_relaxed);
        } while (!mu_.compare_exchange_weak(v,
                                            (v & (kMuLow & ~kMuQueueSpin)) | kMuWait | wr_wait |
                                                reinterpret_cast<intptr_t>(new_h),
                                            std::memory_order_release, std::memory_order_relaxed));
        dowait = true;
      }
      if (dowait) {
        Block(waitp->thread);
        flags |= kMuFlagHasBlocked;
        c = 0;
      }
    }
    KVTX_RAW_CHECK(waitp->thread->waitp == nullptr || waitp->thread->suppress_fatal_errors,
                   "detected illegal recursion into Mutex code");
    c = synchronization_internal::MutexDelay(c, kGentle);
  }
  KVTX_RAW_CHECK(waitp->thread->waitp == nullptr || waitp->thread->suppress_fatal_errors,
                 "detected illegal recursion into Mutex code");
  if ((v & kMuEventLogging) != 0) {
    PostSynchEvent(this,
                   waitp->how == kExclusive ? kSynchEvLockReturning : kSynchEvReaderLockReturning);
  }
}

void Mutex::UnlockSlow(SynchWaitParams* waitp) {
  SchedulingGuard::ScopedDisable disable_rescheduling;
  intptr_t v = mu_.load(std::memory_order_relaxed);
  AssertReaderHeld();
  CheckForMutexCorruption(v, "Unlock");
  if ((v & kMuEventLogging) != 0) {
    PostSynchEvent(this, (v & kMuWriter) != 0 ? kSynchEvUnlock : kSynchEvReaderUnlock);
  }
  int c = 0;
  PerThreadSynch* w = nullptr;   // the first waiter to wake
  PerThreadSynch* pw = nullptr;  // its predecessor
  // The queue head when the last scan without the spin lock started; the scan covered the
  // waiters up to it.
  PerThreadSynch* old_h = nullptr;
  PerThreadSynch* wake_list = kPerThreadSynchNull;
  intptr_t wr_wait = 0;
  bool set_waking = false;
  KVTX_RAW_CHECK(waitp == nullptr || waitp->thread->waitp == nullptr ||
                     waitp->thread->suppress_fatal_errors,
                 "detected illegal recursion into Mutex code");
  for (;;) {
    v = mu_.load(std::memory_order_relaxed);
    if ((v & kMuWriter) != 0 && (v & (kMuWait | kMuDesignatedWaker)) != kMuWait &&
        waitp == nullptr) {
      if (mu_.compare_exchange_strong(v, v & ~(kMuWrWait | kMuWriter), std::memory_order_release,
                                      std::memory_order_relaxed)) {
        return;
      }
    } else if ((v & (kMuReader | kMuWait)) == kMuReader && waitp == nullptr) {
      const intptr_t clear = ExactlyOneReader(v) ? kMuReader | kMuReaderUnit : kMuReaderUnit;
      if (mu_.compare_exchange_strong(v, v - clear, std::memory_order_release,
                                      std::memory_order_relaxed)) {
        return;
      }
    } else if ((v & kMuQueueSpin) == 0 &&
               mu_.compare_exchange_strong(v, v | kMuQueueSpin, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
      if ((v & kMuWait) == 0) {
        // No waiters: only a caller that goes to wait can get here.
        intptr_t nv;
        bool do_enqueue = true;
        KVTX_RAW_CHECK(waitp != nullptr, "UnlockSlow is confused");
        do {
          v = mu_.load(std::memory_order_relaxed);
          const intptr_t new_readers = v >= kMuReaderUnit ? v - kMuReaderUnit : v;
          PerThreadSynch* new_h = nullptr;
          if (do_enqueue) {
            // A condition-variable enqueue succeeds the first time and must not be repeated.
            do_enqueue = waitp->cv_word == nullptr;
            new_h = Enqueue(nullptr, waitp, new_readers, kMuFlagIsCondition);
          }
          intptr_t clear = kMuWrWait | kMuWriter;
          if ((v & kMuWriter) == 0 && ExactlyOneReader(v)) clear = kMuWrWait | kMuReader;
          nv = v & kMuLow & ~clear & ~kMuQueueSpin;
          if (new_h != nullptr) {
            nv |= kMuWait | reinterpret_cast<intptr_t>(new_h);
          } else {
            nv |= new_readers & kMuHigh;
          }
        } while (!mu_.compare_exchange_weak(v, nv, std::memory_order_release,
                                            std::memory_order_relaxed));
        break;
      }

      PerThreadSynch* h = GetPerThreadSynch(v);
      if ((v & kMuReader) != 0 && (h->readers & kMuHigh) > kMuReaderUnit) {
        // Other readers still hold it: drop our count and wake nobody.
        h->readers -= kMuReaderUnit;
        intptr_t nv = v;
        if (waitp != nullptr) {
          PerThreadSynch* new_h = Enqueue(h, waitp, v, kMuFlagIsCondition);
          KVTX_RAW_CHECK(new_h != nullptr, "waiters disappeared during Enqueue()!");
          nv &= kMuLow;
          nv |= kMuWait | reinterpret_cast<intptr_t>(new_h);
        }
        mu_.store(nv, std::memory_order_release);  // also frees the spin lock
        break;
      }

      // The lock becomes free and someone must be woken.
      KVTX_RAW_CHECK(old_h == nullptr || h->maybe_unlocking, "Mutex queue changed beneath us");
      if (old_h != nullptr && !old_h->may_skip) {
        // The previous scan's end marker may be skipped over again.
        old_h->may_skip = true;
        KVTX_RAW_CHECK(old_h->skip == nullptr, "illegal skip from head");
        if (h != old_h && MuEquivalentWaiter(old_h, old_h->next)) old_h->skip = old_h->next;
      }
      if (h->next->waitp->how == kExclusive && h->next->waitp->cond == nullptr) {
        // The common case: a plain writer first in line.
        pw = h;
        w = h->next;
        w->wake = true;
        wr_wait = kMuWrWait;
      } else if (w != nullptr && (w->waitp->how == kExclusive || h == old_h)) {
        // A scan found whom to wake, and nothing new can change that.
        if (pw == nullptr) pw = h;
      } else {
        if (old_h == h) {
          // Searched the whole queue and nobody can run: just release.
          intptr_t nv = v & ~(kMuReader | kMuWriter | kMuWrWait);
          h->readers = 0;
          h->maybe_unlocking = false;
          if (waitp != nullptr) {
            PerThreadSynch* new_h = Enqueue(h, waitp, v, kMuFlagIsCondition);
            nv &= kMuLow;
            if (new_h != nullptr) nv |= kMuWait | reinterpret_cast<intptr_t>(new_h);
          }
          mu_.store(nv, std::memory_order_release);
          break;
        }
        // Scan the waiters added since the last scan, without the spin lock (conditions may
        // take long to evaluate). Inserters keep out of the scanned part while
        // maybe_unlocking is set on the head.
        PerThreadSynch* w_walk;
        PerThreadSynch* pw_walk;
        if (old_h != nullptr) {
          pw_walk = old_h;
          w_walk = old_h->next;
        } else {
          pw_walk = nullptr;
          w_walk = h->next;
        }
        h->may_skip = false;
        KVTX_RAW_CHECK(h->skip == nullptr, "illegal skip from head");
        h->maybe_unlocking = true;
        mu_.store(v, std::memory_order_release);  // frees only the spin lock
        old_h = h;
        while (pw_walk != h) {
          w_walk->wake = false;
          if (w_walk->waitp->cond == nullptr || w_walk->waitp->cond->Eval()) {
            if (w == nullptr) {
              w_walk->wake = true;
              w = w_walk;
              pw = pw_walk;
              if (w_walk->waitp->how == kExclusive) {
                wr_wait = kMuWrWait;
                break;
              }
            } else if (w_walk->waitp->how == kShared) {
              w_walk->wake = true;  // readers wake together
            } else {
              wr_wait = kMuWrWait;  // a writer that can run keeps new readers out
            }
          }
          if (w_walk->wake) {
            pw_walk = w_walk;
          } else {
            pw_walk = Skip(w_walk);
          }
          if (pw_walk != h) w_walk = pw_walk->next;
        }
        continue;  // retake the spin lock
      }

      KVTX_RAW_CHECK(pw->next == w, "pw not w's predecessor");
      h = DequeueAllWakeable(h, pw, &wake_list);
      intptr_t nv = (v & kMuEventLogging) | kMuDesignatedWaker;
      if (waitp != nullptr) h = Enqueue(h, waitp, v, kMuFlagIsCondition);
      KVTX_RAW_CHECK(wake_list != kPerThreadSynchNull, "unexpected empty wake list");
      if (h != nullptr) {
        h->readers = 0;
        h->maybe_unlocking = false;
        nv |= wr_wait | kMuWait | reinterpret_cast<intptr_t>(h);
        set_waking = true;
      }
      mu_.store(nv, std::memory_order_release);
      // Tell a cooperative scheduler that this thread is waking others. Set after the queue
      // lock is released, because making the thread's identity may allocate.
      if (set_waking) GetOrCreateCurrentThreadIdentity()->is_waking = true;
      break;
    }
    c = synchronization_internal::MutexDelay(c, kAggressive);
  }

  if (wake_list != kPerThreadSynchNull) {
    int64_t total_wait_cycles = 0;
    int64_t first_wait_cycles = 0;
    int64_t contended_waiters = 0;
    const int64_t now = CycleClock::Now();
    do {
      // Waiters for a condition were not contending for the lock itself.
      if (!wake_list->cond_waiter) {
        const int64_t cycles_waited = now - wake_list->waitp->contention_start_cycles;
        total_wait_cycles += cycles_waited;
        if (first_wait_cycles == 0) first_wait_cycles = cycles_waited;
        ++contended_waiters;
        wake_list->waitp->contention_start_cycles = now;
        wake_list->waitp->should_submit_contention_data = true;
      }
      wake_list = Wakeup(wake_list);
    } while (wake_list != kPerThreadSynchNull);
    if (total_wait_cycles > 0) {
      mutex_tracer("slow release", this, total_wait_cycles);
      submit_profile_data(total_wait_cycles);
      mutex_unlock_profiler(this, total_wait_cycles, first_wait_cycles, contended_waiters);
    }
  }
  if (set_waking) GetOrCreateCurrentThreadIdentity()->is_waking = false;
}

void Mutex::Block(PerThreadSynch* s) {
  while (s->state.load(std::memory_order_acquire) == PerThreadSynch::kQueued) {
    if (!DecrementSynchSem(this, s, s->waitp->timeout)) {
      // Timed out: leave the queue. Whoever unlinks s (this thread, or an unlocker that
      // already chose it) marks it available, with release ordering, after its last touch.
      TryRemove(s);
      int c = 0;
      while (s->state.load(std::memory_order_acquire) == PerThreadSynch::kQueued) {
        c = synchronization_internal::MutexDelay(c, kGentle);
        TryRemove(s);
      }
      s->waitp->timeout = KernelTimeout::Never();
      s->waitp->cond = nullptr;  // reacquire without the condition
    }
  }
  KVTX_RAW_CHECK(s->waitp != nullptr || s->suppress_fatal_errors,
                 "detected illegal recursion in Mutex code");
  s->waitp = nullptr;
}

PerThreadSynch* Mutex::Wakeup(PerThreadSynch* w) {
  PerThreadSynch* next = w->next;
  w->next = nullptr;
  w->state.store(PerThreadSynch::kAvailable, std::memory_order_release);
  IncrementSynchSem(this, w);
  return next;
}

void Mutex::TryRemove(PerThreadSynch* s) {
  SchedulingGuard::ScopedDisable disable_rescheduling;
  intptr_t v = mu_.load(std::memory_order_relaxed);
  // Only while nobody holds the lock; holding the writer bit keeps others off the queue.
  if ((v & (kMuWait | kMuQueueSpin | kMuWriter | kMuReader)) == kMuWait &&
      mu_.compare_exchange_strong(v, v | kMuQueueSpin | kMuWriter, std::memory_order_acquire,
                                  std::memory_order_relaxed)) {
    PerThreadSynch* h = GetPerThreadSynch(v);
    if (h != nullptr) {
      PerThreadSynch* pw = h;
      PerThreadSynch* w;
      if ((w = pw->next) != s) {
        do {
          if (!MuEquivalentWaiter(s, w)) {
            pw = Skip(w);  // s cannot be in this run
          } else {
            FixSkip(w, s);
            pw = w;
          }
        } while ((w = pw->next) != s && pw != h);
      }
      if (w == s) {
        h = Dequeue(h, pw);
        s->next = nullptr;
        s->state.store(PerThreadSynch::kAvailable, std::memory_order_release);
      }
    }
    intptr_t nv;
    do {
      v = mu_.load(std::memory_order_relaxed);
      nv = v & (kMuDesignatedWaker | kMuEventLogging);
      if (h != nullptr) {
        nv |= kMuWait | reinterpret_cast<intptr_t>(h);
        h->readers = 0;
        h->maybe_unlocking = false;
      }
    } while (
        !mu_.compare_exchange_weak(v, nv, std::memory_order_release, std::memory_order_relaxed));
  }
}

void Mutex::Fer(PerThreadSynch* w) {
  SchedulingGuard::ScopedDisable disable_rescheduling;
  int c = 0;
  KVTX_RAW_CHECK(w->waitp->cond == nullptr, "Mutex::Fer while waiting on Condition");
  KVTX_RAW_CHECK(w->waitp->cv_word == nullptr, "Mutex::Fer with pending CondVar queueing");
  w->waitp->timeout = KernelTimeout::Never();
  for (;;) {
    intptr_t v = mu_.load(std::memory_order_relaxed);
    const intptr_t conflicting = kMuWriter | (w->waitp->how == kShared ? 0 : kMuReader);
    if ((v & conflicting) == 0) {
      // It could take the lock now: let it try itself.
      w->next = nullptr;
      w->state.store(PerThreadSynch::kAvailable, std::memory_order_release);
      IncrementSynchSem(this, w);
      return;
    }
    if ((v & (kMuQueueSpin | kMuWait)) == 0) {
      PerThreadSynch* new_h = Enqueue(nullptr, w->waitp, v, kMuFlagIsCondition | kMuFlagIsTransfer);
      KVTX_RAW_CHECK(new_h != nullptr, "Enqueue failed");
      if (mu_.compare_exchange_strong(v, reinterpret_cast<intptr_t>(new_h) | (v & kMuLow) | kMuWait,
                                      std::memory_order_release, std::memory_order_relaxed)) {
        return;
      }
    } else if ((v & kMuQueueSpin) == 0 &&
               mu_.compare_exchange_strong(v, v | kMuQueueSpin | kMuWait, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
      PerThreadSynch* h = GetPerThreadSynch(v);
      PerThreadSynch* new_h = Enqueue(h, w->waitp, v, kMuFlagIsCondition | kMuFlagIsTransfer);
      KVTX_RAW_CHECK(new_h != nullptr, "Enqueue failed");
      do {
        v = mu_.load(std::memory_order_relaxed);
      } while (!mu_.compare_exchange_weak(
          v, (v & kMuLow & ~kMuQueueSpin) | kMuWait | reinterpret_cast<intptr_t>(new_h),
          std::memory_order_release, std::memory_order_relaxed));
      return;
    }
    c = synchronization_internal::MutexDelay(c, kGentle);
  }
}

void Mutex::Trans(MuHow how) {
  LockSlow(how, nullptr, kMuFlagHasBlocked | kMuFlagIsCondition);
}

void ReleasableMutexLock::Release() {
  KVTX_RAW_CHECK(this->mu_ != nullptr, "ReleasableMutexLock::Release may only be called once");
  mu_->unlock();
  mu_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// CondVar

namespace {

// Takes a condition-variable word's spin bit; returns the word as it was.
intptr_t LockCvWord(std::atomic<intptr_t>* cv_word) {
  int c = 0;
  intptr_t v = cv_word->load(std::memory_order_relaxed);
  while ((v & kCvQueueSpin) != 0 ||
         !cv_word->compare_exchange_weak(v, v | kCvQueueSpin, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
    c = synchronization_internal::MutexDelay(c, kGentle);
    v = cv_word->load(std::memory_order_relaxed);
  }
  return v;
}

void CondVarEnqueue(SynchWaitParams* waitp) {
  std::atomic<intptr_t>* cv_word = waitp->cv_word;
  waitp->cv_word = nullptr;
  const intptr_t v = LockCvWord(cv_word);
  KVTX_RAW_CHECK(waitp->thread->waitp == nullptr, "waiting when shouldn't be");
  waitp->thread->waitp = waitp;
  PerThreadSynch* h = reinterpret_cast<PerThreadSynch*>(v & ~kCvLow);
  if (h == nullptr) {
    waitp->thread->next = waitp->thread;
  } else {
    waitp->thread->next = h->next;
    h->next = waitp->thread;
  }
  waitp->thread->state.store(PerThreadSynch::kQueued, std::memory_order_relaxed);
  cv_word->store((v & kCvEventLogging) | reinterpret_cast<intptr_t>(waitp->thread),
                 std::memory_order_release);
}

}  // namespace

void CondVar::EnableDebugLog(const char* name) {
  SynchEvent* e = EnsureSynchEvent(&cv_, name, kCvEventLogging, kCvQueueSpin);
  SetSynchEventLog(e);
  UnrefSynchEvent(e);
}

void CondVar::Remove(PerThreadSynch* s) {
  SchedulingGuard::ScopedDisable disable_rescheduling;
  const intptr_t v = LockCvWord(&cv_);
  PerThreadSynch* h = reinterpret_cast<PerThreadSynch*>(v & ~kCvLow);
  if (h != nullptr) {
    PerThreadSynch* w = h;
    while (w->next != s && w->next != h) w = w->next;
    if (w->next == s) {
      w->next = s->next;
      if (h == s) h = (w == s) ? nullptr : w;
      s->next = nullptr;
      s->state.store(PerThreadSynch::kAvailable, std::memory_order_release);
    }
  }
  cv_.store((v & kCvEventLogging) | reinterpret_cast<intptr_t>(h), std::memory_order_release);
}

bool CondVar::WaitCommon(Mutex* mutex, KernelTimeout t) {
  bool rc = false;
  const intptr_t mutex_v = mutex->mu_.load(std::memory_order_relaxed);
  const Mutex::MuHow mutex_how = (mutex_v & kMuWriter) != 0 ? kExclusive : kShared;
  const intptr_t v = cv_.load(std::memory_order_relaxed);
  cond_var_tracer("Wait", this);
  if ((v & kCvEventLogging) != 0) PostSynchEvent(this, kSynchEvWait);

  SynchWaitParams waitp(mutex_how, nullptr, t, mutex, Synch_GetPerThread(), &cv_);
  // Releases the mutex and queues this thread on the condition variable in one step.
  mutex->UnlockSlow(&waitp);

  while (waitp.thread->state.load(std::memory_order_acquire) == PerThreadSynch::kQueued) {
    if (!Mutex::DecrementSynchSem(mutex, waitp.thread, t)) {
      // Timed out. If a signal already moved us to the mutex queue, Remove finds nothing and
      // we wait there, without a timeout, to be handed the mutex.
      Remove(waitp.thread);
      t = KernelTimeout::Never();
      rc = true;
    }
  }
  KVTX_RAW_CHECK(waitp.thread->waitp != nullptr, "not waiting when should be");
  waitp.thread->waitp = nullptr;
  cond_var_tracer("Unwait", this);
  if ((v & kCvEventLogging) != 0) PostSynchEvent(this, kSynchEvWaitReturning);
  mutex->Trans(mutex_how);
  return rc;
}

void CondVar::Signal() {
  SchedulingGuard::ScopedDisable disable_rescheduling;
  int c = 0;
  for (intptr_t v = cv_.load(std::memory_order_relaxed); v != 0;
       v = cv_.load(std::memory_order_relaxed)) {
    if ((v & kCvQueueSpin) == 0 &&
        cv_.compare_exchange_strong(v, v | kCvQueueSpin, std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
      PerThreadSynch* h = reinterpret_cast<PerThreadSynch*>(v & ~kCvLow);
      PerThreadSynch* w = nullptr;
      if (h != nullptr) {
        w = h->next;  // the longest waiting
        if (w == h) {
          h = nullptr;
        } else {
          h->next = w->next;
        }
      }
      cv_.store((v & kCvEventLogging) | reinterpret_cast<intptr_t>(h), std::memory_order_release);
      if (w != nullptr) {
        w->waitp->cvmu->Fer(w);
        cond_var_tracer("Signal wakeup", this);
      }
      if ((v & kCvEventLogging) != 0) PostSynchEvent(this, kSynchEvSignal);
      return;
    }
    c = synchronization_internal::MutexDelay(c, kGentle);
  }
}

void CondVar::SignalAll() {
  int c = 0;
  for (intptr_t v = cv_.load(std::memory_order_relaxed); v != 0;
       v = cv_.load(std::memory_order_relaxed)) {
    // Detach the whole ring at once; it is then private to this thread.
    if ((v & kCvQueueSpin) == 0 &&
        cv_.compare_exchange_strong(v, v & kCvEventLogging, std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
      PerThreadSynch* h = reinterpret_cast<PerThreadSynch*>(v & ~kCvLow);
      if (h != nullptr) {
        PerThreadSynch* w;
        PerThreadSynch* n = h->next;
        do {
          w = n;
          n = n->next;  // before w may run and reuse its link
          w->waitp->cvmu->Fer(w);
        } while (w != h);
        cond_var_tracer("SignalAll wakeup", this);
      }
      if ((v & kCvEventLogging) != 0) PostSynchEvent(this, kSynchEvSignalAll);
      return;
    }
    c = synchronization_internal::MutexDelay(c, kGentle);
  }
}

}  // namespace KVTx_corex

extern "C" KVTX_ATTRIBUTE_WEAK void KVTx_CorexInternalMutexYield() {
  using KVTx_corex::base_internal::ThreadIdentity;
  ThreadIdentity* identity = KVTx_corex::base_internal::CurrentThreadIdentityIfPresent();
  if (identity != nullptr && identity->schedulable != nullptr &&
      identity->scheduling_disable_depth == 0) {
    KVTx_base::scheduling::Downcalls::UserSchedule(
        true, KVTx_corex::synchronization_internal::KernelTimeout::Never());
  } else {
    sched_yield();
  }
}
