#pragma once

// Once-only initialisation on a single 32-bit control word. Needs nothing but zeroed memory,
// so it works for process-wide tables built before or during static initialisation, and it
// never allocates. After completion the cost is one acquire load.

#include "corelib/base/low_level_scheduling.h"
#include "corelib/base/macros.h"
#include "corelib/base/scheduling_mode.h"
#include "corelib/base/spinlock_wait.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

namespace KVTx_corex {

class once_flag;

namespace base_internal {

// Control word states.
inline constexpr uint32_t kOnceInit = 0;
inline constexpr uint32_t kOnceRunning = 0x65C2937B;
inline constexpr uint32_t kOnceWaiter = 0x05A308D2;
inline constexpr uint32_t kOnceDone = 221;

std::atomic<uint32_t>* ControlWord(once_flag* flag);

// Runs fn(args...) unless the control word says it ran; concurrent callers wait until the
// winner finished. Callers test for kOnceDone first.
template <typename Callable, typename... Args>
KVTX_ATTRIBUTE_NOINLINE void CallOnceImpl(std::atomic<uint32_t>* control,
                                          SchedulingMode scheduling_mode, Callable&& fn,
                                          Args&&... args) {
  static const SpinLockWaitTransition trans[] = {
      {kOnceInit, kOnceRunning, true},
      {kOnceRunning, kOnceWaiter, false},
      {kOnceDone, kOnceDone, true},
  };
  SchedulingHelper maybe_disable_scheduling(scheduling_mode);
  uint32_t old_control = kOnceInit;
  if (control->compare_exchange_strong(old_control, kOnceRunning, std::memory_order_relaxed) ||
      SpinLockWait(control, 3, trans, scheduling_mode) == kOnceInit) {
    std::invoke(std::forward<Callable>(fn), std::forward<Args>(args)...);
    old_control = control->exchange(kOnceDone, std::memory_order_release);
    if (old_control == kOnceWaiter) KVTx_CorexInternalSpinLockWake(control, true);
  }
}

// call_once for the library's own internals: the calling thread is never switched out by a
// cooperative scheduler while it runs or waits for the initialiser.
template <typename Callable, typename... Args>
void LowLevelCallOnce(once_flag* flag, Callable&& fn, Args&&... args);

}  // namespace base_internal

// The state of a once-only initialisation. Zero-initialised storage is a valid, unstarted
// flag, so a flag in static storage needs no constructor to run.
class once_flag {
 public:
  constexpr once_flag() : control_(base_internal::kOnceInit) {}
  once_flag(const once_flag&) = delete;
  once_flag& operator=(const once_flag&) = delete;

 private:
  friend std::atomic<uint32_t>* base_internal::ControlWord(once_flag* flag);
  std::atomic<uint32_t> control_;
};

// Runs fn(args...) exactly once per flag, however many threads call at the same moment; every
// caller returns only after the call finished.
template <typename Callable, typename... Args>
void call_once(once_flag& flag, Callable&& fn, Args&&... args) {
  std::atomic<uint32_t>* control = base_internal::ControlWord(&flag);
  if (KVTX_PREDICT_FALSE(control->load(std::memory_order_acquire) != base_internal::kOnceDone)) {
    base_internal::CallOnceImpl(control, base_internal::kScheduleCooperativeAndKernel,
                                std::forward<Callable>(fn), std::forward<Args>(args)...);
  }
}

namespace base_internal {

inline std::atomic<uint32_t>* ControlWord(once_flag* flag) {
  return &flag->control_;
}

template <typename Callable, typename... Args>
void LowLevelCallOnce(once_flag* flag, Callable&& fn, Args&&... args) {
  std::atomic<uint32_t>* control = ControlWord(flag);
  if (KVTX_PREDICT_FALSE(control->load(std::memory_order_acquire) != kOnceDone)) {
    CallOnceImpl(control, kScheduleKernelOnly, std::forward<Callable>(fn),
                 std::forward<Args>(args)...);
  }
}

}  // namespace base_internal
}  // namespace KVTx_corex
