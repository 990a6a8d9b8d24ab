/*
 * Exercises the group with real queues, threads and the main run loop: notification after mixed
 * work, the empty group, a wait that times out, and one leave too many.
 */
#include "platform/dispatch/group.h"
#include "platform/dispatch/semaphore.h"
#include "platform/foundation/run_loop.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform::dispatch {
namespace {

using foundation::DeadlineAfter;
using std::chrono::milliseconds;

// Bounds waits that are expected to succeed, so a failure ends the test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(10);

TEST_CASE("notification comes once, after all the group's work has finished") {
  auto group = Group::create();
  auto queue = Queue::createConcurrent("test.group");
  std::atomic<int> finished{0};
  std::atomic<int> seen_at_notify{-1};
  std::atomic<int> notified{0};
  for (int i = 0; i < 10; ++i) {
    group->async(queue, [&, i] {
      // Sleeps of 0, 1 and 2 ms let the blocks finish out of order.
      std::this_thread::sleep_for(milliseconds(i % 3));
      finished++;
    });
  }
  // Holds the count above zero until the thread below leaves, so notify() finds the group busy
  // even if all ten blocks have finished.
  group->enter();  // work outside any queue
  group->notify(Queue::main(), [&] {
    seen_at_notify = finished.load();
    notified++;
  });
  std::thread([&] {
    std::this_thread::sleep_for(milliseconds(10));
    finished++;
    group->leave();
  }).detach();
  // The notification goes to the main queue, which runs only in passes of the main run loop, so
  // this thread pumps the loop instead of blocking.
  CHECK(foundation::RunLoop::main()->runUntil([&] { return notified > 0; },
                                              DeadlineAfter(kPatience)));
  // Ten queued blocks and the one piece of work on the thread.
  CHECK(seen_at_notify == 11);
  CHECK(group->wait(DeadlineAfter(kPatience)));
  // Gives a second notification the time to show itself before the count is checked.
  foundation::RunLoop::main()->runUntil(DeadlineAfter(milliseconds(10)));
  CHECK(notified == 1);
}

TEST_CASE("an empty group notifies at once and waits return at once") {
  auto group = Group::create();
  // A deadline of now still succeeds, because wait() looks at the count before the clock.
  CHECK(group->wait(foundation::Clock::now()));
  auto done = Semaphore::create(0);
  group->notify(Queue::global(), [done] { done->signal(); });
  CHECK(done->wait(DeadlineAfter(kPatience)));
}

TEST_CASE("a wait times out while work is outstanding") {
  auto group = Group::create();
  group->enter();
  CHECK_FALSE(group->wait(DeadlineAfter(milliseconds(10))));
  group->leave();
  CHECK(group->wait(DeadlineAfter(milliseconds(10))));
}

TEST_CASE("leaving an empty group is a fatal error") {
  KVT_CHECK_DEATH(Group::create()->leave(), "a dispatch group was left more often than entered");
}

}  // namespace
}  // namespace platform::dispatch
