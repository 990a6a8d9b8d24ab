/*
 * Exercises run loops: mostly the main one, pumped on the test's own thread, and sometimes one
 * served by a second thread. The main loop is a single object that outlives each case, so handlers
 * that capture locals must have run, been invalidated or been removed before a case returns. Waits
 * on the main loop carry deadlines, so a lost wake-up fails a check instead of hanging. Cases that
 * end the process run in a child process.
 */
#include "platform/foundation/process_exit.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/timer.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace platform::foundation {
namespace {

using std::chrono::milliseconds;

// A generous bound for things that should happen at once: only a hang reaches it.
constexpr auto kPatience = std::chrono::seconds(10);

// A thread that serves its run loop until cancelled.
std::shared_ptr<Thread> StartLoopThread() {
  // runOnce gets no deadline, so an idle loop sleeps until something wakes it, and cancellation is
  // noticed only between passes.
  auto thread = Thread::create([] {
    const auto loop = RunLoop::current();
    while (!Thread::current()->isCancelled()) loop->runOnce();
  });
  thread->start();
  return thread;
}

// Cancels before waking: woken first, the loop could find itself not yet cancelled and go back to
// sleep. A wakeUp that falls between its check and its next pass is not lost, as it ends that
// pass. Returns once the thread has finished, so the caller may then drop locals that its handlers
// captured.
void StopLoopThread(Thread& thread) {
  thread.cancel();
  thread.runLoop()->wakeUp();
  while (!thread.isFinished()) std::this_thread::sleep_for(milliseconds(1));
}

TEST_CASE("the main thread owns the main run loop") {
  CHECK(Thread::isMainThread());
  CHECK(RunLoop::current() == RunLoop::main());
  CHECK(RunLoop::main()->isCurrent());
  std::thread([] {
    CHECK_FALSE(Thread::isMainThread());
    CHECK_FALSE(RunLoop::main()->isCurrent());
    CHECK(RunLoop::current() != RunLoop::main());
    CHECK(RunLoop::current() == RunLoop::current());
  }).join();
}

TEST_CASE("blocks from other threads run on the loop's thread in the order they came") {
  const auto loop = RunLoop::main();
  // Touched only on the main thread, by the blocks and by the runUntil condition, so it needs no
  // lock. off_thread is atomic because a block on a wrong thread would write it.
  std::vector<int> order;
  std::atomic<int> off_thread{0};
  std::thread producer([&] {
    for (int i = 0; i < 200; ++i) {
      loop->perform([&, i] {
        if (!Thread::isMainThread()) off_thread++;
        order.push_back(i);
      });
    }
  });
  CHECK(loop->runUntil([&] { return order.size() == 200; }, DeadlineAfter(kPatience)));
  producer.join();
  CHECK(off_thread == 0);
  for (int i = 0; i < 200; ++i) CHECK(order[i] == i);
}

TEST_CASE("a block queued during a pass runs in the next pass") {
  const auto loop = RunLoop::main();
  std::vector<std::string> log;
  loop->perform([&] {
    log.push_back("first");
    // Lands behind "second" and outside the batch this pass took at its start. Otherwise a block
    // that requeues itself could keep one pass going forever.
    loop->perform([&] { log.push_back("queued by first"); });
  });
  loop->perform([&] { log.push_back("second"); });
  CHECK(loop->runOnce(DeadlineAfter(kPatience)));
  CHECK(log == std::vector<std::string>{"first", "second"});
  CHECK(loop->runOnce(DeadlineAfter(kPatience)));
  CHECK(log.back() == "queued by first");
}

TEST_CASE("a pass with nothing to do times out or ends when woken") {
  const auto loop = RunLoop::main();
  CHECK_FALSE(loop->runOnce(DeadlineAfter(milliseconds(5))));
  CHECK_FALSE(loop->runUntil([] { return false; }, DeadlineAfter(milliseconds(5))));
  std::thread waker([&] {
    std::this_thread::sleep_for(milliseconds(20));
    loop->wakeUp();
  });
  // True whichever comes first: a wakeUp that arrives before the pass waits is kept and ends it.
  CHECK(loop->runOnce(DeadlineAfter(kPatience)));
  waker.join();
}

TEST_CASE("observers hear of each pass's start and of the loop going to sleep") {
  const auto loop = RunLoop::main();
  std::vector<std::string> log;
  auto both = std::make_shared<RunLoopObserver>(
      kRunLoopBeforeSources | kRunLoopBeforeWaiting, true, 1, [&](RunLoopObserver&, uint32_t a) {
        log.push_back(a == kRunLoopBeforeSources ? "sources" : "waiting");
      });
  // Before sleeping it queues a block, which the pass then runs instead of sleeping.
  auto once = std::make_shared<RunLoopObserver>(kRunLoopBeforeWaiting, false, 0,
                                                [&](RunLoopObserver&, uint32_t) {
                                                  log.push_back("once");
                                                  loop->perform([&] { log.push_back("block"); });
                                                });
  loop->addObserver(both);
  // Added last, but its order 0 puts it before both, whose order is 1: hence "once" ahead of
  // "waiting".
  loop->addObserver(once);
  CHECK(loop->runOnce(DeadlineAfter(kPatience)));
  CHECK(log == std::vector<std::string>{"sources", "once", "waiting", "block"});
  CHECK(!once->isValid());
  log.clear();
  // both repeats, so it must leave the loop before log goes out of scope. once invalidated itself
  // on its first call, so the next pass logs nothing although it waits.
  loop->removeObserver(both.get());
  CHECK_FALSE(loop->runOnce(DeadlineAfter(milliseconds(5))));
  CHECK(log.empty());
  CHECK(!loop->containsObserver(both.get()));
}

TEST_CASE("timers fire on their loop, earliest first, and one-shot timers only once") {
  const auto loop = RunLoop::main();
  std::vector<std::string> fired;
  const auto start = Clock::now();
  auto later = Timer::create(start + milliseconds(30), Duration(), false,
                             [&](Timer&) { fired.push_back("later"); });
  auto sooner = Timer::create(start + milliseconds(10), Duration(), false,
                              [&](Timer&) { fired.push_back("sooner"); });
  // Added against the order of their fire dates, so the order seen comes from the dates.
  loop->addTimer(later);
  loop->addTimer(sooner);
  loop->addTimer(sooner);  // the same timer again: no second entry
  CHECK(loop->runUntil([&] { return fired.size() == 2; }, DeadlineAfter(kPatience)));
  CHECK(Clock::now() - start >= milliseconds(30));
  CHECK(fired == std::vector<std::string>{"sooner", "later"});
  CHECK_FALSE(sooner->isValid());
  loop->runUntil(DeadlineAfter(milliseconds(20)));
  CHECK(fired.size() == 2);
}

TEST_CASE("a repeating timer skips fire dates it missed and stops when invalidated") {
  const auto loop = RunLoop::main();
  int count = 0;
  auto timer = Timer::create(milliseconds(10), true, [&](Timer& t) {
    if (++count == 3) t.invalidate();
  });
  loop->addTimer(timer);
  std::this_thread::sleep_for(milliseconds(55));  // five fire dates pass unserved
  // The next fire date lies after the pass that fired: compared with a time taken before the
  // pass, since this thread may be held back for any time after it.
  const auto before_pass = Clock::now();
  // The dates at about 10, 20, 30, 40 and 50 ms have all passed, yet the pass calls the handler
  // once and moves the next date beyond the present, not to 20 ms.
  CHECK(loop->runOnce(DeadlineAfter(kPatience)));
  CHECK(count == 1);
  CHECK(timer->fireDate() > before_pass);
  CHECK(loop->runUntil([&] { return !timer->isValid(); }, DeadlineAfter(kPatience)));
  CHECK(count == 3);
  loop->runUntil(DeadlineAfter(milliseconds(30)));
  CHECK(count == 3);
}

TEST_CASE("moving a timer's fire date earlier wakes the loop that waits for it") {
  auto thread = StartLoopThread();
  std::atomic<bool> fired{false};
  auto timer = Timer::create(std::chrono::hours(1), false, [&](Timer&) { fired = true; });
  thread->runLoop()->addTimer(timer);
  std::this_thread::sleep_for(milliseconds(20));  // let the loop go to sleep on the far date
  // Without a wake-up the loop would sleep out the hour, far longer than kPatience.
  timer->setFireDate(Clock::now());
  const auto deadline = DeadlineAfter(kPatience);
  while (!fired && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
  CHECK(fired);
  StopLoopThread(*thread);
}

TEST_CASE("fire runs the handler at once; an invalid timer is not scheduled") {
  int count = 0;
  auto repeating = Timer::create(std::chrono::hours(1), true, [&](Timer&) { ++count; });
  repeating->fire();
  CHECK(count == 1);
  CHECK(repeating->isValid());
  repeating->invalidate();
  repeating->fire();
  CHECK(count == 1);
  RunLoop::main()->addTimer(repeating);
  // False means that nothing ran and also that the refused timer left no wake-up behind.
  CHECK_FALSE(RunLoop::main()->runOnce(DeadlineAfter(milliseconds(5))));
}

// The children of these death tests start threads: they run in new processes.
constexpr char kOwningThreadTest[] = "only the owning thread may run a loop";
TEST_CASE(kOwningThreadTest) {
  // The deadline is due at once, so without the ownership check the pass would return and the
  // child would end without the expected message.
  KVT_CHECK_DEATH_IN_NEW_PROCESS(kOwningThreadTest,
                                 std::thread([] { RunLoop::main()->runOnce(Clock::now()); }).join(),
                                 "a run loop runs only on the thread that owns it");
}

// The timer is an hour away so that it cannot fire between the two adds. The loop thread is not
// stopped, as the second add ends the process.
constexpr char kOneLoopTest[] = "a timer belongs to one loop";
TEST_CASE(kOneLoopTest) {
  KVT_CHECK_DEATH_IN_NEW_PROCESS(
      kOneLoopTest,
      {
        auto timer = Timer::create(std::chrono::hours(1), false, [](Timer&) {});
        auto thread = StartLoopThread();
        RunLoop::main()->addTimer(timer);
        thread->runLoop()->addTimer(timer);
      },
      "a timer was added to a second run loop");
}

// Straight to the pipe: stdio may be flushed and closed when the last handlers run.
void Tell(const char* what) {
  (void)!::write(1, what, std::strlen(what));
}

constexpr char kExitElsewhereTest[] =
    "exiting on another thread ends the main loop's pass under way, and the loop runs nothing more";
// The child's main thread is inside a block when another thread calls exit. The exit hook waits
// for that pass, which writes "pass ", before the kQueues handler writes "queues ". The loop then
// rests, so the block that would write "again " stays queued.
TEST_CASE(kExitElsewhereTest) {
  const auto child = kvt_testing::RunInNewProcess(kExitElsewhereTest, [] {
    auto loop = RunLoop::main();
    AtProcessExit(ExitStage::kQueues, [] { Tell("queues "); });
    std::atomic<bool> in_pass{false};
    loop->perform([&] {
      in_pass = true;
      // Queued before the process begins to end; it must never run.
      RunLoop::main()->perform([] { Tell("again "); });
      // Keeps the pass open long enough for the other thread, which polls every millisecond, to
      // begin the exit during it.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Tell("pass ");
    });
    // May hold in_pass by reference although detached, because the main thread never leaves the
    // loop below.
    std::thread([&] {
      while (!in_pass) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::exit(0);
    }).detach();
    // The host's main thread goes on pumping until the process ends under it.
    for (;;) loop->runOnce(DeadlineAfter(std::chrono::milliseconds(10)));
  });
  REQUIRE(child.exited);
  CHECK(child.exit_code == 0);
  // doctest may print to the same output, so only the text before its first tag is compared.
  // Without a tag, find returns npos and substr keeps everything.
  CHECK(child.out.substr(0, child.out.find("[doctest]")) == "pass queues ");
}

}  // namespace
}  // namespace platform::foundation
