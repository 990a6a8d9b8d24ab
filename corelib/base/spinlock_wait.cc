#include "corelib/base/spinlock_wait.h"

#include "corelib/base/errno_saver.h"
#include "corelib/base/macros.h"

#include <sched.h>
#include <time.h>

namespace KVTx_corex {
namespace base_internal {

uint32_t SpinLockWait(std::atomic<uint32_t>* w, int n, const SpinLockWaitTransition trans[],
                      SchedulingMode scheduling_mode) {
  int loop = 0;
  for (;;) {
    uint32_t v = w->load(std::memory_order_acquire);
    int i = 0;
    while (i != n && v != trans[i].from) ++i;
    if (i == n) {
      KVTx_CorexInternalSpinLockDelay(w, v, ++loop, scheduling_mode);
    } else if (trans[i].to == v ||
               w->compare_exchange_strong(v, trans[i].to, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
      if (trans[i].done) return v;
    }
  }
}

int SpinLockSuggestedDelayNS(int loop) {
  // A linear congruential generator shared by all threads. Lost updates between threads only
  // make two delays alike, which is harmless, so relaxed accesses suffice.
  static std::atomic<uint64_t> delay_rand{0};
  uint64_t r = delay_rand.load(std::memory_order_relaxed);
  r = 0x5DEECE66DULL * r + 0xB;
  delay_rand.store(r, std::memory_order_relaxed);

  uint32_t clamped = static_cast<uint32_t>(loop);  // a negative loop counts as the largest
  if (clamped > 32) clamped = 32;
  const int delay = 131072 << (clamped / 8);
  return delay | ((delay - 1) & static_cast<int>(static_cast<uint32_t>(r)));
}

}  // namespace base_internal
}  // namespace KVTx_corex

extern "C" {

KVTX_ATTRIBUTE_WEAK void
KVTx_CorexInternalSpinLockDelay(std::atomic<uint32_t>* /*w*/, uint32_t /*value*/, int loop,
                                KVTx_corex::base_internal::SchedulingMode /*scheduling_mode*/) {
  KVTx_corex::base_internal::ErrnoSaver errno_saver;
  if (loop == 0) return;
  if (loop == 1) {
    sched_yield();
    return;
  }
  timespec tm;
  tm.tv_sec = 0;
  tm.tv_nsec = KVTx_corex::base_internal::SpinLockSuggestedDelayNS(loop);
  nanosleep(&tm, nullptr);
}

KVTX_ATTRIBUTE_WEAK void KVTx_CorexInternalSpinLockWake(std::atomic<uint32_t>* /*w*/,
                                                        bool /*all*/) {}

}  // extern "C"
