#include "platform/additions/thread_blocks_additions.h"

#include <chrono>
#include <thread>
#include <utility>

using platform::foundation::Block;
using platform::foundation::Thread;

void KVTx_hbx_runBlockOnCurrentThread(const Block& block) {
  block();
}

void KVTx_hbx_performBlock(Thread& thread, Block block) {
  if (Thread::current().get() == &thread) {
    block();
    return;
  }
  KVTx_hbx_performWaitingUntilDone(thread, false, std::move(block));
}

void KVTx_hbx_performWaitingUntilDone(Thread& thread, bool wait, Block block) {
  thread.perform([block = std::move(block)] { KVTx_hbx_runBlockOnCurrentThread(block); }, wait);
}

void KVTx_hbx_performBlockInBackground(Block block) {
  Thread::detachNewThread([block = std::move(block)] { KVTx_hbx_runBlockOnCurrentThread(block); });
}

void KVTx_HBXSimpleWorkerThread::main() {
  // Our run loop waits for work even when nothing is scheduled on it, so it needs no
  // placeholder source to stay up; it ends only through cancellation.
  const auto& loop = runLoop();
  while (!isCancelled()) loop->runOnce();
}

void KVTx_HBXSimpleWorkerThread::cancel() {
  Thread::cancel();
  if (!runLoop()->isCurrent()) {
    // An empty block is enough to end the pass the worker is waiting in.
    KVTx_hbx_performWaitingUntilDone(*this, false, [] {});
  }
}

void KVTx_HBXSimpleWorkerThread::stop() {
  if (runLoop()->isCurrent()) {
    Thread::cancel();
    return;
  }
  if (!isStarted()) {
    // Nothing would ever finish the wait below.
    Thread::cancel();
    return;
  }
  KVTx_hbx_performWaitingUntilDone(*this, true, [this] { cancel(); });
  while (!isFinished() || isExecuting()) {
    std::this_thread::sleep_for(std::chrono::microseconds(10));
  }
}
