// Stress cases for the paths where waiting, waking and timing out race: conditions evaluated
// by unlockers, waiters leaving the queue on timeout while being chosen to wake, and
// condition-variable waiters timing out while being signalled.

#include "corelib/synchronization/mutex.h"

#include <doctest/doctest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace KVTx_corex {
namespace {

struct Ring {
  Mutex mu;
  int turn = 0;    // guarded by mu
  int passes = 0;  // guarded by mu
};

struct TurnIs {
  Ring* ring;
  int id;
  bool operator()() const { return ring->turn == id; }
  static bool Eval(TurnIs* t) { return (*t)(); }
};

TEST_CASE("a token passed round a ring of condition waiters visits everyone in order") {
  Ring ring;
  constexpr int kThreads = 6;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) {
    threads.emplace_back([&ring, id] {
      TurnIs mine{&ring, id};
      const Condition my_turn(&TurnIs::Eval, &mine);
      for (int r = 0; r < kRounds; ++r) {
        if (id % 2 == 0) {
          ring.mu.LockWhen(my_turn);
        } else {
          // Odd threads lock first and wait inside, so both ways of waiting share a queue.
          ring.mu.lock();
          ring.mu.Await(my_turn);
        }
        CHECK(ring.turn == id);
        ring.turn = (id + 1) % kThreads;
        ++ring.passes;
        ring.mu.unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  MutexLock l(&ring.mu);
  CHECK(ring.passes == kThreads * kRounds);
}

TEST_CASE("lock waiters that time out while others wake them keep the lock consistent") {
  Mutex mu;
  bool flag = false;      // guarded by mu
  long acquisitions = 0;  // guarded by mu
  std::atomic<long> attempts{0};
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        attempts.fetch_add(1);
        // Timeouts from 0 to 60 microseconds: many expire just as the flag flips.
        const Duration timeout = Microseconds((i * 7 + t * 13) % 61);
        const bool writer = (i + t) % 3 != 0;
        if (writer) {
          mu.LockWhenWithTimeout(Condition(&flag), timeout);
          if (inside.fetch_add(1) != 0) overlap = true;
          ++acquisitions;
          flag = !flag;
          inside.fetch_sub(1);
          mu.unlock();
        } else {
          mu.ReaderLockWhenWithTimeout(Condition(&flag), timeout);
          mu.unlock_shared();
          MutexLock l(&mu);
          ++acquisitions;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  MutexLock l(&mu);
  CHECK(acquisitions == attempts.load());
  CHECK_FALSE(overlap.load());
}

TEST_CASE("condition-variable waiters that time out while being signalled all return") {
  Mutex mu;
  CondVar cv;
  long returns = 0;  // guarded by mu
  std::atomic<bool> stop{false};
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  constexpr int kWaiters = 4;
  constexpr int kWaits = 2000;
  std::vector<std::thread> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    waiters.emplace_back([&, w] {
      for (int i = 0; i < kWaits; ++i) {
        MutexLock l(&mu);
        cv.WaitWithTimeout(&mu, Microseconds((i * 11 + w * 5) % 80));
        if (inside.fetch_add(1) != 0) overlap = true;  // holds mu again
        ++returns;
        inside.fetch_sub(1);
      }
    });
  }
  std::thread signaller([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (i % 3 == 0) {
        cv.SignalAll();
      } else {
        cv.Signal();
      }
      if (i % 16 == 0) std::this_thread::yield();
    }
  });
  for (auto& t : waiters) t.join();
  stop = true;
  signaller.join();
  MutexLock l(&mu);
  CHECK(returns == long{kWaiters} * kWaits);
  CHECK_FALSE(overlap.load());
}

}  // namespace
}  // namespace KVTx_corex
