// flat_hash_map against std::unordered_map and tsl::robin_map: insertion into an empty map,
// lookups of present and absent keys, and erasure of every key, with 64-bit integer keys and
// short string keys, at 1,000 and 1,000,000 elements. Lookups and erasures walk the keys in
// an order unrelated to insertion. The goals: find-hit at one million integer keys at least
// 0.7x as fast as robin_map and at least twice as fast as unordered_map.
//
// Why 0.7x and not 1x: a lookup here misses the cache, and the table's layout (a control byte
// array apart from the slot array, probed a group at a time) makes it touch two lines, the
// control group's and the slot's, where robin_map touches one bucket line. Lookups of
// different keys overlap, so the loop is bound by the misses the core keeps in flight, and
// two per lookup against one is the floor. The first candidate slot is already fetched
// beside the group; fetching the group's other slot line too runs at about 0.5x, fetching no
// slot at all at about 0.67x, the table in 2 MiB pages at about 0.8x (not done: a platform call
// in the core container for a tenth).

#include "corelib/container/flat_hash_map.h"
#include "testing/bench_report.h"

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

const char* const kMapNames[] = {"flat_hash_map", "robin_map", "unordered_map"};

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
  const auto name = [&](const char* op) {
    return std::string(op) + " " + row + " " + map_name;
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

template <typename Map>
uint64_t FindAll(const Map& map, const std::vector<uint64_t>& keys) {
  uint64_t sum = 0;
  for (const uint64_t k : keys) sum += map.find(k)->second;
  return sum;
}

TEST_CASE("goal: find-hit at one million integer keys") {
  std::vector<uint64_t> keys = IntKeys(1000000, 1);
  KVTx_corex::flat_hash_map<uint64_t, uint64_t> flat;
  tsl::robin_map<uint64_t, uint64_t> robin;
  std::unordered_map<uint64_t, uint64_t> stl;
  for (const uint64_t k : keys) {
    flat.emplace(k, 1);
    robin.emplace(k, 1);
    stl.emplace(k, 1);
  }
  std::shuffle(keys.begin(), keys.end(), std::mt19937_64(7));
  const auto flat_run = [&] { kvt::bench::DoNotOptimize(FindAll(flat, keys)); };
  kvt::bench::Compare("flat_hash_map find-hit, 1M integer keys", "tsl::robin_map",
                      kvt::bench::Goal::Faster(0.7), flat_run,
                      [&] { kvt::bench::DoNotOptimize(FindAll(robin, keys)); });
  kvt::bench::Compare("flat_hash_map find-hit, 1M integer keys", "std::unordered_map",
                      kvt::bench::Goal::Faster(2.0), flat_run,
                      [&] { kvt::bench::DoNotOptimize(FindAll(stl, keys)); });
}

}  // namespace
