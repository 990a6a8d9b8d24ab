#pragma once

// The per-thread semaphore every blocked thread of the library sleeps on. Its operations are
// replaceable hooks with plain C names (defined by the base runtime), so that a cooperative
// scheduler can take over blocking and waking; by default they use the thread's waiter.

#include "corelib/base/thread_identity.h"
#include "corelib/synchronization/kernel_timeout.h"

#include <atomic>

namespace KVTx_corex {
namespace synchronization_internal {

class PerThreadSem {
 public:
  PerThreadSem() = delete;

  // Advances the identity's tick count; a thread that has waited for more than the idle
  // period is poked so that it can report itself idle.
  static void Tick(base_internal::ThreadIdentity* identity);

  // A counter raised while the calling thread waits (made per thread on first use).
  static void SetThreadBlockedCounter(std::atomic<int>* counter);
  static std::atomic<int>* GetThreadBlockedCounter();

  static void Init(base_internal::ThreadIdentity* identity);
  static void Post(base_internal::ThreadIdentity* identity);
  // Waits for a post to the calling thread; false when t passed first.
  static bool Wait(KernelTimeout t);
};

}  // namespace synchronization_internal
}  // namespace KVTx_corex

extern "C" {
void KVTx_CorexInternalPerThreadSemInit(KVTx_corex::base_internal::ThreadIdentity* identity);
void KVTx_CorexInternalPerThreadSemPost(KVTx_corex::base_internal::ThreadIdentity* identity);
void KVTx_CorexInternalPerThreadSemPoke(KVTx_corex::base_internal::ThreadIdentity* identity);
bool KVTx_CorexInternalPerThreadSemWait(KVTx_corex::synchronization_internal::KernelTimeout t);
// Sleeps the calling thread for d, counting it as blocked meanwhile.
void KVTx_CorexInternalSleepFor(KVTx_corex::Duration d);
}

namespace KVTx_corex {
namespace synchronization_internal {

inline void PerThreadSem::Init(base_internal::ThreadIdentity* identity) {
  KVTx_CorexInternalPerThreadSemInit(identity);
}

inline void PerThreadSem::Post(base_internal::ThreadIdentity* identity) {
  KVTx_CorexInternalPerThreadSemPost(identity);
}

inline bool PerThreadSem::Wait(KernelTimeout t) {
  return KVTx_CorexInternalPerThreadSemWait(t);
}

}  // namespace synchronization_internal
}  // namespace KVTx_corex
