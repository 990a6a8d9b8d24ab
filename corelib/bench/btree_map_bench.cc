// The ordered B-tree map against the standard ordered map in one run: building a map of 10000
// keys in random order, looking every key up, and iterating in order.

#include "corelib/container/btree_map.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

std::vector<uint64_t> Keys() {
  std::vector<uint64_t> keys(10000);
  std::mt19937_64 rng(7);
  for (uint64_t& k : keys) k = rng();
  return keys;
}

TEST_CASE("10000 random keys inserted") {
  const std::vector<uint64_t> keys = Keys();
  BENCHMARK("btree_map") {
    KVTx_corex::btree_map<uint64_t, uint64_t> m;
    for (uint64_t k : keys) m.try_emplace(k, k);
    return m.size();
  };
  BENCHMARK("std::map") {
    std::map<uint64_t, uint64_t> m;
    for (uint64_t k : keys) m.try_emplace(k, k);
    return m.size();
  };
}

TEST_CASE("10000 keys looked up and iterated") {
  const std::vector<uint64_t> keys = Keys();
  KVTx_corex::btree_map<uint64_t, uint64_t> b;
  std::map<uint64_t, uint64_t> s;
  for (uint64_t k : keys) {
    b.try_emplace(k, k);
    s.try_emplace(k, k);
  }
  BENCHMARK("btree_map find") {
    uint64_t sum = 0;
    for (uint64_t k : keys) sum += b.find(k)->second;
    return sum;
  };
  BENCHMARK("std::map find") {
    uint64_t sum = 0;
    for (uint64_t k : keys) sum += s.find(k)->second;
    return sum;
  };
  BENCHMARK("btree_map iteration") {
    uint64_t sum = 0;
    for (const auto& [k, v] : b) sum += v;
    return sum;
  };
  BENCHMARK("std::map iteration") {
    uint64_t sum = 0;
    for (const auto& [k, v] : s) sum += v;
    return sum;
  };
}

}  // namespace
