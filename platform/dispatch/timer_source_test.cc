/*
 * Drives timer sources from the outside, on serial, concurrent, main and global queues, and checks
 * how often handlers run and in what order. Where timing matters, the tests wait on a semaphore,
 * an empty sync or the run loop with a ten-second limit, so a slow machine delays them rather than
 * failing them. Short sleeps serve to keep a handler busy or to give an unwanted extra run time to
 * show itself. Handlers capture the test's locals by reference, so a test has to see its source
 * finish before it returns.
 */
#include "platform/dispatch/semaphore.h"
#include "platform/dispatch/timer_source.h"
#include "platform/foundation/run_loop.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace platform::dispatch {
namespace kvt_dispatch_timer_source_test {

using foundation::DeadlineAfter;
using std::chrono::milliseconds;

constexpr auto kPatience = std::chrono::seconds(10);

TEST_CASE("a one-shot timer source fires once on its queue after the start delay") {
  auto queue = Queue::createSerial("test.timer");
  auto source = TimerSource::create(queue);
  std::atomic<int> fired{0};
  std::atomic<bool> on_queue{true};
  source->setEventHandler([&] {
    if (Queue::currentLabel() != "test.timer") on_queue = false;
    fired++;
  });
  const auto start = foundation::Clock::now();
  source->schedule(milliseconds(20));
  // The timer thread handles due times in order, one at a time: once a block submitted after
  // the same delay has been handed on, the source's fire has come. A sleep of the test's own
  // would not prove that on a loaded machine.
  auto fire_passed = Semaphore::create(0);
  Queue::global()->after(milliseconds(20), [fire_passed] { fire_passed->signal(); });
  REQUIRE(fire_passed->wait(DeadlineAfter(kPatience)));
  CHECK(fired == 0);  // created suspended
  source->resume();
  // resume() queues the handler before it returns, so on this serial queue the empty block can run
  // only after the handler has.
  queue->sync([] {});
  CHECK(fired == 1);  // the fire that came while suspended is delivered on resume
  // Twice the start delay: if the source repeated, a second run would have raised the count by
  // now.
  std::this_thread::sleep_for(milliseconds(40));
  queue->sync([] {});
  CHECK(fired == 1);
  CHECK(on_queue);
  CHECK(foundation::Clock::now() - start >= milliseconds(20));
}

TEST_CASE("a repeating timer source on the main queue fires as the run loop runs") {
  auto source = TimerSource::create(Queue::main());
  int fired = 0;
  bool cancelled = false;
  source->setEventHandler([&] {
    // Cancelling from inside the handler finds it running, so the cancel handler is submitted only
    // after this third run returns.
    if (++fired == 3) source->cancel();
  });
  source->setCancelHandler([&] {
    CHECK(fired == 3);
    cancelled = true;
  });
  source->schedule(milliseconds(5), milliseconds(5));
  source->resume();
  CHECK(foundation::RunLoop::main()->runUntil([&] { return cancelled; }, DeadlineAfter(kPatience)));
  CHECK(source->isCancelled());
  // Six intervals' worth of run loop: a fire that outlived the cancellation would push the count
  // past 3.
  foundation::RunLoop::main()->runUntil(DeadlineAfter(milliseconds(30)));
  CHECK(fired == 3);
}

TEST_CASE("cancelling waits for a running handler before the cancel handler runs") {
  auto queue = Queue::createConcurrent("test.timer.cancel");
  auto source = TimerSource::create(queue);
  auto entered = Semaphore::create(0);
  std::atomic<bool> handler_done{false};
  std::atomic<bool> order_ok{false};
  auto cancel_ran = Semaphore::create(0);
  source->setEventHandler([&] {
    entered->signal();
    std::this_thread::sleep_for(milliseconds(20));
    handler_done = true;
  });
  source->setCancelHandler([&] {
    order_ok = handler_done.load();
    cancel_ran->signal();
  });
  source->schedule(Duration::zero(), milliseconds(100));
  source->resume();
  REQUIRE(entered->wait(DeadlineAfter(kPatience)));
  // The handler signals before its 20 ms sleep, so this call normally lands in the middle of the
  // run and must leave the cancel handler to the end of it.
  source->cancel();
  REQUIRE(cancel_ran->wait(DeadlineAfter(kPatience)));
  CHECK(order_ok);
}

TEST_CASE("a repeating source's handlers never overlap, and its cancel handler comes last") {
  // Handlers take longer than the interval, on a queue that would run them side by side.
  auto queue = Queue::createConcurrent("test.timer.overlap");
  auto source = TimerSource::create(queue);
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
  std::atomic<int> runs{0};
  std::atomic<bool> cancel_handler_ran{false};
  std::atomic<bool> ran_after_cancel_handler{false};
  std::atomic<bool> cancel_handler_saw_running{false};
  auto cancelled = Semaphore::create(0);
  source->setEventHandler([&] {
    if (cancel_handler_ran) ran_after_cancel_handler = true;
    const int now = ++running;
    int most = most_running;
    // Raises the recorded maximum without a lock. A failed exchange reloads `most`, so the loop
    // ends once this value is stored or another thread has stored one at least as high.
    while (now > most && !most_running.compare_exchange_weak(most, now)) {
    }
    std::this_thread::sleep_for(milliseconds(3));
    --running;
    // With a fire due every 200 microseconds and 3 ms per run, about 15 fires fall into each run
    // and are merged into one further run.
    if (++runs == 10) source->cancel();
  });
  source->setCancelHandler([&] {
    cancel_handler_saw_running = running > 0;
    cancel_handler_ran = true;
    cancelled->signal();
  });
  source->schedule(Duration::zero(), std::chrono::microseconds(200));
  source->resume();
  REQUIRE(cancelled->wait(DeadlineAfter(kPatience)));
  queue->sync([] {});
  std::this_thread::sleep_for(milliseconds(10));
  CHECK(most_running == 1);
  CHECK(runs >= 10);
  CHECK_FALSE(cancel_handler_saw_running);
  CHECK_FALSE(ran_after_cancel_handler);
}

TEST_CASE("rescheduling and cancelling let go of the pending fires at once") {
  auto source = TimerSource::create(Queue::global());
  source->setEventHandler([] {});
  // Each call replaces the fire armed by the one before. If replaced fires stayed until due, an
  // hour from now, their references would bring the count to about 1001.
  for (int i = 0; i < 1000; ++i) source->schedule(std::chrono::hours(1));
  // This test's reference and the one pending fire.
  CHECK(source.use_count() == 2);
  source->resume();
  source->cancel();
  std::weak_ptr<TimerSource> watch = source;
  source.reset();
  CHECK(watch.expired());
}

// The source starts with a suspension count of 1: the first resume takes it to 0 and the second
// finds nothing left to undo.
TEST_CASE("resuming a timer source more often than suspended is a fatal error") {
  KVT_CHECK_DEATH(
      {
        auto source = TimerSource::create(Queue::global());
        source->resume();
        source->resume();
      },
      "a timer source was resumed more often than suspended");
}

}  // namespace kvt_dispatch_timer_source_test
}  // namespace platform::dispatch
