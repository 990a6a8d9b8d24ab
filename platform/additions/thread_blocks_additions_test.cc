/*
 * Exercises blocks performed across threads and the ways a worker ends. The tests of the main
 * thread's queue pump its run loop themselves, because nothing else runs it while a test body
 * executes. Blocks capture test locals by reference, so a test waits for the thread that runs them
 * before reading the results. Atomics, a gate or a waiting perform carry those results between
 * threads.
 */
#include "platform/additions/thread_blocks_additions.h"
#include "platform/foundation/run_loop.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::foundation::Clock;
using platform::foundation::DeadlineAfter;
using platform::foundation::RunLoop;
using platform::foundation::Thread;
using std::chrono::milliseconds;

// Bounds waits that are expected to succeed: a passing run goes on as soon as its condition holds,
// so only a failure costs the full ten seconds.
constexpr auto kPatience = std::chrono::seconds(10);

std::shared_ptr<KVTx_HBXSimpleWorkerThread> StartWorker() {
  auto worker = std::make_shared<KVTx_HBXSimpleWorkerThread>();
  worker->setName("simple worker");
  worker->start();
  return worker;
}

// Polls on the calling thread, so whatever done() reads must be atomic or otherwise synchronised.
// The condition is tested before the clock: one that already holds returns true without sleeping.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = DeadlineAfter(kPatience);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// A one-shot gate a block can wait on.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers an open() that came before the wait as well as spurious wakeups; a bare
    // wait could miss the only notification and block forever.
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST_CASE("performing a block on the calling thread runs it before returning") {
  bool ran = false;
  KVTx_hbx_performBlock(*Thread::current(), [&] { ran = true; });
  CHECK(ran);
}

TEST_CASE("from another thread a block is queued until the receiver's run loop runs") {
  const auto main_thread = Thread::mainThread();
  std::atomic<bool> ran{false};
  std::atomic<bool> on_main{false};
  std::thread([&] {
    KVTx_hbx_performBlock(*main_thread, [&] {
      on_main = Thread::isMainThread();
      ran = true;
    });
    CHECK_FALSE(ran);  // returned before the main thread ran anything
  }).join();
  // The main thread was blocked in join() and has not run its loop since, so the block must still
  // be queued.
  CHECK_FALSE(ran);
  CHECK(RunLoop::main()->runUntil([&] { return ran.load(); }, DeadlineAfter(kPatience)));
  CHECK(on_main);
}

TEST_CASE("a non-waiting perform queues even on the receiving thread") {
  std::vector<std::string> log;
  KVTx_hbx_performWaitingUntilDone(*Thread::current(), false, [&] { log.push_back("queued"); });
  log.push_back("returned");
  KVTx_hbx_performWaitingUntilDone(*Thread::current(), true, [&] { log.push_back("waited"); });
  // Exactly two entries: the waiting perform ran its own block directly, ahead of the one queued
  // earlier, and did not drain the queue. The single pass below then appends "queued" as the
  // third.
  CHECK(log == std::vector<std::string>{"returned", "waited"});
  CHECK(RunLoop::main()->runOnce(DeadlineAfter(kPatience)));
  CHECK(log.back() == "queued");
}

TEST_CASE("a worker runs performed blocks in order of arrival, on its own thread") {
  auto worker = StartWorker();
  // A plain vector is enough: only the worker touches it until the waiting perform below, queued
  // behind all 100 blocks, has returned.
  std::vector<int> order;
  std::atomic<int> elsewhere{0};
  for (int i = 0; i < 100; ++i) {
    KVTx_hbx_performBlock(*worker, [&, i] {
      if (Thread::current() != worker) elsewhere++;
      order.push_back(i);
    });
  }
  int last = -1;
  KVTx_hbx_performWaitingUntilDone(*worker, true, [&] { last = order.back(); });
  CHECK(last == 99);
  CHECK(elsewhere == 0);
  for (int i = 0; i < 100; ++i) CHECK(order[i] == i);
  worker->stop();
  CHECK(worker->isFinished());
  CHECK_FALSE(worker->isExecuting());
  worker->stop();  // a finished worker: returns at once
}

TEST_CASE("stop on the worker itself ends the thread after the current pass") {
  auto worker = StartWorker();
  Gate gate;
  std::atomic<bool> stop_returned{false};
  std::atomic<bool> later_in_pass{false};
  std::atomic<bool> next_pass{false};
  Gate entered;
  KVTx_hbx_performBlock(*worker, [&] {
    entered.open();
    gate.wait();
  });
  // Without this wait the worker might not have begun the first block yet, and the two blocks
  // below could land in the same pass as it.
  entered.wait();
  // Both queued while the worker is busy: they run together in its next pass.
  KVTx_hbx_performBlock(*worker, [&] {
    worker->stop();
    stop_returned = true;
  });
  KVTx_hbx_performBlock(*worker, [&] {
    later_in_pass = true;
    // Queued rather than run at once, although this is the worker itself, so it needs another
    // pass. That pass must not come, since stop() has already marked the thread cancelled.
    KVTx_hbx_performWaitingUntilDone(*worker, false, [&] { next_pass = true; });
  });
  gate.open();
  CHECK(WaitUntil([&] { return worker->isFinished(); }));
  CHECK(stop_returned);
  CHECK(later_in_pass);
  CHECK_FALSE(next_pass);
}

TEST_CASE("cancel from another thread wakes an idle worker, which then ends") {
  auto worker = StartWorker();
  // Returns only once the loop has served the empty block, so the cancel below meets a running
  // loop and not a thread still starting.
  KVTx_hbx_performWaitingUntilDone(*worker, true, [] {});  // it is running its loop
  worker->cancel();
  CHECK(worker->isCancelled());
  CHECK(WaitUntil([&] { return worker->isFinished(); }));
}

TEST_CASE("stopping a worker that was never started returns at once") {
  auto worker = std::make_shared<KVTx_HBXSimpleWorkerThread>();
  worker->stop();
  CHECK(worker->isCancelled());
  CHECK_FALSE(worker->isStarted());
}

TEST_CASE("a background block runs on a new thread") {
  std::atomic<bool> ran{false};
  std::atomic<bool> on_main{true};
  KVTx_hbx_performBlockInBackground([&] {
    // Stored before ran, the flag the test waits for, so the final check sees the block's answer
    // and not the initial true.
    on_main = Thread::isMainThread();
    ran = true;
  });
  CHECK(WaitUntil([&] { return ran.load(); }));
  CHECK_FALSE(on_main);
}

}  // namespace
