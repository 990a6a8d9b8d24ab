#pragma once

// Waiting for a 32-bit word to make one of a set of transitions, sleeping between looks with
// the spin lock's delay schedule. Shared by the spin lock and the once-only initialisation.

#include "corelib/base/scheduling_mode.h"

#include <atomic>
#include <cstdint>

namespace KVTx_corex {
namespace base_internal {

// When the word reads `from`, move it to `to`; if `done`, the wait ends there.
struct SpinLockWaitTransition {
  uint32_t from;
  uint32_t to;
  bool done;
};

// Waits until one of the n transitions with `done` set fires and returns the value it fired
// on. Transitions without `done` are applied and the wait continues; a value that matches no
// transition makes the thread sleep a little longer each time.
uint32_t SpinLockWait(std::atomic<uint32_t>* w, int n, const SpinLockWaitTransition trans[],
                      SchedulingMode scheduling_mode);

// Delay in nanoseconds for the loop-th sleep of a waiter: between d and 2d - 1, with d
// doubling every 8 loops from 131072 ns up to loop 32. Randomised so that waiters that
// started together do not wake together.
int SpinLockSuggestedDelayNS(int loop);

}  // namespace base_internal
}  // namespace KVTx_corex

// The operating-system delay and wake of a waiter on `w`, replaceable by a platform layer
// (hence plain, unmangled names and weak definitions). loop 0 returns at once, loop 1 yields
// the processor, and later loops sleep SpinLockSuggestedDelayNS(loop). Waking does nothing
// here: sleepers wake from their own timed sleep.
extern "C" {
void KVTx_CorexInternalSpinLockDelay(std::atomic<uint32_t>* w, uint32_t value, int loop,
                                     KVTx_corex::base_internal::SchedulingMode scheduling_mode);
void KVTx_CorexInternalSpinLockWake(std::atomic<uint32_t>* w, bool all);
}
