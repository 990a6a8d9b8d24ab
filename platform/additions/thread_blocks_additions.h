#pragma once

// Running blocks on a given thread through its run loop (how platform code hops onto the
// rendering thread, which is the main thread), and a worker thread that serves its run loop
// until it is cancelled.
//
// Blocks performed without waiting run later on the target thread, in the order they were
// queued, when its run loop next runs. A waiting perform from one run-loop thread to another
// that is itself waiting on the first deadlocks; callers must not make such cycles.

#include "platform/foundation/block.h"
#include "platform/foundation/thread.h"

// Calls the block on the calling thread: what the other functions run on the target thread.
void KVTx_hbx_runBlockOnCurrentThread(const platform::foundation::Block& block);

// On `thread` itself, runs the block at once, before returning; from any other thread, queues
// it on `thread`'s run loop and returns at once.
void KVTx_hbx_performBlock(platform::foundation::Thread& thread, platform::foundation::Block block);

// Always goes through `thread`'s run loop. Waiting, the block has run when this returns (at
// once when called on `thread`); not waiting, it is queued, also when called on `thread`.
void KVTx_hbx_performWaitingUntilDone(platform::foundation::Thread& thread, bool wait,
                                      platform::foundation::Block block);

// Runs the block on a new thread of its own.
void KVTx_hbx_performBlockInBackground(platform::foundation::Block block);

// A thread that runs its run loop until cancelled. Create it with std::make_shared and start
// it like any thread; blocks performed on it run in order of arrival.
class KVTx_HBXSimpleWorkerThread : public platform::foundation::Thread {
 public:
  // Marks the thread cancelled; from another thread also wakes its run loop, so that it ends
  // after the pass that is running.
  void cancel() override;

  // On the worker itself: marks it cancelled and returns; the thread ends after the current
  // pass. From another thread: cancels it on the worker and returns once the worker has
  // finished (at once for a worker that was never started).
  void stop();

 protected:
  void main() override;
};
