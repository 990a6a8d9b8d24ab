#include "platform/dispatch/queue.h"

#include "corelib/base/raw_logging.h"
#include "platform/dispatch/scheduler.h"
#include "platform/dispatch/worker_pool.h"
#include "platform/foundation/process_exit.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <optional>
#include <utility>

namespace platform::dispatch {
namespace {

// How many blocks of a serial queue one worker runs back to back before it lets the pool
// interleave other work; and how many the main queue runs in one pass of the main run loop
// before the pass goes on to its timers (the display link among them).
constexpr int kDrainBudget = 64;

constexpr char kMainQueueLabel[] = "main";

// A block shorter than this runs sooner on a thread that is awake than on one woken for it: a
// wake-up costs tens of microseconds on a busy machine.
constexpr int64_t kShortBlockNanos = 20'000;
// What a queue's blocks count as before any has run: long.
constexpr int64_t kAssumedBlockNanos = 1'000'000;

QualityOfService EffectiveQos(QualityOfService qos, const std::shared_ptr<Queue>& target) {
  if (qos != QualityOfService::kUnspecified || target == nullptr) return qos;
  return target->qualityOfService();
}

}  // namespace

// The queues whose blocks the calling thread is running, innermost first. `exclusive` marks a
// queue that cannot start anything else until the block returns.
class Queue::Frame {
 public:
  Frame(const Queue* queue, bool exclusive) : queue_(queue), exclusive_(exclusive), outer_(top) {
    top = this;
  }
  ~Frame() { top = outer_; }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  static const Frame* Top() { return top; }
  const Queue* queue() const { return queue_; }
  bool exclusive() const { return exclusive_; }
  const Frame* outer() const { return outer_; }

 private:
  static thread_local Frame* top;
  const Queue* const queue_;
  const bool exclusive_;
  Frame* const outer_;
};

thread_local Queue::Frame* Queue::Frame::top = nullptr;

std::shared_ptr<Queue> Queue::createSerial(std::string label, QualityOfService qos,
                                           std::shared_ptr<Queue> target) {
  return std::make_shared<Queue>(Private{}, Kind::kSerial, std::move(label), qos,
                                 std::move(target));
}

std::shared_ptr<Queue> Queue::createConcurrent(std::string label, QualityOfService qos,
                                               std::shared_ptr<Queue> target) {
  return std::make_shared<Queue>(Private{}, Kind::kConcurrent, std::move(label), qos,
                                 std::move(target));
}

std::shared_ptr<Queue> Queue::main() {
  static const auto* const queue = new std::shared_ptr<Queue>(std::make_shared<Queue>(
      Private{}, Kind::kMain, kMainQueueLabel, QualityOfService::kUserInteractive, nullptr));
  return *queue;
}

std::shared_ptr<Queue> Queue::global(QualityOfService qos) {
  auto make = [](const char* label, QualityOfService q) {
    return new std::shared_ptr<Queue>(
        std::make_shared<Queue>(Private{}, Kind::kGlobal, label, q, nullptr));
  };
  static const auto* const interactive =
      make("global.user-interactive", QualityOfService::kUserInteractive);
  static const auto* const initiated =
      make("global.user-initiated", QualityOfService::kUserInitiated);
  static const auto* const standard = make("global.default", QualityOfService::kDefault);
  static const auto* const utility = make("global.utility", QualityOfService::kUtility);
  static const auto* const background = make("global.background", QualityOfService::kBackground);
  switch (qos) {
  case QualityOfService::kUserInteractive:
    return *interactive;
  case QualityOfService::kUserInitiated:
    return *initiated;
  case QualityOfService::kUtility:
    return *utility;
  case QualityOfService::kBackground:
    return *background;
  case QualityOfService::kDefault:
  case QualityOfService::kUnspecified:
    break;
  }
  return *standard;
}

std::string Queue::currentLabel() {
  if (const Frame* frame = Frame::Top()) return frame->queue()->label();
  if (foundation::Thread::isMainThread()) return kMainQueueLabel;
  return std::string();
}

Queue::Queue(Private, Kind kind, std::string label, QualityOfService qos,
             std::shared_ptr<Queue> target)
    : kind_(kind), label_(std::move(label)), qos_(EffectiveQos(qos, target)),
      target_(std::move(target)),
      width_(kind == Kind::kConcurrent || kind == Kind::kGlobal ? INT_MAX : 1),
      blockNanos_(kAssumedBlockNanos) {}

bool Queue::runsShortBlocks() const {
  return blockNanos_.load(std::memory_order_relaxed) < kShortBlockNanos;
}

Queue::~Queue() = default;

int Queue::poolPriority() const {
  switch (qos_) {
  case QualityOfService::kUserInteractive:
    return 0;
  case QualityOfService::kUserInitiated:
    return 1;
  case QualityOfService::kDefault:
  case QualityOfService::kUnspecified:
    return 2;
  case QualityOfService::kUtility:
    return 3;
  case QualityOfService::kBackground:
    return 4;
  }
  return 2;
}

int Queue::releaseLocked() {
  int released = 0;
  while (suspended_ == 0 && !exclusive_ && !pending_.empty()) {
    Item& next = pending_.front();
    const bool exclusive = isExclusive(next);
    if (exclusive && running_ > 0) break;
    exclusive_ = exclusive;
    ready_.push_back(std::move(next));
    pending_.pop_front();
    ++running_;
    ++released;
  }
  return released;
}

void Queue::dispatchReleased(int count) {
  for (int i = 0; i < count; ++i) {
    if (target_ != nullptr) {
      target_->enqueue(Item{nullptr, shared_from_this(), false});
    } else if (kind_ == Kind::kMain) {
      foundation::RunLoop::main()->perform([self = shared_from_this()] { self->runReleased(); });
    } else {
      internal::WorkerPool::shared().submit(shared_from_this(), poolPriority());
    }
  }
}

void Queue::enqueue(Item item) {
  int released;
  {
    foundation::MutexLock lock(mutex_);
    pending_.push_back(std::move(item));
    released = releaseLocked();
  }
  dispatchReleased(released);
}

void Queue::execute(Item& item) {
  const Frame frame(this, isExclusive(item));
  if (item.sub != nullptr) {
    item.sub->runReleased();
  } else {
    item.block();
  }
  // The block's captures go before the next block of the queue can start.
  item = Item{};
}

int Queue::complete() {
  foundation::MutexLock lock(mutex_);
  --running_;
  // Only the exclusive block itself runs while exclusive_ is set, so this is that block.
  exclusive_ = false;
  return releaseLocked();
}

void Queue::runReleased() {
  const bool pooledSerial = width_ == 1 && target_ == nullptr && kind_ != Kind::kMain;
  const bool onMainLoop = kind_ == Kind::kMain;
  // The main queue's blocks queued before this pass began, the first of them ready.
  size_t queuedBefore = 0;
  if (onMainLoop) {
    foundation::MutexLock lock(mutex_);
    queuedBefore = ready_.size() + pending_.size();
  }
  std::optional<internal::SerialDrainScope> drain;
  if (pooledSerial) drain.emplace(poolPriority());
  for (int budget = kDrainBudget;; --budget) {
    Item item;
    {
      foundation::MutexLock lock(mutex_);
      item = std::move(ready_.front());
      ready_.pop_front();
    }
    const TimePoint start = Clock::now();
    execute(item);
    const int64_t nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    const int64_t average = blockNanos_.load(std::memory_order_relaxed);
    blockNanos_.store(average + (nanos - average) / 8, std::memory_order_relaxed);
    const int released = complete();
    drain.reset();
    // A serial queue on the pool keeps its worker for its next block instead of handing it
    // back: that saves a wake-up per block.
    // At exit the worker goes back to the pool, which parks it, instead of starting the next.
    if (released == 1 && pooledSerial && budget > 1 &&
        !internal::WorkerPool::shared().exiting()) {
      if (!internal::WorkerPool::holdsWork()) {
        drain.emplace(poolPriority());
        continue;
      }
      // Short blocks this worker queued wait for it: the queue goes back behind them, and the
      // worker takes them and then the queue, in turn and without a wake-up.
      internal::WorkerPool::shared().submitReturning(shared_from_this(), poolPriority());
      return;
    }
    // The main queue runs, in this pass, the blocks that were queued before it began: handed to
    // the run loop one at a time, each would wait for the next pass, and a pass also draws a
    // frame, so a queue fed faster than one block a frame would never catch up. A block queued
    // meanwhile runs on the next turn of the loop, after the pass's timers and observers (what
    // a block defers to "the next turn of the main queue" sees the transaction committed).
    // Once the process is ending on another thread, the pass under way ends without starting
    // another block.
    if (released == 1 && onMainLoop && --queuedBefore > 0 && budget > 1 &&
        !foundation::ProcessIsExiting()) {
      continue;
    }
    dispatchReleased(released);
    return;
  }
}

void Queue::async(Block block) {
  enqueue(Item{std::move(block), nullptr, false});
}

void Queue::barrierAsync(Block block) {
  enqueue(Item{std::move(block), nullptr, true});
}

void Queue::sync(const Block& block) {
  syncImpl(block, false);
}

void Queue::barrierSync(const Block& block) {
  syncImpl(block, true);
}

void Queue::syncImpl(const Block& block, bool barrier) {
  // The block needs a slot in this queue and in every queue it targets; the calling thread
  // must not be holding one of those exclusively.
  for (const Queue* queue = this; queue != nullptr; queue = queue->target_.get()) {
    for (const Frame* frame = Frame::Top(); frame != nullptr; frame = frame->outer()) {
      if (frame->queue() == queue &&
          (frame->exclusive() || (queue == this && barrier && !isGlobal()))) {
        KVTX_RAW_LOG(FATAL, "sync onto queue \"%s\" from a block that holds it would deadlock",
                     label_.c_str());
      }
    }
    if (queue->kind_ == Kind::kMain && foundation::Thread::isMainThread()) {
      KVTX_RAW_LOG(FATAL, "sync onto the main queue from the main thread would deadlock");
    }
  }

  if (target_ == nullptr && kind_ != Kind::kMain) {
    // An idle queue on the pool runs the block on the calling thread, as its only block.
    const Item probe{nullptr, nullptr, barrier};
    const bool exclusive = isExclusive(probe);
    bool inline_run = false;
    {
      foundation::MutexLock lock(mutex_);
      if (suspended_ == 0 && !exclusive_ && pending_.empty() && (!exclusive || running_ == 0)) {
        ++running_;
        exclusive_ = exclusive;
        inline_run = true;
      }
    }
    if (inline_run) {
      struct Finish {
        Queue* queue;
        ~Finish() { queue->dispatchReleased(queue->complete()); }
      } finish{this};
      const Frame frame(this, exclusive);
      block();
      return;
    }
  }

  foundation::Mutex mutex;
  std::condition_variable cv;
  bool done = false;
  enqueue(Item{[&] {
                 block();
                 foundation::MutexLock lock(mutex);
                 done = true;
                 cv.notify_one();
               },
               nullptr, barrier});
  internal::BlockingScope blocking;
  foundation::MutexLock lock(mutex);
  while (!done) lock.wait(cv);
}

void Queue::after(Duration delay, Block block) {
  internal::Scheduler::shared().schedule(
      foundation::DeadlineAfter(delay),
      [self = shared_from_this(), block = std::move(block)]() mutable {
        self->async(std::move(block));
      });
}

void Queue::suspend() {
  if (isGlobal()) return;
  foundation::MutexLock lock(mutex_);
  ++suspended_;
}

void Queue::resume() {
  if (isGlobal()) return;
  int released;
  {
    foundation::MutexLock lock(mutex_);
    if (suspended_ == 0) {
      KVTX_RAW_LOG(FATAL, "queue \"%s\" was resumed more often than it was suspended",
                   label_.c_str());
    }
    --suspended_;
    released = releaseLocked();
  }
  dispatchReleased(released);
}

}  // namespace platform::dispatch
