/*
 * Exercises CondVar together with Mutex, using real threads: signalling one or all waiters, timed
 * waits that expire or are signalled, and waits made under a shared lock. In each threaded case
 * the awaited state changes under the mutex and waiters test it in a loop, so a signal sent before
 * a thread starts waiting is not needed for progress. Short sleeps only make the interesting
 * interleavings likely.
 */
#include "corelib/synchronization/mutex.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace KVTx_corex {
namespace {

using std::chrono::milliseconds;

// Whether another thread could take the lock right now (taking and dropping it). Lock state
// that crosses threads is beyond the static analysis.
bool LockableElsewhere(Mutex* mu, bool shared) NO_THREAD_SAFETY_ANALYSIS {
  // The attempt needs its own thread because the caller may itself hold the mutex. The join makes
  // it safe to capture got by reference, and a lock that was obtained is dropped before the result
  // is returned.
  bool got = false;
  std::thread([&]() NO_THREAD_SAFETY_ANALYSIS {
    got = shared ? mu->try_lock_shared() : mu->try_lock();
    if (got) {
      if (shared) {
        mu->unlock_shared();
      } else {
        mu->unlock();
      }
    }
  }).join();
  return got;
}

TEST_CASE("a bounded queue on two condition variables passes every item exactly once") {
  Mutex mu;
  CondVar not_empty;
  CondVar not_full;
  std::deque<int> queue;  // guarded by mu
  constexpr size_t kCapacity = 4;
  constexpr int kProducers = 4;
  constexpr int kConsumers = 4;
  constexpr int kItemsEach = 2000;
  std::atomic<long> sum{0};
  std::atomic<int> received{0};

  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 1; i <= kItemsEach; ++i) {
        MutexLock l(&mu);
        while (queue.size() == kCapacity) not_full.Wait(&mu);
        // Producer p adds p * 2000 + 1 to p * 2000 + 2000, so the four ranges cover 1 to 8000
        // without overlap.
        queue.push_back(p * kItemsEach + i);
        not_empty.Signal();
      }
    });
  }
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&] {
      for (;;) {
        int item;
        {
          MutexLock l(&mu);
          while (queue.empty()) {
            // An empty queue alone does not mean the end, as producers may still be running. Only
            // 8000 received items do, and that count is raised after the mutex is released, so it
            // can lag behind the last pop.
            if (received.load() == kProducers * kItemsEach) return;
            // Timed, so that a consumer left waiting after the last item notices the end.
            not_empty.WaitWithTimeout(&mu, Milliseconds(5));
          }
          item = queue.front();
          queue.pop_front();
          not_full.Signal();
        }
        sum.fetch_add(item);
        received.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  const long n = long{kProducers} * kItemsEach;
  CHECK(received.load() == n);
  // With n = 8000 the sum must be 32004000. Together with the count this exposes a lost item or
  // one delivered twice in its place.
  CHECK(sum.load() == n * (n + 1) / 2);
}

TEST_CASE("SignalAll wakes every waiter and each takes the mutex in turn") {
  Mutex mu;
  CondVar cv;
  bool go = false;  // guarded by mu
  int waiting = 0;  // guarded by mu
  int inside = 0;   // guarded by mu
  int woken = 0;    // guarded by mu
  bool overlap = false;
  constexpr int kWaiters = 6;
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      MutexLock l(&mu);
      ++waiting;
      while (!go) cv.Wait(&mu);
      if (++inside != 1) overlap = true;  // holds the mutex: alone
      ++woken;
      --inside;
    });
  }
  for (;;) {
    MutexLock l(&mu);
    // A waiter raises waiting while holding mu and gives mu up only inside Wait, so once all six
    // are counted here, all six are queued on cv and SignalAll must reach them.
    if (waiting == kWaiters) break;
  }
  {
    MutexLock l(&mu);
    go = true;
  }
  cv.SignalAll();
  for (auto& t : threads) t.join();
  MutexLock l(&mu);
  CHECK(woken == kWaiters);
  CHECK_FALSE(overlap);
}

TEST_CASE("a timed wait that expires returns true holding the mutex again") {
  Mutex mu;
  CondVar cv;
  MutexLock l(&mu);
  const Time start = Now();
  CHECK(cv.WaitWithTimeout(&mu, Milliseconds(30)));
  // The timeout runs on the steady clock but Now() reads the wall clock, so one millisecond of
  // slack is allowed.
  CHECK(Now() - start >= Milliseconds(29));
  mu.AssertHeld();
  CHECK_FALSE(LockableElsewhere(&mu, false));
  // A deadline already in the past still goes through the full release and reacquire, and reports
  // a timeout.
  CHECK(cv.WaitWithDeadline(&mu, Now() - Seconds(1)));
  mu.AssertHeld();
}

TEST_CASE("a signalled timed wait returns false") {
  Mutex mu;
  CondVar cv;
  bool ready = false;  // guarded by mu
  std::thread signaller([&] {
    std::this_thread::sleep_for(milliseconds(10));
    MutexLock l(&mu);
    ready = true;
    cv.Signal();
  });
  {
    // If the signaller gets in first, ready is already true and the loop never waits; both checks
    // hold either way. The 30 seconds only bound a failing run.
    MutexLock l(&mu);
    bool timed_out = false;
    while (!ready && !timed_out) timed_out = cv.WaitWithTimeout(&mu, Seconds(30));
    CHECK_FALSE(timed_out);
    CHECK(ready);
  }
  signaller.join();
  CondVar idle;
  idle.Signal();  // no waiters: nothing happens
  idle.SignalAll();
}

TEST_CASE("reader waiters reacquire the mutex shared") {
  Mutex mu;
  CondVar cv;
  bool go = false;  // guarded by mu
  std::atomic<int> together{0};
  std::atomic<int> max_together{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      mu.lock_shared();
      while (!go) cv.Wait(&mu);
      const int n = together.fetch_add(1) + 1;
      int m = max_together.load();
      // Raises the recorded maximum to n. A failed exchange reloads m, so the loop ends once
      // another thread has stored a value at least as large.
      while (n > m && !max_together.compare_exchange_weak(m, n)) {
      }
      // Staying inside for a while gives the other readers time to overlap; an exclusive reacquire
      // would keep together at 1.
      std::this_thread::sleep_for(milliseconds(20));
      together.fetch_sub(1);
      mu.unlock_shared();
    });
  }
  std::this_thread::sleep_for(milliseconds(30));
  {
    MutexLock l(&mu);
    go = true;
  }
  cv.SignalAll();
  for (auto& t : threads) t.join();
  CHECK(max_together.load() >= 2);  // readers woke into the shared lock together
}

}  // namespace
}  // namespace KVTx_corex
