// Counter increments against the simplest thread-safe tally: a Mutex-guarded flat_hash_map.
// Without a dimension, both take a lock and hash a name per increment (the counters also
// fingerprint the name and key by bucket). With a dimension, as the kit's analytics logger
// increments (its dimension message and a bucket on every call), both serialise the dimension
// and count under its bytes, name and bucket. Goal: within 2x of the tally, on 1 and on 4 threads.

#include "corelib/container/flat_hash_map.h"
#include "corelib/synchronization/mutex.h"
#include "metrics/ravelog/ravelog_counters.h"
#include "platform_messages/message.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kvt_ravelog_counters_bench {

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

// Counts by the dimension's bytes, then by name and bucket.
class DimensionedTally {
 public:
  void Increment(std::string_view name, const KVTx_ZRCMessage& dimension, int64_t bucket,
                 int64_t amount) {
    const auto bytes = dimension.data();
    KVTx_corex::MutexLock lock(&mutex_);
    auto record = byDimension_.find(bytes->view());
    if (record == byDimension_.end()) {
      record = byDimension_.try_emplace(std::string(bytes->view())).first;
    }
    record->second[{std::string(name), bucket}] += amount;
  }

 private:
  using Counts = KVTx_corex::flat_hash_map<std::pair<std::string, int64_t>, int64_t>;
  KVTx_corex::Mutex mutex_;
  KVTx_corex::flat_hash_map<std::string, Counts> byDimension_ GUARDED_BY(mutex_);
};

// What the kit's analytics logger sets on every counter's dimension, in the foreground and in
// the background.
ZRCRef<KVTx_RnvRavelogCountersDimensions> KitDimensions(bool foreground) {
  auto dimensions = KVTx_RnvRavelogCountersDimensions::create();
  dimensions->setClientSurface(RnvRavelogCountersDimensions_ClientSurface_MapsSdk);
  dimensions->setClientBuildType(RnvRavelogCountersDimensions_ClientBuildType_Release);
  dimensions->setSdkVersion("9.3.0");
  dimensions->setAppInForeground(foreground);
  return dimensions;
}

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
  // bench-goals: {n}=1
  // bench-goals: {n}=4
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

TEST_CASE("dimensioned counter increments against a locked map keyed the same way") {
  auto counters = KVTx_RVQRavelogCounters::create();
  DimensionedTally tally;
  const ZRCRef<KVTx_RnvRavelogCountersDimensions> dimensions[] = {KitDimensions(true),
                                                                  KitDimensions(false)};
  for (const int threads : {1, 4}) {
    // Mostly in the foreground; buckets as elapsed-time counters fill them.
    auto candidate = [&] {
      OnThreads(threads, [&] {
        for (int i = 0; i < kIncrementsPerThread; ++i) {
          counters->incrementCounterWithName(kNames[i & 3], dimensions[(i & 15) == 0].get(),
                                             i & 7, 1);
        }
      });
    };
    auto baseline = [&] {
      OnThreads(threads, [&] {
        for (int i = 0; i < kIncrementsPerThread; ++i) {
          tally.Increment(kNames[i & 3], *dimensions[(i & 15) == 0], i & 7, 1);
        }
      });
    };
    const std::string n = std::to_string(threads);
    BENCHMARK("dimensioned counters, " + n + " threads") {
      candidate();
    };
    BENCHMARK("dimensioned locked map, " + n + " threads") {
      baseline();
    };
    kvt::bench::Compare("dimensioned counter increment, " + n + " thread(s)",
                        "Mutex-guarded flat_hash_map by dimension bytes, name and bucket",
                        kvt::bench::Goal::Within(2.0), candidate, baseline);
  }
}

}  // namespace kvt_ravelog_counters_bench
