#pragma once

// The per-thread waiter a blocked thread sleeps on: a pthread mutex and condition variable
// and a count of wake-ups not yet consumed, so a post that arrives before the wait is not
// lost. It lives in the waiter storage of the thread's identity.

#include "corelib/synchronization/kernel_timeout.h"

#include <pthread.h>

namespace KVTx_corex {
namespace synchronization_internal {

class WaiterBase {
 public:
  // Called while a thread keeps waiting: after a long enough wait (measured in ticks of its
  // identity), tells the allocator once that the thread is idle.
  static void MaybeBecomeIdle();

  // More than this many ticks of waiting make a thread idle.
  static constexpr int kIdlePeriods = 60;
};

class PthreadWaiter : public WaiterBase {
 public:
  PthreadWaiter();
  PthreadWaiter(const PthreadWaiter&) = delete;
  PthreadWaiter& operator=(const PthreadWaiter&) = delete;

  // Consumes a wake-up, waiting for one until t passes. False on timeout.
  bool Wait(KernelTimeout t);
  // Adds a wake-up and wakes the waiting thread.
  void Post();
  // Wakes the waiting thread without adding a wake-up, so that it re-checks its idle state.
  void Poke();

  // One timed wait on the condition; returns the pthread error code (ETIMEDOUT on timeout).
  int TimedWait(KernelTimeout t);

 private:
  // Signals the condition when a thread waits; the mutex must be held.
  void InternalCondVarPoke();

  pthread_mutex_t mu_;
  pthread_cond_t cv_;
  int waiter_count_;  // threads inside Wait
  int wakeup_count_;  // posts not yet consumed
};

}  // namespace synchronization_internal
}  // namespace KVTx_corex
