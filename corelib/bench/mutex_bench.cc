// Mutex against the standard library's locks, in one run: uncontended exclusive and shared
// lock/unlock pairs, and 2, 4 and 8 threads contending for one lock around a tiny critical
// section. The goal: an uncontended Mutex lock/unlock no slower than std::mutex.

#include "corelib/synchronization/mutex.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kPairs = 1000;  // lock/unlock pairs per measured call

template <typename Lock>
long UncontendedExclusive(Lock& mu, long& counter) {
  for (int i = 0; i < kPairs; ++i) {
    mu.lock();
    ++counter;
    mu.unlock();
  }
  return counter;
}

template <typename Lock>
long UncontendedShared(Lock& mu, const long& counter) {
  long sum = 0;
  for (int i = 0; i < kPairs; ++i) {
    mu.lock_shared();
    sum += counter;
    mu.unlock_shared();
  }
  return sum;
}

// All threads start together and each does `per_thread` increments under the lock.
template <typename Lock>
long Contended(int threads, int per_thread) {
  Lock mu;
  long counter = 0;
  std::atomic<int> ready{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < threads) {
      }
      for (int i = 0; i < per_thread; ++i) {
        mu.lock();
        ++counter;
        mu.unlock();
      }
    });
  }
  for (auto& t : pool) t.join();
  return counter;
}

// The kit always runs several threads, and the C library's mutex leaves out its atomic
// instructions while a process has only one thread. A parked helper thread keeps the
// uncontended comparison to what the kit sees.
class ParkedThread {
 public:
  ParkedThread()
      : thread_([this] {
          std::unique_lock<std::mutex> l(mu_);
          cv_.wait(l, [this] { return done_; });
        }) {}
  ~ParkedThread() {
    {
      std::lock_guard<std::mutex> l(mu_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

TEST_CASE("uncontended lock/unlock, 1000 pairs") {
  ParkedThread parked;
  KVTx_corex::Mutex mu;
  std::mutex std_mu;
  std::shared_mutex std_shared;
  long counter = 0;
  BENCHMARK("Mutex lock/unlock") {
    return UncontendedExclusive(mu, counter);
  };
  BENCHMARK("std::mutex lock/unlock") {
    return UncontendedExclusive(std_mu, counter);
  };
  BENCHMARK("std::shared_mutex lock/unlock") {
    return UncontendedExclusive(std_shared, counter);
  };
  BENCHMARK("Mutex reader lock/unlock") {
    return UncontendedShared(mu, counter);
  };
  BENCHMARK("std::shared_mutex lock_shared/unlock_shared") {
    return UncontendedShared(std_shared, counter);
  };
  kvt::bench::Compare(
      "Mutex lock/unlock, uncontended", "std::mutex", kvt::bench::Goal::Faster(1.0),
      [&] { kvt::bench::DoNotOptimize(UncontendedExclusive(mu, counter)); },
      [&] { kvt::bench::DoNotOptimize(UncontendedExclusive(std_mu, counter)); });
}

TEST_CASE("contended lock/unlock, 20000 pairs per thread") {
  constexpr int kPerThread = 20000;
  for (const int threads : {2, 4, 8}) {
    const std::string n = std::to_string(threads);
    BENCHMARK("Mutex, " + n + " threads") {
      return Contended<KVTx_corex::Mutex>(threads, kPerThread);
    };
    BENCHMARK("std::mutex, " + n + " threads") {
      return Contended<std::mutex>(threads, kPerThread);
    };
  }
}

}  // namespace
