#include "platform/foundation/condition.h"

#include <doctest/doctest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace platform::foundation {
namespace {

using std::chrono::milliseconds;

TEST_CASE("a signal after a state change wakes the waiter, and none is lost before the wait") {
  Condition condition;
  condition.setName("update_condition");
  CHECK(condition.name() == "update_condition");
  bool ready = false;
  // The state changes and signals before the waiter locks: waiting on the state, not on the
  // signal, is what keeps the wake-up.
  std::thread setter([&] {
    condition.lock();
    ready = true;
    condition.signal();
    condition.unlock();
  });
  setter.join();
  condition.lock();
  while (!ready) condition.wait();
  condition.unlock();
  CHECK(ready);
}

TEST_CASE("broadcast wakes every waiter") {
  Condition condition;
  bool go = false;
  int woken = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      condition.lock();
      while (!go) condition.wait();
      ++woken;
      condition.unlock();
    });
  }
  condition.lock();
  go = true;
  condition.broadcast();
  condition.unlock();
  for (auto& t : waiters) t.join();
  CHECK(woken == 3);
}

TEST_CASE("a timed wait ends at its deadline, or early on a signal") {
  Condition condition;
  SUBCASE("deadline passes") {
    condition.lock();
    CHECK_FALSE(condition.waitUntil(Clock::now() + milliseconds(5)));
    CHECK_FALSE(condition.waitUntil(Clock::now() - milliseconds(5)));
    condition.unlock();
  }
  SUBCASE("signal comes first") {
    bool done = false;
    std::thread signaller([&] {
      std::this_thread::sleep_for(milliseconds(10));
      condition.lock();
      done = true;
      condition.signal();
      condition.unlock();
    });
    condition.lock();
    // An hour: only the signal can end this wait within the test's lifetime.
    const auto deadline = Clock::now() + std::chrono::hours(1);
    while (!done) REQUIRE(condition.waitUntil(deadline));
    condition.unlock();
    signaller.join();
  }
}

}  // namespace
}  // namespace platform::foundation
