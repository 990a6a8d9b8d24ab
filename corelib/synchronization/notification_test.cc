/*
 * Tests Notification and BlockingCounter with real threads: release of waiters, timeouts,
 * destruction right after a wait, and misuse that must end the process. Sleeps give threads time
 * to block, and atomics collect what they did for the main thread to check.
 */
#include "corelib/synchronization/blocking_counter.h"
#include "corelib/synchronization/notification.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace KVTx_corex {
namespace {

TEST_CASE("a notification releases every waiter, before and after it fires") {
  Notification n;
  CHECK_FALSE(n.HasBeenNotified());
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      n.WaitForNotification();
      released.fetch_add(1);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CHECK(released.load() == 0);
  n.Notify();
  for (auto& t : waiters) t.join();
  CHECK(released.load() == 4);
  CHECK(n.HasBeenNotified());
  n.WaitForNotification();  // already notified: returns at once
  // The flag is read before the timeout matters, so even a negative one reports true.
  CHECK(n.WaitForNotificationWithTimeout(Seconds(-1)));
  CHECK(n.WaitForNotificationWithDeadline(InfinitePast()));
}

TEST_CASE("timed notification waits report whether it fired in time") {
  Notification never;
  const Time start = Now();
  CHECK_FALSE(never.WaitForNotificationWithTimeout(Milliseconds(20)));
  // Allows 1 ms less than the 20 ms timeout, so a wait measured slightly short still passes.
  CHECK(Now() - start >= Milliseconds(19));
  CHECK_FALSE(never.WaitForNotificationWithDeadline(Now() - Seconds(1)));

  Notification soon;
  std::thread notifier([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    soon.Notify();
  });
  CHECK(soon.WaitForNotificationWithTimeout(Seconds(30)));
  notifier.join();
}

TEST_CASE("a notification may be destroyed right after the wait it released") {
  for (int i = 0; i < 200; ++i) {
    auto* n = new Notification;
    std::thread notifier([n] { n->Notify(); });
    n->WaitForNotification();
    delete n;  // Notify may still be inside its unlock: the destructor waits for it
    notifier.join();
  }
}

TEST_CASE("a blocking counter releases its waiter when the last decrement arrives") {
  constexpr int kThreads = 8;
  BlockingCounter counter(kThreads);
  std::atomic<int> zero_reports{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      finished.fetch_add(1);
      if (counter.DecrementCount()) zero_reports.fetch_add(1);
    });
  }
  counter.Wait();
  // Each thread raises finished before it decrements, so all 8 are visible once Wait returns,
  // without a join.
  CHECK(finished.load() == kThreads);
  for (auto& t : threads) t.join();
  // Only the decrement that reaches zero returns true. The joins come first because that thread
  // may still be adding its report when Wait returns.
  CHECK(zero_reports.load() == 1);

  BlockingCounter empty(0);
  empty.Wait();  // done at once
}

// The count stays at 1, so the first Wait is still blocked when the second call arrives and trips
// the check.
void WaitTwice() {
  BlockingCounter counter(1);
  std::thread first([&] { counter.Wait(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  counter.Wait();
}

TEST_CASE("blocking counter misuse is fatal") {
  KVT_CHECK_DEATH(BlockingCounter(-1), "BlockingCounter initial_count negative");
  KVT_CHECK_DEATH(
      {
        BlockingCounter counter(1);
        counter.DecrementCount();
        counter.DecrementCount();
      },
      "BlockingCounter::DecrementCount() called too many times");
  KVT_CHECK_DEATH(WaitTwice(), "multiple threads called Wait()");
}

}  // namespace
}  // namespace KVTx_corex
