// Counter increments against the simplest thread-safe tally: a Mutex-guarded flat_hash_map of
// counts by name. Both take a lock and hash a name per increment; the counters also fingerprint
// the name and key by bucket. Goal: within 2x of the tally, on 1 and on 4 threads.

#include "corelib/container/flat_hash_map.h"
#include "corelib/synchronization/mutex.h"
#include "metrics/ravelog/ravelog_counters.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int kIncrementsPerThread = 20000;
constexpr std::array<std::string_view, 4> kNames = {"TileRequestCount", "TileDecodeFailure",
                                                    "LabelPlacementCount", "StyleMissing"};

class Tally {
 public:
  void Increment(std::string_view name, int64_t amount) {
    KVTx_corex::MutexLock lock(&mutex_);
    counts_[std::string(name)] += amount;
  }

 private:
  KVTx_corex::Mutex mutex_;
  KVTx_corex::flat_hash_map<std::string, int64_t> counts_ GUARDED_BY(mutex_);
};

template <typename F>
void OnThreads(int threads, F&& work) {
  if (threads == 1) {
    work();
    return;
  }
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) running.emplace_back(work);
  for (auto& thread : running) thread.join();
}

TEST_CASE("counter increments against a locked map of counts") {
  auto counters = KVTx_RVQRavelogCounters::create();
  Tally tally;
  for (const int threads : {1, 4}) {
    auto candidate = [&] {
      OnThreads(threads, [&] {
        for (int i = 0; i < kIncrementsPerThread; ++i) {
          counters->incrementCounterWithName(kNames[i & 3], nullptr, std::nullopt, 1);
        }
      });
    };
    auto baseline = [&] {
      OnThreads(threads, [&] {
        for (int i = 0; i < kIncrementsPerThread; ++i) tally.Increment(kNames[i & 3], 1);
      });
    };
    const std::string n = std::to_string(threads);
    BENCHMARK("counters, " + n + " threads") {
      candidate();
    };
    BENCHMARK("locked map, " + n + " threads") {
      baseline();
    };
    kvt::bench::Compare("counter increment, " + n + " thread(s)",
                        "Mutex-guarded flat_hash_map of counts", kvt::bench::Goal::Within(2.0),
                        candidate, baseline);
  }
}

}  // namespace
