// flat_hash_map against std::unordered_map and tsl::robin_map: insertion into an empty map,
// lookups of present and absent keys, and erasure of every key, with 64-bit integer keys and
// short string keys, at 1,000 and 1,000,000 elements. Lookups and erasures walk the keys in
// an order unrelated to insertion. At the end a table gives the mean time per operation and
// how many times longer the other maps take (above 1: flat_hash_map is faster).

#define CATCH_CONFIG_EXTERNAL_INTERFACES

#include "corelib/container/flat_hash_map.h"

#include <catch2/catch.hpp>
#include <tsl/robin_map.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Operations per benchmark run, by benchmark name.
std::map<std::string, size_t>& OpsPerRun() {
  static std::map<std::string, size_t> ops;
  return ops;
}

struct Result {
  std::string name;
  double mean_ns;
};

std::vector<Result>& Results() {
  static std::vector<Result> results;
  return results;
}

const char* const kMapNames[] = {"flat_hash_map", "robin_map", "unordered_map"};

// Prints, per operation, the mean time per element of each map and the ratios to
// flat_hash_map.
class SummaryListener : public Catch::TestEventListenerBase {
 public:
  using TestEventListenerBase::TestEventListenerBase;

  void benchmarkEnded(const Catch::BenchmarkStats<>& stats) override {
    Results().push_back({stats.info.name, stats.mean.point.count()});
  }

  void testRunEnded(const Catch::TestRunStats&) override {
    std::map<std::string, double> per_op;
    std::vector<std::string> order;
    for (const Result& r : Results()) {
      const size_t ops = OpsPerRun()[r.name];
      per_op[r.name] = r.mean_ns / static_cast<double>(ops == 0 ? 1 : ops);
      const std::string row = r.name.substr(0, r.name.rfind(' '));
      if (std::find(order.begin(), order.end(), row) == order.end()) order.push_back(row);
    }
    std::printf("\n%-26s %14s %14s %14s %10s %10s\n", "ns per operation", kMapNames[0],
                kMapNames[1], kMapNames[2], "robin/flat", "std/flat");
    for (const std::string& row : order) {
      const double flat = per_op[row + " " + kMapNames[0]];
      const double robin = per_op[row + " " + kMapNames[1]];
      const double stl = per_op[row + " " + kMapNames[2]];
      std::printf("%-26s %14.2f %14.2f %14.2f %10.2f %10.2f\n", row.c_str(), flat, robin, stl,
                  robin / flat, stl / flat);
    }
  }
};

std::vector<uint64_t> IntKeys(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> keys(n);
  for (uint64_t& k : keys) k = rng();
  return keys;
}

// Twelve characters (kept inline by the string), starting with `tag` so that hit and miss
// sets never meet.
std::vector<std::string> StringKeys(size_t n, uint64_t seed, char tag) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::mt19937_64 rng(seed);
  std::vector<std::string> keys(n);
  for (std::string& k : keys) {
    uint64_t v = rng();
    k.assign(1, tag);
    for (int i = 0; i < 11; ++i, v /= 36) k.push_back(kDigits[v % 36]);
  }
  return keys;
}

template <typename K>
struct KeySet {
  std::vector<K> insert_order;
  std::vector<K> lookup_order;  // the same keys, shuffled
  std::vector<K> absent;
};

template <typename Map, typename K>
void BenchMap(const std::string& row, const char* map_name, const KeySet<K>& keys) {
  const size_t n = keys.insert_order.size();
  const auto name = [&](const char* op) {
    std::string full = std::string(op) + " " + row + " " + map_name;
    OpsPerRun()[full] = n;
    return full;
  };

  BENCHMARK_ADVANCED(name("insert"))(Catch::Benchmark::Chronometer meter) {
    std::vector<Map> maps(static_cast<size_t>(meter.runs()));
    meter.measure([&](int run) {
      Map& map = maps[static_cast<size_t>(run)];
      for (const K& k : keys.insert_order) map.emplace(k, 1);
      return map.size();
    });
  };

  Map full;
  for (const K& k : keys.insert_order) full.emplace(k, 1);

  BENCHMARK(name("find-hit")) {
    uint64_t sum = 0;
    for (const K& k : keys.lookup_order) sum += full.find(k)->second;
    return sum;
  };

  BENCHMARK(name("find-miss")) {
    size_t found = 0;
    for (const K& k : keys.absent) found += full.find(k) != full.end() ? 1 : 0;
    return found;
  };

  BENCHMARK_ADVANCED(name("erase"))(Catch::Benchmark::Chronometer meter) {
    std::vector<Map> maps(static_cast<size_t>(meter.runs()), full);
    meter.measure([&](int run) {
      Map& map = maps[static_cast<size_t>(run)];
      for (const K& k : keys.lookup_order) map.erase(k);
      return map.size();
    });
  };
}

template <typename K>
void BenchAllMaps(const char* key_name, size_t n, KeySet<K> keys) {
  std::shuffle(keys.lookup_order.begin(), keys.lookup_order.end(), std::mt19937_64(n));
  const std::string row = std::string(key_name) + " " + std::to_string(n);
  BenchMap<KVTx_corex::flat_hash_map<K, uint64_t>>(row, kMapNames[0], keys);
  BenchMap<tsl::robin_map<K, uint64_t>>(row, kMapNames[1], keys);
  BenchMap<std::unordered_map<K, uint64_t>>(row, kMapNames[2], keys);
}

TEST_CASE("hash maps with 64-bit integer keys") {
  for (size_t n : {size_t{1000}, size_t{1000000}}) {
    const std::vector<uint64_t> present = IntKeys(n, 1);
    BenchAllMaps<uint64_t>("int", n, {present, present, IntKeys(n, 2)});
  }
}

TEST_CASE("hash maps with short string keys") {
  for (size_t n : {size_t{1000}, size_t{1000000}}) {
    const std::vector<std::string> present = StringKeys(n, 3, 'k');
    BenchAllMaps<std::string>("string", n, {present, present, StringKeys(n, 4, 'm')});
  }
}

}  // namespace

CATCH_REGISTER_LISTENER(SummaryListener)
