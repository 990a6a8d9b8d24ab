#pragma once

// The threads that run queue blocks. The pool keeps about as many threads running as the
// machine has cores. A worker that blocks in a dispatch wait (sync, a semaphore, a group) says
// so, and the pool starts another thread when work is waiting, so that blocks waiting for
// other blocks cannot starve the pool. Workers idle for a while end.
//
// A worker draining a serial queue that queues a block of a queue whose blocks run shorter
// than waking a sleeping thread takes (a cache answering each load on a concurrent callback
// queue) wakes no one for it: it holds the block in the pool and, after the block it is
// running, hands the serial queue back behind it and takes both in turn. A wait through
// dispatch (sync, a semaphore, a group) wakes a worker for held blocks first, so a block that
// waits for what it queued is not left waiting; a block that waits by other means (its own
// condition variable) for a short block it queued may wait until an idle worker's timeout.
//
// At exit (process_exit.h) the pool takes no more work: each worker parks for good once its
// block has run, and the exit hook waits for the running blocks to end. A worker blocked in a
// dispatch wait counts as at rest; when that wait ends it finishes its block and parks.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>

namespace platform::dispatch {

class Queue;

namespace internal {

class WorkerPool {
 public:
  // Priorities run from 0 (most urgent) to kPriorities - 1.
  static constexpr int kPriorities = 5;

  static WorkerPool& shared();

  // A worker will run one released block of `queue`.
  void submit(std::shared_ptr<Queue> queue, int priority);
  // As submit, from a worker that takes work from the pool next: nobody is woken for it.
  void submitReturning(std::shared_ptr<Queue> queue, int priority);
  // Whether the calling thread holds blocks it queued without waking anyone.
  static bool holdsWork();

  // Whether the process is exiting: workers park once their block has run.
  bool exiting() const { return exiting_.load(std::memory_order_acquire); }

  // Brackets a wait of the calling thread (no effect on threads that are not workers).
  void willBlock();
  void didUnblock();

 private:
  WorkerPool();
  // A forked child has none of the parent's workers: it starts from an empty pool.
  static void PrepareFork();
  static void ParentAfterFork();
  static void ChildAfterFork();
  static void* WorkerStart(void* pool);
  void workerMain();
  std::shared_ptr<Queue> take();
  std::shared_ptr<Queue> popLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  bool hasWorkLocked() const EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void maybeSpawnLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // The exit hook's step: stops handing out work and waits (until the exit deadline) for the
  // workers that run blocks to park.
  void quiesce();
  [[noreturn]] void parkLocked(foundation::MutexLock& lock) EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const int parallelism_;
  foundation::Mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Queue>> tasks_[kPriorities] GUARDED_BY(mutex_);
  int threads_ GUARDED_BY(mutex_) = 0;
  int idle_ GUARDED_BY(mutex_) = 0;     // waiting for work and not yet signalled
  int signals_ GUARDED_BY(mutex_) = 0;  // wake-ups handed to idle workers, not yet taken
  int blocked_ GUARDED_BY(mutex_) = 0;
  std::atomic<bool> exiting_{false};  // set under mutex_
  int parked_ GUARDED_BY(mutex_) = 0;
  std::condition_variable rested_;  // a worker parked or blocked while exiting
  std::condition_variable never_;   // parked workers wait on it; nobody signals it
};

// Marks the calling worker as draining a serial queue for the lifetime of the scope: short
// blocks it queues meanwhile are held for it (see above).
class SerialDrainScope {
 public:
  // `priority`: the serial queue's; only blocks at least as urgent are held, so that the worker
  // takes them before the queue it hands back.
  explicit SerialDrainScope(int priority);
  ~SerialDrainScope();
  SerialDrainScope(const SerialDrainScope&) = delete;
  SerialDrainScope& operator=(const SerialDrainScope&) = delete;

 private:
  const int outerPriority_;
};

// Tells the pool that the calling thread waits for the lifetime of the scope.
class BlockingScope {
 public:
  BlockingScope() { WorkerPool::shared().willBlock(); }
  ~BlockingScope() { WorkerPool::shared().didUnblock(); }
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;
};

}  // namespace internal
}  // namespace platform::dispatch
