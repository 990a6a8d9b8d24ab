/*
 * Drives real threads through starting, performing, cancelling and finishing. The tests poll
 * isFinished, because a started thread is detached and cannot be joined.
 */
#include "platform/foundation/thread.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform::foundation {
namespace {

using std::chrono::milliseconds;

// The entry looks at the cancelled flag between passes of its loop, so a test ends the thread with
// cancel() followed by wakeUp().
std::shared_ptr<Thread> StartNamedLoopThread() {
  auto thread = Thread::create([] {
    const auto loop = RunLoop::current();
    while (!Thread::current()->isCancelled()) loop->runOnce();
  });
  thread->setName("loop thread");
  thread->start();
  return thread;
}

void WaitFinished(const Thread& thread) {
  while (!thread.isFinished()) std::this_thread::sleep_for(milliseconds(1));
}

TEST_CASE("a thread runs its entry once and moves from executing to finished") {
  std::atomic<bool> ran{false};
  std::shared_ptr<Thread> seen;
  auto thread = Thread::create([&] {
    ran = true;
    // Written without a lock: the test reads it after isFinished() has returned true, and that
    // acquire load makes the write visible.
    seen = Thread::current();
  });
  CHECK_FALSE(thread->isStarted());
  CHECK_FALSE(thread->isExecuting());
  thread->start();
  WaitFinished(*thread);
  CHECK(ran);
  CHECK(seen == thread);
  CHECK_FALSE(thread->isExecuting());
  CHECK(Thread::current() == Thread::mainThread());
}

TEST_CASE("a waiting perform runs the block on the target thread before returning") {
  auto thread = StartNamedLoopThread();
  std::shared_ptr<Thread> ran_on;
  int value = 0;
  // Plain variables are enough here, since the waiting call returns after the block has run and
  // the lock in the completion orders the writes.
  thread->perform(
      [&] {
        ran_on = Thread::current();
        value = 42;
      },
      true);
  CHECK(value == 42);
  CHECK(ran_on == thread);
  thread->cancel();
  // cancel() sets only a flag, which a loop asleep inside runOnce would not notice.
  thread->runLoop()->wakeUp();
  WaitFinished(*thread);
}

TEST_CASE("perform on the calling thread runs at once only when waiting") {
  const auto self = Thread::current();
  int value = 0;
  self->perform([&] { value = 1; }, true);
  CHECK(value == 1);
  self->perform([&] { value = 2; }, false);
  // The second block is still queued; it runs in the pass below.
  CHECK(value == 1);
  CHECK(self->runLoop()->runOnce(Clock::now() + std::chrono::seconds(10)));
  CHECK(value == 2);
}

TEST_CASE("blocks for a finished thread are dropped and waiting callers released") {
  auto thread = Thread::create([] {});
  thread->start();
  WaitFinished(*thread);
  // Counts who still holds a block: each lambda copies the pointer, so a count of 1 at the end
  // means both lambdas are gone.
  auto token = std::make_shared<int>(0);
  bool ran = false;
  thread->perform([&ran, token] { ran = true; }, true);
  thread->perform([&ran, token] { ran = true; }, false);
  CHECK_FALSE(ran);
  CHECK(token.use_count() == 1);  // the dropped blocks released what they held
}

// The child starts a thread: it runs in a new process.
constexpr char kStartedOnceTest[] = "a thread is started once";
TEST_CASE(kStartedOnceTest) {
  KVT_CHECK_DEATH_IN_NEW_PROCESS(
      kStartedOnceTest,
      {
        auto thread = Thread::create([] {});
        thread->start();
        thread->start();
      },
      "a thread is started at most once");
}

}  // namespace
}  // namespace platform::foundation
