#include "platform/dispatch/queue.h"
#include "platform/dispatch/semaphore.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform::dispatch {
namespace kvt_dispatch_semaphore_test {

using foundation::DeadlineAfter;
using std::chrono::milliseconds;

constexpr auto kPatience = std::chrono::seconds(10);

TEST_CASE("a semaphore hands out its count and then blocks until signalled") {
  auto semaphore = Semaphore::create(2);
  CHECK(semaphore->wait(foundation::Clock::now()));
  CHECK(semaphore->wait(foundation::Clock::now()));
  CHECK_FALSE(semaphore->wait(DeadlineAfter(milliseconds(10))));
  CHECK_FALSE(semaphore->signal());  // nobody waiting
  CHECK(semaphore->wait(foundation::Clock::now()));

  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    CHECK(semaphore->wait(DeadlineAfter(kPatience)));
    woke = true;
  });
  std::this_thread::sleep_for(milliseconds(20));
  CHECK_FALSE(woke);
  semaphore->signal();
  waiter.join();
  CHECK(woke);
}

TEST_CASE("blocks waiting on semaphores do not starve the queue that must wake them") {
  // More waiting blocks than the machine has cores: the last block can only run if the pool
  // starts threads for it while the others wait.
  const int waiting = static_cast<int>(std::thread::hardware_concurrency()) * 2 + 4;
  auto queue = Queue::createConcurrent("test.starvation");
  auto gate = Semaphore::create(0);
  auto done = Semaphore::create(0);
  // The blocks hold what they use: the last of them may still be running when the test's own
  // wait returns.
  for (int i = 0; i < waiting; ++i) {
    queue->async([gate, done] {
      gate->wait();
      done->signal();
    });
  }
  queue->async([gate, waiting] {
    for (int i = 0; i < waiting; ++i) gate->signal();
  });
  for (int i = 0; i < waiting; ++i) REQUIRE(done->wait(DeadlineAfter(kPatience)));
}

TEST_CASE("a negative starting count is a fatal error") {
  KVT_CHECK_DEATH(Semaphore::create(-1), "a semaphore cannot start below zero (-1)");
}

}  // namespace kvt_dispatch_semaphore_test
}  // namespace platform::dispatch
