#pragma once

// A one-word lock for the library's internal tables. The contended path spins briefly, then
// sleeps with a growing, randomised delay. Usable in zero-initialised static storage, inside
// the allocator and in signal handlers: nothing here allocates.
//
// Lock word:
//   bit 0      held
//   bit 1      cooperative (fixed at construction; a free word is always 0 or 2)
//   bit 2      the holder raised its scheduling-disable depth and the unlocker lowers it
//   bits 3..31 wait field: 0 nobody waits; exactly 8 a sleeper waits; anything else the
//              encoded time the holder waited for the lock, reported to the profiler on unlock

#include "corelib/base/macros.h"
#include "corelib/base/scheduling_mode.h"
#include "corelib/base/thread_annotations.h"

#include <atomic>
#include <cstdint>

namespace KVTx_corex {
namespace base_internal {

// Defined in thread_identity.h, which this header includes at its end: a thread identity
// holds a spin lock, and spin locks adjust the identity's scheduling-disable depth.
inline bool RaiseSchedulingDisableDepth();
inline void LowerSchedulingDisableDepth();

class LOCKABLE SpinLock {
 public:
  // A kernel-only lock; all-zero memory is such a lock too.
  constexpr SpinLock() : lockword_(0) {}
  constexpr explicit SpinLock(SchedulingMode mode)
      : lockword_(mode == kScheduleCooperativeAndKernel ? kSpinLockCooperative : 0) {}
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void lock() EXCLUSIVE_LOCK_FUNCTION() {
    if (TryLockInternal(lockword_.load(std::memory_order_relaxed), 0) & kSpinLockHeld) {
      SlowLock();
    }
  }

  bool try_lock() EXCLUSIVE_TRYLOCK_FUNCTION(true) {
    return (TryLockInternal(lockword_.load(std::memory_order_relaxed), 0) & kSpinLockHeld) == 0;
  }

  void unlock() UNLOCK_FUNCTION() {
    // The cooperative bit never changes, so a relaxed read of it is exact.
    const uint32_t lock_value =
        lockword_.exchange(lockword_.load(std::memory_order_relaxed) & kSpinLockCooperative,
                           std::memory_order_release);
    if (lock_value & kSpinLockDisabledScheduling) LowerSchedulingDisableDepth();
    if (KVTX_PREDICT_FALSE(lock_value >= kSpinLockSleeper)) SlowUnlock(lock_value);
  }

  // Whether some thread holds the lock; only meaningful for assertions.
  bool IsHeld() const { return (lockword_.load(std::memory_order_relaxed) & kSpinLockHeld) != 0; }

  // Fails fatally when nobody holds the lock.
  void AssertHeld() const ASSERT_EXCLUSIVE_LOCK() {
    if (!IsHeld()) FailAssertHeld();
  }

  // Encodes the wait between two cycle-clock readings as a wait field; never 0 and never the
  // sleeper mark, so a stored wait is always distinguishable from "nobody waits".
  static uint32_t EncodeWaitCycles(int64_t wait_start_time, int64_t wait_end_time);
  // The wait field back in cycles (the low 7 bits are lost).
  static int64_t DecodeWaitCycles(uint32_t lock_value);

  static constexpr uint32_t kSpinLockHeld = 1;
  static constexpr uint32_t kSpinLockCooperative = 2;
  static constexpr uint32_t kSpinLockDisabledScheduling = 4;
  static constexpr uint32_t kSpinLockSleeper = 8;
  static constexpr uint32_t kWaitTimeMask =
      ~(kSpinLockHeld | kSpinLockCooperative | kSpinLockDisabledScheduling);

 private:
  // One acquisition attempt from the observed word. Returns the observed word: the lock was
  // taken exactly when the result lacks the held bit.
  uint32_t TryLockInternal(uint32_t lock_value, uint32_t wait_cycles) {
    if ((lock_value & kSpinLockHeld) != 0) return lock_value;
    uint32_t sched_disabled_bit = 0;
    if ((lock_value & kSpinLockCooperative) == 0 && RaiseSchedulingDisableDepth()) {
      sched_disabled_bit = kSpinLockDisabledScheduling;
    }
    if (!lockword_.compare_exchange_strong(
            lock_value, lock_value | kSpinLockHeld | wait_cycles | sched_disabled_bit,
            std::memory_order_acquire, std::memory_order_relaxed)) {
      if (sched_disabled_bit != 0) LowerSchedulingDisableDepth();
    }
    return lock_value;
  }

  void SlowLock() KVTX_ATTRIBUTE_COLD;
  void SlowUnlock(uint32_t lock_value) KVTX_ATTRIBUTE_COLD;
  uint32_t SpinLoop();
  [[noreturn]] void FailAssertHeld() const KVTX_ATTRIBUTE_COLD;

  std::atomic<uint32_t> lockword_;
};

// Holds a spin lock for its scope.
class SCOPED_LOCKABLE SpinLockHolder {
 public:
  explicit SpinLockHolder(SpinLock* lock) EXCLUSIVE_LOCK_FUNCTION(lock) : lock_(lock) {
    lock_->lock();
  }
  SpinLockHolder(const SpinLockHolder&) = delete;
  SpinLockHolder& operator=(const SpinLockHolder&) = delete;
  ~SpinLockHolder() UNLOCK_FUNCTION() { lock_->unlock(); }

 private:
  SpinLock* lock_;
};

// Installs the function told about every contended acquisition that recorded a wait:
// (lock address, cycles waited). Only the first registration takes effect.
void RegisterSpinLockProfiler(void (*fn)(const void* lock, int64_t wait_cycles));

}  // namespace base_internal
}  // namespace KVTx_corex

#include "corelib/base/thread_identity.h"
