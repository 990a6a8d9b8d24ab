#pragma once

// Dispatch queues: blocks submitted to a queue run on threads the queue system owns.
// - A serial queue runs one block at a time, in submission order.
// - A concurrent queue starts its blocks in submission order and runs them side by side; a
//   barrier block waits for the blocks before it to finish and runs alone, and the blocks
//   after it wait for it.
// - The main queue is serial and runs its blocks on the main thread, in passes of the main run
//   loop (which the host pumps).
// - The global queues are concurrent, one per quality of service; barriers on them behave as
//   plain blocks and suspending them does nothing.
// A queue created with a target runs its blocks inside the target: a queue that targets a
// serial queue runs its blocks one at a time, interleaved with the target's own.
//
// Queues are shared objects; a queue with blocks still to run stays alive until they have
// run, also when the caller drops its reference. A suspended queue dropped by everyone is
// destroyed with its pending blocks unrun.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/block.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/quality_of_service.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace platform::dispatch {

using foundation::Block;
using foundation::Clock;
using foundation::Duration;
using foundation::QualityOfService;
using foundation::TimePoint;

namespace internal {
class WorkerPool;
}  // namespace internal

class Queue : public std::enable_shared_from_this<Queue> {
  struct Private {};

 public:
  // A queue without a target runs on the shared worker threads, at its quality of service
  // (unspecified: default). A queue with a target takes the target's quality of service when
  // its own is unspecified.
  static std::shared_ptr<Queue> createSerial(std::string label,
                                             QualityOfService qos = QualityOfService::kUnspecified,
                                             std::shared_ptr<Queue> target = nullptr);
  static std::shared_ptr<Queue>
  createConcurrent(std::string label, QualityOfService qos = QualityOfService::kUnspecified,
                   std::shared_ptr<Queue> target = nullptr);
  static std::shared_ptr<Queue> main();
  static std::shared_ptr<Queue> global(QualityOfService qos = QualityOfService::kDefault);

  // The label of the queue whose block the calling thread is running; on the main thread
  // outside any block the main queue's label; elsewhere "".
  static std::string currentLabel();

  enum class Kind { kSerial, kConcurrent, kMain, kGlobal };
  Queue(Private, Kind kind, std::string label, QualityOfService qos, std::shared_ptr<Queue> target);
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  const std::string& label() const { return label_; }
  QualityOfService qualityOfService() const { return qos_; }
  bool isConcurrent() const { return width_ > 1; }
  const std::shared_ptr<Queue>& target() const { return target_; }
  // Whether this queue's blocks have lately run shorter than a sleeping thread takes to wake.
  bool runsShortBlocks() const;

  // Submits the block and returns at once; it never runs on the calling thread.
  void async(Block block);
  // Runs the block on the queue and returns when it has run. It may run on the calling
  // thread when the queue is idle. Waiting on a queue that the calling thread holds (from a
  // block of a serial queue onto that queue or a queue that targets it, a barrier onto its own
  // queue, the main queue from the main thread) would deadlock and is a fatal error.
  void sync(const Block& block);
  // Barrier forms of async and sync; on a serial queue they are the plain forms.
  void barrierAsync(Block block);
  void barrierSync(const Block& block);
  // Submits the block after the delay has passed.
  void after(Duration delay, Block block);

  // While suspended, blocks that have not started yet wait; running blocks finish. Suspension
  // nests: each suspend needs its resume, and resuming more often is a fatal error.
  void suspend();
  void resume();

 private:
  friend class internal::WorkerPool;
  struct Item {
    Block block;
    std::shared_ptr<Queue> sub;  // a block of a queue that targets this one
    bool barrier = false;
  };
  class Frame;

  void enqueue(Item item);
  // Moves the blocks that may start now from pending_ to ready_; returns how many.
  int releaseLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Hands each released block to whatever runs this queue's blocks.
  void dispatchReleased(int count);
  // Runs one released block (and, on a serial queue, the ones it releases, for a while).
  void runReleased();
  void execute(Item& item);
  // A released block has finished; returns how many blocks that released.
  int complete();
  void syncImpl(const Block& block, bool barrier);
  bool isExclusive(const Item& item) const { return width_ == 1 || (item.barrier && !isGlobal()); }
  bool isGlobal() const { return kind_ == Kind::kGlobal; }
  int poolPriority() const;

  const Kind kind_;
  const std::string label_;
  const QualityOfService qos_;
  const std::shared_ptr<Queue> target_;
  const int width_;

  foundation::Mutex mutex_;
  std::deque<Item> pending_ GUARDED_BY(mutex_);
  std::deque<Item> ready_ GUARDED_BY(mutex_);
  int running_ GUARDED_BY(mutex_) = 0;         // released and not finished
  bool exclusive_ GUARDED_BY(mutex_) = false;  // a serial block or a barrier is released
  int suspended_ GUARDED_BY(mutex_) = 0;
  // A running average of how long this queue's blocks take, in nanoseconds. It starts long, so
  // a queue counts as short only once its blocks have shown it. Updated without a lock: a lost
  // update only delays the average.
  std::atomic<int64_t> blockNanos_;
};

}  // namespace platform::dispatch
