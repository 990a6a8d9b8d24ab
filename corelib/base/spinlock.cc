#include "corelib/base/spinlock.h"

#include "corelib/base/atomic_hook.h"
#include "corelib/base/call_once.h"
#include "corelib/base/cycleclock.h"
#include "corelib/base/raw_logging.h"
#include "corelib/base/spinlock_wait.h"
#include "corelib/base/sysinfo.h"

namespace KVTx_corex {
namespace base_internal {
namespace {

constinit AtomicHook<void (*)(const void* lock, int64_t wait_cycles)> spinlock_profiler;

// How many times a contended locker re-reads the word before it sleeps. Spinning only pays
// when the holder can run on another CPU at the same time.
once_flag adaptive_spin_once;
int adaptive_spin_count = 0;

void InitAdaptiveSpinCount() {
  adaptive_spin_count = NumCPUs() > 1 ? 1000 : 1;
}

}  // namespace

void RegisterSpinLockProfiler(void (*fn)(const void* lock, int64_t wait_cycles)) {
  spinlock_profiler.Store(fn);
}

uint32_t SpinLock::SpinLoop() {
  LowLevelCallOnce(&adaptive_spin_once, InitAdaptiveSpinCount);
  int c = adaptive_spin_count;
  uint32_t lock_value;
  do {
    lock_value = lockword_.load(std::memory_order_relaxed);
  } while ((lock_value & kSpinLockHeld) != 0 && --c > 0);
  return lock_value;
}

void SpinLock::SlowLock() {
  uint32_t lock_value = SpinLoop();
  lock_value = TryLockInternal(lock_value, 0);
  if ((lock_value & kSpinLockHeld) == 0) return;

  const SchedulingMode scheduling_mode = (lock_value & kSpinLockCooperative) != 0
                                             ? kScheduleCooperativeAndKernel
                                             : kScheduleKernelOnly;
  const int64_t wait_start_time = CycleClock::Now();
  uint32_t wait_cycles = 0;
  int lock_wait_call_count = 0;
  while ((lock_value & kSpinLockHeld) != 0) {
    // Mark a sleeper before sleeping, so that the unlocker takes its slow path and wakes us
    // (where the platform can wake sleepers at all).
    if ((lock_value & kWaitTimeMask) == 0) {
      if (lockword_.compare_exchange_strong(lock_value, lock_value | kSpinLockSleeper,
                                            std::memory_order_relaxed, std::memory_order_relaxed)) {
        lock_value |= kSpinLockSleeper;
      } else if ((lock_value & kSpinLockHeld) == 0) {
        // Released meanwhile: try again at once.
        lock_value = TryLockInternal(lock_value, wait_cycles);
        continue;
      } else if ((lock_value & kWaitTimeMask) == 0) {
        // Taken by another thread that has not marked anything yet: mark it.
        continue;
      }
    }

    ++lock_wait_call_count;
    KVTx_CorexInternalSpinLockDelay(&lockword_, lock_value, lock_wait_call_count, scheduling_mode);
    lock_value = SpinLoop();
    wait_cycles = EncodeWaitCycles(wait_start_time, CycleClock::Now());
    lock_value = TryLockInternal(lock_value, wait_cycles);
  }
}

void SpinLock::SlowUnlock(uint32_t lock_value) {
  KVTx_CorexInternalSpinLockWake(&lockword_, false);
  // A bare sleeper mark means the holder recorded no wait of its own.
  if ((lock_value & kWaitTimeMask) != kSpinLockSleeper) {
    spinlock_profiler(this, DecodeWaitCycles(lock_value));
  }
}

void SpinLock::FailAssertHeld() const {
  KVTX_RAW_LOG(FATAL, "thread should hold the lock on SpinLock %p", static_cast<const void*>(this));
  __builtin_unreachable();
}

uint32_t SpinLock::EncodeWaitCycles(int64_t wait_start_time, int64_t wait_end_time) {
  constexpr int kProfileTimestampShift = 7;
  constexpr int kLockwordReservedShift = 3;
  constexpr int64_t kMaxWaitTime = static_cast<int64_t>(kWaitTimeMask >> kLockwordReservedShift);
  int64_t scaled_wait_time = (wait_end_time - wait_start_time) >> kProfileTimestampShift;
  if (scaled_wait_time > kMaxWaitTime) scaled_wait_time = kMaxWaitTime;
  const uint32_t clamped =
      static_cast<uint32_t>(static_cast<uint64_t>(scaled_wait_time) << kLockwordReservedShift);
  // 0 would read as "nobody waits" and 8 as a bare sleeper; both would lose the wait.
  if (clamped == 0) return kSpinLockSleeper;
  if (clamped == kSpinLockSleeper) return kSpinLockSleeper + 8;
  return clamped;
}

int64_t SpinLock::DecodeWaitCycles(uint32_t lock_value) {
  return static_cast<int64_t>(lock_value & kWaitTimeMask) << 4;
}

}  // namespace base_internal
}  // namespace KVTx_corex
