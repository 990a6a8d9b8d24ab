#include "corelib/synchronization/notification.h"
#include "util/time/simulated_clock.h"
#include "util/time/steady_clock.h"

#include <doctest/doctest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace util {
namespace {

using KVTx_corex::Condition;
using KVTx_corex::Mutex;
using KVTx_corex::MutexLock;
using KVTx_corex::Notification;
using KVTx_corex::Seconds;
using KVTx_corex::Time;
using KVTx_corex::UnixEpoch;

const Time kStart = UnixEpoch() + Seconds(1000);

// A thread waiting on `clock` until `deadline` or until `*ready`; `returned` and `result`
// tell how the wait ended.
struct Waiter {
  Mutex mu;
  bool ready = false;
  std::atomic<bool> returned{false};
  std::atomic<bool> result{false};
  std::thread thread;

  void Start(Clock* clock, Time deadline) {
    thread = std::thread([this, clock, deadline] {
      MutexLock l(&mu);
      result = clock->AwaitWithDeadline(&mu, Condition(&ready), deadline);
      returned = true;
    });
  }
  void MakeReady() {
    MutexLock l(&mu);
    ready = true;
  }
  void Join() { thread.join(); }
};

TEST_CASE("a wait that need not wait returns at once, adds no wake-up and still counts") {
  SimulatedClock clock(kStart);
  Mutex mu;
  MutexLock l(&mu);
  bool ready = true;
  CHECK(clock.AwaitWithDeadline(&mu, Condition(&ready), kStart + Seconds(5)));
  ready = false;
  // A deadline not later than now does not wait either.
  CHECK_FALSE(clock.AwaitWithDeadline(&mu, Condition(&ready), kStart));
  CHECK_FALSE(clock.AwaitWithDeadline(&mu, Condition(&ready), kStart - Seconds(1)));
  CHECK_FALSE(clock.GetEarliestWakeupTime().has_value());
  // The three calls are there to be waited for.
  clock.WaitUntilThreadsAsleep(3);
  CHECK(clock.TimeNow() == kStart);
}

TEST_CASE("setting the time to a deadline wakes its waiter; moving back wakes nobody") {
  SimulatedClock clock(kStart);
  Waiter w;
  w.Start(&clock, kStart + Seconds(10));
  clock.WaitUntilThreadsAsleep(1);
  CHECK(clock.GetEarliestWakeupTime() == kStart + Seconds(10));

  clock.SetTime(kStart - Seconds(100));
  CHECK(clock.TimeNow() == kStart - Seconds(100));
  clock.AdvanceTime(Seconds(109));
  CHECK_FALSE(w.returned.load());
  CHECK(clock.GetEarliestWakeupTime() == kStart + Seconds(10));

  clock.SetTime(kStart + Seconds(10));
  w.Join();
  CHECK(w.returned.load());
  CHECK_FALSE(w.result.load());
  CHECK_FALSE(clock.GetEarliestWakeupTime().has_value());
}

TEST_CASE("a waiter whose condition comes true leaves early; its deadline stays until passed") {
  SimulatedClock clock(kStart);
  Waiter w;
  w.Start(&clock, kStart + Seconds(10));
  clock.WaitUntilThreadsAsleep(1);
  w.MakeReady();
  w.Join();
  CHECK(w.result.load());
  CHECK(clock.GetEarliestWakeupTime() == kStart + Seconds(10));
  clock.AdvanceTime(Seconds(9));
  CHECK(clock.GetEarliestWakeupTime() == kStart + Seconds(10));
  clock.AdvanceTime(Seconds(1));
  CHECK_FALSE(clock.GetEarliestWakeupTime().has_value());
}

// Waiters are released one by one: the test holds every waiter's mutex, so the advancing
// thread stops at each wake-up until the test lets go of that waiter's mutex. Letting go in
// the expected order lets each waiter in turn return; a wake-up in another order leaves the
// advancer stuck on a mutex the test still holds, and the expected waiter never returns.
void CheckWakeOrder(const std::vector<int>& deadlines,
                    const std::vector<int>& expected) NO_THREAD_SAFETY_ANALYSIS {
  SimulatedClock clock(kStart);
  std::vector<std::unique_ptr<Waiter>> waiters;
  for (int d : deadlines) {
    waiters.push_back(std::make_unique<Waiter>());
    waiters.back()->Start(&clock, kStart + Seconds(d));
    // One at a time, so that the arrival order is known.
    clock.WaitUntilThreadsAsleep(1);
  }
  for (auto& w : waiters) w->mu.lock();
  std::thread advancer([&] { clock.AdvanceTime(Seconds(100)); });
  size_t released = 0;
  for (int index : expected) {
    Waiter& w = *waiters[index];
    w.mu.unlock();
    ++released;
    const Time give_up = KVTx_corex::Now() + Seconds(10);
    while (!w.returned.load() && KVTx_corex::Now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CAPTURE(index);
    CHECK(w.returned.load());
    if (!w.returned.load()) break;
  }
  // Let everything finish, also after a failure.
  for (size_t i = released; i < expected.size(); ++i) waiters[expected[i]]->mu.unlock();
  advancer.join();
  for (auto& w : waiters) w->Join();
}

TEST_CASE("waiters wake in deadline order, and equal deadlines in the order they arrived") {
  CheckWakeOrder({1, 2, 3}, {0, 1, 2});
  CheckWakeOrder({3, 2, 1}, {2, 1, 0});
  CheckWakeOrder({5, 5, 5, 5}, {0, 1, 2, 3});
  CheckWakeOrder({3, 1, 2, 1, 3, 1}, {1, 3, 5, 2, 0, 4});
}

TEST_CASE("counting sleepers waits for that many more calls since the last mark") {
  SimulatedClock clock(kStart);
  Waiter a, b, c;
  a.Start(&clock, kStart + Seconds(1));
  b.Start(&clock, kStart + Seconds(1));
  clock.WaitUntilThreadsAsleep(2);
  CHECK(clock.GetEarliestWakeupTime() == kStart + Seconds(1));

  // Calls made before a catch-up do not count for the next wait.
  Mutex mu;
  {
    MutexLock l(&mu);
    bool yes = true;
    clock.AwaitWithDeadline(&mu, Condition(&yes), kStart);
  }
  clock.CatchUpThreadsAsleep();
  std::atomic<bool> counted{false};
  std::thread counter([&] {
    clock.WaitUntilThreadsAsleep(1);
    counted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CHECK_FALSE(counted.load());
  c.Start(&clock, kStart + Seconds(2));
  counter.join();
  CHECK(counted.load());

  clock.AdvanceTime(Seconds(2));
  a.Join();
  b.Join();
  c.Join();
}

TEST_CASE("sleeping follows the simulated time and destroying the clock wakes every waiter") {
  auto clock = std::make_unique<SimulatedClock>(kStart);
  std::atomic<int> slept{0};
  std::thread sleeper([&] {
    clock->Sleep(Seconds(5));
    slept = 1;
    clock->SleepUntil(kStart + Seconds(5));  // already reached: returns at once
    clock->SleepUntil(kStart + Seconds(60));
    slept = 2;
  });
  clock->WaitUntilThreadsAsleep(1);
  clock->AdvanceTime(Seconds(4));
  CHECK(slept.load() == 0);
  clock->AdvanceTime(Seconds(1));
  clock->WaitUntilThreadsAsleep(2);
  CHECK(slept.load() == 1);

  Waiter w;
  w.Start(clock.get(), KVTx_corex::InfiniteFuture());
  clock->WaitUntilThreadsAsleep(1);
  clock.reset();
  sleeper.join();
  w.Join();
  CHECK(slept.load() == 2);
  CHECK_FALSE(w.result.load());
}

// The waiter's condition comes true while its wake-up is under way: the test holds the
// waiter's mutex while the advancing call takes the record off the table and starts the
// wake-up, which then waits for that mutex; on release, the waiter and the wake-up race for
// it. On return the waiter keeps holding its mutex until the advancing call has finished: a
// wake-up still on its way would block on that mutex and the advance would never finish.
void RaceWakeUpWithCondition(SimulatedClock& clock, int* stuck) NO_THREAD_SAFETY_ANALYSIS {
  Mutex mu;
  bool ready = false;
  Notification advanced;
  std::atomic<bool> waiter_stuck{false};
  std::thread waiter([&] {
    MutexLock l(&mu);
    clock.AwaitWithDeadline(&mu, Condition(&ready), clock.TimeNow() + Seconds(1));
    if (!advanced.WaitForNotificationWithTimeout(Seconds(5))) waiter_stuck = true;
  });
  clock.WaitUntilThreadsAsleep(1);
  mu.lock();
  ready = true;
  std::thread advancer([&] {
    clock.AdvanceTime(Seconds(1));
    advanced.Notify();
  });
  while (clock.GetEarliestWakeupTime().has_value()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::microseconds(100));
  mu.unlock();
  advancer.join();
  waiter.join();
  *stuck += waiter_stuck.load();
}

TEST_CASE("a wait never returns while its wake-up is still on the way to the waiter's mutex") {
  SimulatedClock clock(kStart);
  int stuck = 0;
  for (int i = 0; i < 200 && stuck == 0; ++i) RaceWakeUpWithCondition(clock, &stuck);
  CHECK(stuck == 0);
}

TEST_CASE("the simulated steady clock moves with the wall clock") {
  using maps_shared_client_clock::SteadyTime;
  maps_shared_client_clock::SimulatedClock clock(kStart, SteadyTime(Seconds(50)));
  CHECK(clock.TimeNow() == kStart);
  CHECK(clock.SteadyTimeNow() == SteadyTime(Seconds(50)));

  clock.AdvanceTime(Seconds(10));
  CHECK(clock.TimeNow() == kStart + Seconds(10));
  CHECK(clock.SteadyTimeNow() == SteadyTime(Seconds(60)));

  clock.SetTime(SteadyTime(Seconds(40)));
  CHECK(clock.TimeNow() == kStart - Seconds(10));
  clock.SetTime(kStart + Seconds(100));
  CHECK(clock.SteadyTimeNow() == SteadyTime(Seconds(150)));

  CHECK(clock.AbsoluteFromRelative(SteadyTime(Seconds(151))) == kStart + Seconds(101));
  CHECK(clock.RelativeFromAbsolute(kStart + Seconds(90)) == SteadyTime(Seconds(140)));

  Waiter w;
  w.Start(&clock, kStart + Seconds(103));
  clock.WaitUntilThreadsAsleep(1);
  clock.SetTime(SteadyTime(Seconds(153)));
  w.Join();
  CHECK(w.returned.load());

  std::thread sleeper([&] { clock.Sleep(Seconds(7)); });
  clock.WaitUntilThreadsAsleep(1);
  clock.CatchUpThreadsAsleep();
  clock.AdvanceTime(Seconds(7));
  sleeper.join();
  CHECK(clock.SteadyTimeNow() == SteadyTime(Seconds(160)));
}

}  // namespace
}  // namespace util
