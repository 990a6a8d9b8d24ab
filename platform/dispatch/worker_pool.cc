#include "platform/dispatch/worker_pool.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/process_exit.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

namespace platform::dispatch::internal {
namespace {

// Enough for waits nested several levels deep on every core; a program that blocks more
// workers than this at once deadlocks, as it would with the platform's queues.
constexpr int kMaxThreads = 255;
// Long enough that bursts of work reuse threads, short enough that an idle process sheds them.
constexpr auto kIdleTimeout = std::chrono::seconds(5);

thread_local bool is_worker = false;
// Serial drains the calling worker is in, and the blocks it queued without waking anyone.
// -1: not draining.
thread_local int drain_priority = -1;
thread_local int held_blocks = 0;

}  // namespace

WorkerPool& WorkerPool::shared() {
  // Never destroyed: detached workers may still run while the process exits.
  static WorkerPool* const pool = new WorkerPool();
  return *pool;
}

WorkerPool::WorkerPool()
    : parallelism_(std::max(2, static_cast<int>(std::thread::hardware_concurrency()))) {
  pthread_atfork(&PrepareFork, &ParentAfterFork, &ChildAfterFork);
  foundation::AtProcessExit(foundation::ExitStage::kQueues, [] { shared().quiesce(); });
}

void WorkerPool::quiesce() {
  foundation::MutexLock lock(mutex_);
  exiting_ = true;
  cv_.notify_all();  // idle workers park
  // A worker that exits the process waits for itself.
  const int self = is_worker ? 1 : 0;
  const auto deadline = foundation::ExitDeadline();
  while (threads_ - parked_ - blocked_ - self > 0 && lock.waitUntil(rested_, deadline)) {
  }
}

void WorkerPool::parkLocked(foundation::MutexLock& lock) {
  ++parked_;
  rested_.notify_all();
  for (;;) lock.wait(never_);
}

void WorkerPool::PrepareFork() NO_THREAD_SAFETY_ANALYSIS {
  shared().mutex_.lock();
}

void WorkerPool::ParentAfterFork() NO_THREAD_SAFETY_ANALYSIS {
  shared().mutex_.unlock();
}

void WorkerPool::ChildAfterFork() NO_THREAD_SAFETY_ANALYSIS {
  // Work queued in the parent waits for the next submission to start a worker.
  WorkerPool& pool = shared();
  pool.threads_ = 0;
  pool.idle_ = 0;
  pool.signals_ = 0;
  pool.blocked_ = 0;
  pool.parked_ = 0;
  pool.mutex_.unlock();
}

SerialDrainScope::SerialDrainScope(int priority) : outerPriority_(drain_priority) {
  drain_priority = priority;
}

SerialDrainScope::~SerialDrainScope() {
  drain_priority = outerPriority_;
}

bool WorkerPool::holdsWork() {
  return held_blocks > 0;
}

void WorkerPool::submitReturning(std::shared_ptr<Queue> queue, int priority) {
  foundation::MutexLock lock(mutex_);
  tasks_[priority].push_back(std::move(queue));
}

void WorkerPool::submit(std::shared_ptr<Queue> queue, int priority) {
  bool wake = false;
  // Waking a thread would cost more than the block: the draining worker runs it after its
  // current block instead.
  const bool hold =
      is_worker && drain_priority >= 0 && priority <= drain_priority && queue->runsShortBlocks();
  {
    foundation::MutexLock lock(mutex_);
    tasks_[priority].push_back(std::move(queue));
    if (hold || exiting_) {
      if (hold) ++held_blocks;
    } else if (idle_ > 0) {
      --idle_;
      ++signals_;
      wake = true;
    } else {
      maybeSpawnLocked();
    }
  }
  // Signalled once the mutex is free, so the woken worker does not at once block on it. The
  // signal is already counted: whichever idle worker wakes first takes it.
  if (wake) cv_.notify_one();
}

void WorkerPool::willBlock() {
  if (!is_worker) return;
  bool wake = false;
  {
    foundation::MutexLock lock(mutex_);
    ++blocked_;
    // A blocked worker counts as at rest: the exit may be waiting for this one.
    if (exiting_) rested_.notify_all();
    if (held_blocks > 0 && hasWorkLocked()) {
      // The held blocks may be what this thread waits for: someone else runs them now.
      if (idle_ > 0) {
        --idle_;
        ++signals_;
        wake = true;
      } else {
        maybeSpawnLocked();
      }
    } else if (hasWorkLocked() && idle_ == 0) {
      maybeSpawnLocked();
    }
    held_blocks = 0;
  }
  if (wake) cv_.notify_one();
}

void WorkerPool::didUnblock() {
  if (!is_worker) return;
  foundation::MutexLock lock(mutex_);
  --blocked_;
}

void WorkerPool::maybeSpawnLocked() {
  // Once exiting, nothing is handed out any more: a new thread would only park.
  if (exiting_) return;
  // Threads that are signalled or just spawned count as running.
  const int running = threads_ - idle_ - blocked_;
  if (running >= parallelism_ || threads_ >= kMaxThreads) return;
  // A worker owns nothing on the heap: the system may give a new thread the id of one of the
  // process's threads that has ended, and a leak check at exit then takes the live worker for
  // the ended thread and looks at none of its memory. Started with the pool as its argument,
  // a parked worker holds nothing only it points to. A thread that cannot be made leaves the
  // work to the running workers and the next submission.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, &WorkerStart, this) == 0) ++threads_;
  pthread_attr_destroy(&attributes);
}

void* WorkerPool::WorkerStart(void* pool) {
  static_cast<WorkerPool*>(pool)->workerMain();
  return nullptr;
}

bool WorkerPool::hasWorkLocked() const {
  return std::any_of(std::begin(tasks_), std::end(tasks_),
                     [](const auto& tasks) { return !tasks.empty(); });
}

std::shared_ptr<Queue> WorkerPool::popLocked() {
  for (auto& tasks : tasks_) {
    if (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      return task;
    }
  }
  return nullptr;
}

std::shared_ptr<Queue> WorkerPool::take() {
  // Whatever this worker held, it now takes from the pool itself.
  held_blocks = 0;
  foundation::MutexLock lock(mutex_);
  for (;;) {
    if (exiting_) parkLocked(lock);
    if (auto task = popLocked()) return task;
    ++idle_;
    const auto deadline = foundation::Clock::now() + kIdleTimeout;
    while (signals_ == 0 && !exiting_ && lock.waitUntil(cv_, deadline)) {
    }
    if (signals_ > 0) {
      --signals_;  // the signaller already took this thread off the idle count
      continue;
    }
    --idle_;
    if (!hasWorkLocked() && !exiting_) {
      --threads_;
      return nullptr;
    }
  }
}

void WorkerPool::workerMain() {
  is_worker = true;
  pthread_setname_np(pthread_self(), "dispatch-worker");
  while (auto queue = take()) {
    queue->runReleased();
    // The blocks may have been the first to need part of a system library.
    foundation::MoveExitHookToFront();
  }
}

}  // namespace platform::dispatch::internal
