// Map fields against the standard hash map in one run: filling a map of 1000 int32 keys and
// looking them up.

#include "messages/map.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <unordered_map>

namespace {

// Keys are i * 7919 computed in int, so the largest is 999 * 7919 = 7911081; above 271182 entries
// the product would overflow.
constexpr int kEntries = 1000;

TEST_CASE("1000 int32 keys inserted into a fresh map") {
  BENCHMARK("KVTx_proto2::Map<int32_t, int32_t>") {
    // Built inside the timed body, so growth from empty and destruction count in every run.
    KVTx_proto2::Map<int32_t, int32_t> m;
    for (int i = 0; i < kEntries; ++i) m[i * 7919] = i;
    return m.size();
  };
  BENCHMARK("std::unordered_map<int32_t, int32_t>") {
    std::unordered_map<int32_t, int32_t> m;
    for (int i = 0; i < kEntries; ++i) m[i * 7919] = i;
    return m.size();
  };
}

TEST_CASE("1000 int32 keys looked up") {
  KVTx_proto2::Map<int32_t, int32_t> map;
  std::unordered_map<int32_t, int32_t> reference;
  // Filled outside the timed bodies, with the same keys in both maps, so only lookups are
  // measured.
  for (int i = 0; i < kEntries; ++i) {
    map[i * 7919] = i;
    reference[i * 7919] = i;
  }
  BENCHMARK("KVTx_proto2::Map<int32_t, int32_t>") {
    int64_t sum = 0;
    // Every key was inserted above, so find never yields end() and needs no check; the sum is
    // 499500.
    for (int i = 0; i < kEntries; ++i) sum += map.find(i * 7919)->second;
    return sum;
  };
  BENCHMARK("std::unordered_map<int32_t, int32_t>") {
    int64_t sum = 0;
    for (int i = 0; i < kEntries; ++i) sum += reference.find(i * 7919)->second;
    return sum;
  };
}

}  // namespace
