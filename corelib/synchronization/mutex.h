#pragma once

// Mutex: the library's reader-writer lock, one machine word. The word holds the holder kind,
// a few flags and either the reader count or a pointer to the last waiter of a queue of
// blocked threads; threads block on their own per-thread semaphore and are queued through
// their identity records, so blocking never allocates. Beyond plain locking a Mutex can wait
// for a Condition while held (Await, LockWhen and their timed forms), which is how CondVar
// waiters are moved onto the mutex queue without waking them twice.
//
// Condition: a predicate over state the mutex guards, evaluated with the mutex held by
// whichever thread releases it.
//
// CondVar: a condition variable whose waiters queue in its own word and move to the mutex
// queue when signalled, so a signalled thread wakes only when it can take the mutex.

#include "corelib/base/macros.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/base/thread_identity.h"
#include "corelib/synchronization/kernel_timeout.h"
#include "corelib/time/time.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace KVTx_corex {

class Condition;
class CondVar;
struct SynchWaitParams;

namespace synchronization_internal {
// Backs off for the c-th time in a contended loop (mode 0 after failing to release, mode 1
// after failing to acquire); returns the next c.
int MutexDelay(int32_t c, int mode);
}  // namespace synchronization_internal

class LOCKABLE Mutex {
 public:
  // All-zero memory is an unlocked mutex, so a mutex in static storage needs no constructor.
  constexpr Mutex() : mu_(0) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  ~Mutex() = default;

  // Exclusive (writer) locking.
  void lock() EXCLUSIVE_LOCK_FUNCTION();
  void unlock() UNLOCK_FUNCTION();
  bool try_lock() EXCLUSIVE_TRYLOCK_FUNCTION(true);

  // Shared (reader) locking. A waiting writer makes new readers queue behind it.
  void lock_shared() SHARED_LOCK_FUNCTION();
  void unlock_shared() UNLOCK_FUNCTION();
  bool try_lock_shared() SHARED_TRYLOCK_FUNCTION(true);

  // Fatal unless some thread holds the mutex exclusively (or at least shared).
  void AssertHeld() const ASSERT_EXCLUSIVE_LOCK();
  void AssertReaderHeld() const ASSERT_SHARED_LOCK();
  // Deadlock detection is not built in: these do nothing.
  void AssertNotHeld() const {}
  void ForgetDeadlockInfo() {}

  // With the mutex held, releases it until cond is true and returns holding it again (in the
  // same mode). The timed forms also return, holding it, once the timeout passes, and report
  // whether cond is true.
  void Await(const Condition& cond) {
    AwaitCommon(cond, synchronization_internal::KernelTimeout());
  }
  bool AwaitWithTimeout(const Condition& cond, Duration timeout) {
    return AwaitCommon(cond, synchronization_internal::KernelTimeout(timeout));
  }
  bool AwaitWithDeadline(const Condition& cond, Time deadline) {
    return AwaitCommon(cond, synchronization_internal::KernelTimeout(deadline));
  }

  // Acquires the mutex once cond is true. The timed forms acquire it in any case and report
  // whether cond was true.
  void LockWhen(const Condition& cond) EXCLUSIVE_LOCK_FUNCTION();
  void ReaderLockWhen(const Condition& cond) SHARED_LOCK_FUNCTION();
  bool LockWhenWithTimeout(const Condition& cond, Duration timeout) EXCLUSIVE_LOCK_FUNCTION();
  bool ReaderLockWhenWithTimeout(const Condition& cond, Duration timeout) SHARED_LOCK_FUNCTION();
  bool LockWhenWithDeadline(const Condition& cond, Time deadline) EXCLUSIVE_LOCK_FUNCTION();
  bool ReaderLockWhenWithDeadline(const Condition& cond, Time deadline) SHARED_LOCK_FUNCTION();

  bool LockWhenCommon(const Condition& cond, synchronization_internal::KernelTimeout t, bool write);
  bool AwaitCommon(const Condition& cond, synchronization_internal::KernelTimeout t);

  // Logs every operation on this mutex, with a stack trace, under `name`.
  void EnableDebugLog(const char* name);
  // Calls invariant(arg) whenever the mutex is acquired or about to be released; only takes
  // effect after EnableMutexInvariantDebugging(true).
  void EnableInvariantDebugging(void (*invariant)(void*), void* arg);

  // For code that locks mutexes in a fatal-signal handler: turns off the recursion checks for
  // the calling thread.
  static void InternalAttemptToUseMutexInFatalSignalHandler();

  // The two lock kinds and how each acquires and conflicts.
  struct MuHowS;
  using MuHow = const MuHowS*;
  static const MuHowS kExclusiveS;
  static const MuHowS kSharedS;

 private:
  friend class CondVar;

  void LockSlow(MuHow how, const Condition* cond, int flags) KVTX_ATTRIBUTE_COLD;
  bool LockSlowWithDeadline(MuHow how, const Condition* cond,
                            synchronization_internal::KernelTimeout t, int flags);
  void LockSlowLoop(SynchWaitParams* waitp, int flags);
  void UnlockSlow(SynchWaitParams* waitp) KVTX_ATTRIBUTE_COLD;
  bool TryLockSlow();
  bool ReaderTryLockSlow();
  bool TryAcquireWithSpinning();
  void Block(base_internal::PerThreadSynch* s);
  base_internal::PerThreadSynch* Wakeup(base_internal::PerThreadSynch* w);
  void TryRemove(base_internal::PerThreadSynch* s);
  // Moves a signalled condition-variable waiter onto this mutex (or wakes it if it can take
  // the mutex at once).
  void Fer(base_internal::PerThreadSynch* w);
  // Reacquires after a condition-variable wait.
  void Trans(MuHow how);

  static void IncrementSynchSem(Mutex* mu, base_internal::PerThreadSynch* w);
  static bool DecrementSynchSem(Mutex* mu, base_internal::PerThreadSynch* w,
                                synchronization_internal::KernelTimeout t);

  std::atomic<intptr_t> mu_;
};

// A predicate for Await, LockWhen and their timed forms.
class Condition {
 public:
  // Calls func(arg).
  Condition(bool (*func)(void*), void* arg);
  template <typename T>
  Condition(bool (*func)(T*), T* arg);
  // Calls (object->*method)().
  template <typename T>
  Condition(T* object, bool (T::*method)());
  template <typename T>
  Condition(const T* object, bool (T::*method)() const);
  // True when *cond is true.
  explicit Condition(const bool* cond);

  bool Eval() const;

  // True when a and b are known to be equal (both null, or the same callback and argument):
  // waiters for equal conditions can be skipped as a group.
  static bool GuaranteedEqual(const Condition* a, const Condition* b);

  // Always true.
  static const Condition kTrue;

 private:
  using InternalFunctionType = bool (*)(void*);
  using InternalMethodType = bool (Condition::*)();

  // Room for a function pointer or a member-function pointer.
  static constexpr size_t kCallbackSize = sizeof(InternalMethodType);

  Condition() = default;

  static bool CallVoidPtrFunction(const Condition* c);
  template <typename T>
  static bool CastAndCallFunction(const Condition* c);
  template <typename T, typename Method>
  static bool CastAndCallMethod(const Condition* c);
  static bool AlwaysTrue(void*) { return true; }
  static bool Dereference(void* arg) { return *static_cast<const bool*>(arg); }

  template <typename T>
  void StoreCallback(T callback) {
    static_assert(sizeof(T) <= kCallbackSize);
    std::memcpy(callback_, &callback, sizeof(T));
  }
  template <typename T>
  T ReadCallback() const {
    T callback;
    std::memcpy(&callback, callback_, sizeof(T));
    return callback;
  }

  // Zeroed first, so that GuaranteedEqual can compare both words of a short callback.
  alignas(void*) char callback_[kCallbackSize] = {};
  bool (*eval_)(const Condition*) = nullptr;
  void* arg_ = nullptr;
};

// A condition variable used with a Mutex.
class CondVar {
 public:
  constexpr CondVar() : cv_(0) {}
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;
  ~CondVar() = default;

  // With mu held: releases it, waits for a signal and returns holding mu again. The timed
  // forms return true when the timeout passed first (also holding mu again).
  void Wait(Mutex* mu) { WaitCommon(mu, synchronization_internal::KernelTimeout()); }
  bool WaitWithTimeout(Mutex* mu, Duration timeout) {
    return WaitCommon(mu, synchronization_internal::KernelTimeout(timeout));
  }
  bool WaitWithDeadline(Mutex* mu, Time deadline) {
    return WaitCommon(mu, synchronization_internal::KernelTimeout(deadline));
  }

  // Wakes one waiter (the longest waiting), or all of them.
  void Signal();
  void SignalAll();

  // Logs every wait and signal under `name`.
  void EnableDebugLog(const char* name);

  bool WaitCommon(Mutex* mutex, synchronization_internal::KernelTimeout t);

 private:
  void Remove(base_internal::PerThreadSynch* s);

  std::atomic<intptr_t> cv_;
};

// Holds a mutex exclusively for its scope.
class SCOPED_LOCKABLE MutexLock {
 public:
  explicit MutexLock(Mutex* mu) EXCLUSIVE_LOCK_FUNCTION(mu) : mu_(mu) { mu_->lock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  ~MutexLock() UNLOCK_FUNCTION() { mu_->unlock(); }

 private:
  Mutex* const mu_;
};

// Holds a mutex exclusively for its scope when given one; given null it does nothing, for
// objects that are locked only when they were made to be shared.
class SCOPED_LOCKABLE MutexLockMaybe {
 public:
  explicit MutexLockMaybe(Mutex* mu) EXCLUSIVE_LOCK_FUNCTION(mu) : mu_(mu) {
    if (mu_ != nullptr) mu_->lock();
  }
  MutexLockMaybe(const MutexLockMaybe&) = delete;
  MutexLockMaybe& operator=(const MutexLockMaybe&) = delete;
  ~MutexLockMaybe() UNLOCK_FUNCTION() {
    if (mu_ != nullptr) mu_->unlock();
  }

 private:
  Mutex* const mu_;
};

// Holds a mutex shared for its scope.
class SCOPED_LOCKABLE ReaderMutexLock {
 public:
  explicit ReaderMutexLock(Mutex* mu) SHARED_LOCK_FUNCTION(mu) : mu_(mu) { mu_->lock_shared(); }
  ReaderMutexLock(const ReaderMutexLock&) = delete;
  ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;
  ~ReaderMutexLock() UNLOCK_FUNCTION() { mu_->unlock_shared(); }

 private:
  Mutex* const mu_;
};

// Holds a mutex exclusively until Release() or the end of its scope.
class SCOPED_LOCKABLE ReleasableMutexLock {
 public:
  explicit ReleasableMutexLock(Mutex* mu) EXCLUSIVE_LOCK_FUNCTION(mu) : mu_(mu) { mu_->lock(); }
  ReleasableMutexLock(const ReleasableMutexLock&) = delete;
  ReleasableMutexLock& operator=(const ReleasableMutexLock&) = delete;
  ~ReleasableMutexLock() UNLOCK_FUNCTION() {
    if (mu_ != nullptr) mu_->unlock();
  }

  // Unlocks now; may be called once.
  void Release() UNLOCK_FUNCTION();

 private:
  Mutex* mu_;
};

// Lets EnableInvariantDebugging take effect.
void EnableMutexInvariantDebugging(bool enabled);

enum class OnDeadlockCycle {
  kIgnore,
  kReport,
  kAbort,
};
// Deadlock detection is not built in: does nothing.
void SetMutexDeadlockDetectionMode(OnDeadlockCycle mode);

// Profiling and tracing hooks; each takes its first registration only.
// A thread woken for the lock, once it acquired it: the cycles since its wait began.
void RegisterMutexLockProfiler(void (*fn)(const void* mu, int64_t wait_cycles));
// An unlocker that woke lock waiters: their total and first wait, and how many there were.
void RegisterMutexUnlockProfiler(void (*fn)(const void* mu, int64_t total_wait_cycles,
                                            int64_t first_wait_cycles, int64_t contended_waiters));
void RegisterMutexProfiler(void (*fn)(int64_t wait_cycles));
void RegisterMutexTracer(void (*fn)(const char* msg, const void* obj, int64_t wait_cycles));
void RegisterCondVarTracer(void (*fn)(const char* msg, const void* cv));

// ---------------------------------------------------------------------------------------
// Implementation details.

namespace synchronization_internal {

// Mutex word bits.
inline constexpr intptr_t kMuReader = 0x0001;           // held by one or more readers
inline constexpr intptr_t kMuDesignatedWaker = 0x0002;  // a woken thread will take the lock
inline constexpr intptr_t kMuWait = 0x0004;             // the high bits point to the waiter queue
inline constexpr intptr_t kMuWriter = 0x0008;           // held by a writer
inline constexpr intptr_t kMuEventLogging = 0x0010;     // debug logging or invariant checking on
inline constexpr intptr_t kMuWrWait = 0x0020;           // a writer waits; new readers must queue
inline constexpr intptr_t kMuQueueSpin = 0x0040;        // spin lock guarding the waiter queue
inline constexpr intptr_t kMuLow = 0x00ff;              // the flag bits
inline constexpr intptr_t kMuHigh = ~kMuLow;            // reader count or queue pointer
inline constexpr intptr_t kMuReaderUnit = 0x0100;       // one reader

}  // namespace synchronization_internal

// The fast paths first guess the common uncontended word (free, or held by this thread
// alone), so that the compare-and-swap needs no load before it; a wrong guess hands back the
// real word and the general rule decides with it.

inline void Mutex::lock() {
  using namespace synchronization_internal;
  intptr_t v = 0;
  if (KVTX_PREDICT_TRUE(mu_.compare_exchange_strong(v, kMuWriter, std::memory_order_acquire,
                                                    std::memory_order_relaxed))) {
    return;
  }
  if (KVTX_PREDICT_FALSE((v & (kMuWriter | kMuReader | kMuEventLogging)) != 0 ||
                         !mu_.compare_exchange_strong(v, v | kMuWriter, std::memory_order_acquire,
                                                      std::memory_order_relaxed))) {
    if (!TryAcquireWithSpinning()) LockSlow(&kExclusiveS, nullptr, 0);
  }
}

inline void Mutex::unlock() {
  using namespace synchronization_internal;
  intptr_t v = kMuWriter;
  if (KVTX_PREDICT_TRUE(mu_.compare_exchange_strong(v, 0, std::memory_order_release,
                                                    std::memory_order_relaxed))) {
    return;
  }
  // Fast for a plain writer unless waiters must be woken: with waiters queued and no thread
  // already designated to take the lock, the slow path chooses whom to wake.
  if ((v & (kMuWriter | kMuEventLogging)) == kMuWriter &&
      (v & (kMuWait | kMuDesignatedWaker)) != kMuWait &&
      mu_.compare_exchange_strong(v, v & ~(kMuWrWait | kMuWriter), std::memory_order_release,
                                  std::memory_order_relaxed)) {
    return;
  }
  UnlockSlow(nullptr);
}

inline void Mutex::lock_shared() {
  using namespace synchronization_internal;
  intptr_t v = 0;
  do {
    if (KVTX_PREDICT_TRUE(mu_.compare_exchange_strong(v, (kMuReader | v) + kMuReaderUnit,
                                                      std::memory_order_acquire,
                                                      std::memory_order_relaxed))) {
      return;
    }
  } while ((v & (kMuWriter | kMuWait | kMuEventLogging)) == 0);
  LockSlow(&kSharedS, nullptr, 0);
}

inline void Mutex::unlock_shared() {
  using namespace synchronization_internal;
  intptr_t v = kMuReader | kMuReaderUnit;
  while ((v & (kMuWait | kMuReader | kMuEventLogging)) == kMuReader) {
    // The last reader also clears the reader bit.
    const intptr_t clear = v < 2 * kMuReaderUnit ? kMuReader | kMuReaderUnit : kMuReaderUnit;
    if (KVTX_PREDICT_TRUE(mu_.compare_exchange_strong(v, v - clear, std::memory_order_release,
                                                      std::memory_order_relaxed))) {
      return;
    }
  }
  UnlockSlow(nullptr);
}

inline bool Condition::CallVoidPtrFunction(const Condition* c) {
  return c->ReadCallback<InternalFunctionType>()(c->arg_);
}

template <typename T>
bool Condition::CastAndCallFunction(const Condition* c) {
  return c->ReadCallback<bool (*)(T*)>()(static_cast<T*>(c->arg_));
}

template <typename T, typename Method>
bool Condition::CastAndCallMethod(const Condition* c) {
  return (static_cast<T*>(c->arg_)->*(c->ReadCallback<Method>()))();
}

template <typename T>
Condition::Condition(bool (*func)(T*), T* arg)
    : eval_(&CastAndCallFunction<T>), arg_(const_cast<void*>(static_cast<const void*>(arg))) {
  StoreCallback(func);
}

template <typename T>
Condition::Condition(T* object, bool (T::*method)())
    : eval_(&CastAndCallMethod<T, bool (T::*)()>), arg_(object) {
  StoreCallback(method);
}

template <typename T>
Condition::Condition(const T* object, bool (T::*method)() const)
    : eval_(&CastAndCallMethod<const T, bool (T::*)() const>),
      arg_(const_cast<void*>(static_cast<const void*>(object))) {
  StoreCallback(method);
}

}  // namespace KVTx_corex

// Yields the processor inside a contended lock loop; a cooperative scheduler may replace it
// (hence a plain name and a weak definition).
extern "C" void KVTx_CorexInternalMutexYield();
