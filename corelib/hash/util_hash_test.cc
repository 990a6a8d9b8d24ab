#include "corelib/hash/util_hash.h"

#include <doctest/doctest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using util_hash::uint128;

// The 64-bit outputs of every entry point, the 32-bit ones widened.
const struct {
  const char* name;
  int bits;
  std::function<uint64_t(std::string_view)> hash;
} kEntryPoints[] = {
    {"CityHash32", 32, [](std::string_view s) { return uint64_t{util_hash::CityHash32(s)}; }},
    {"CityHash32WithSeed", 32,
     [](std::string_view s) { return uint64_t{util_hash::CityHash32WithSeed(s, 77)}; }},
    {"CityHash64", 64, [](std::string_view s) { return util_hash::CityHash64(s); }},
    {"CityHash64WithSeed", 64,
     [](std::string_view s) { return util_hash::KVTx_CityHash64WithSeed(s, 77); }},
    {"CityHash64WithSeeds", 64,
     [](std::string_view s) { return util_hash::CityHash64WithSeeds(s, 77, 78); }},
    {"CityHash128 low", 64, [](std::string_view s) { return util_hash::CityHash128(s).first; }},
    {"CityHash128 high", 64, [](std::string_view s) { return util_hash::CityHash128(s).second; }},
    {"CityHash128WithSeed high", 64,
     [](std::string_view s) { return util_hash::KVTx_CityHash128WithSeed(s, {1, 2}).second; }},
};

TEST_CASE("flipping any input bit flips each output bit about half the time") {
  std::mt19937_64 random(20261218);
  std::vector<std::string> keys;
  for (int i = 0; i < 120; ++i) {
    std::string key(i % 70, '\0');
    for (char& c : key) c = static_cast<char>(random());
    keys.push_back(key);
  }
  for (const auto& entry : kEntryPoints) {
    CAPTURE(entry.name);
    std::vector<int> flips(entry.bits, 0);
    int trials = 0;
    for (std::string key : keys) {
      const uint64_t base = entry.hash(key);
      for (size_t bit = 0; bit < key.size() * 8; ++bit) {
        key[bit / 8] ^= static_cast<char>(1 << (bit % 8));
        const uint64_t changed = base ^ entry.hash(key);
        key[bit / 8] ^= static_cast<char>(1 << (bit % 8));
        for (int out = 0; out < entry.bits; ++out) flips[out] += (changed >> out) & 1;
        ++trials;
      }
    }
    for (int out = 0; out < entry.bits; ++out) {
      CAPTURE(out);
      const double rate = static_cast<double>(flips[out]) / trials;
      CHECK(rate > 0.46);
      CHECK(rate < 0.54);
    }
  }
}

TEST_CASE("tile keys and seeds of the kit hash without collisions") {
  // Every tile key of zooms 0 to 8, as the tile caches name them.
  std::vector<std::string> keys;
  for (int z = 0; z <= 8; ++z) {
    for (int x = 0; x < (1 << z); ++x) {
      for (int y = 0; y < (1 << z); ++y) {
        keys.push_back(std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y));
      }
    }
  }
  for (const auto& entry : kEntryPoints) {
    CAPTURE(entry.name);
    std::unordered_set<uint64_t> seen;
    for (const std::string& key : keys) seen.insert(entry.hash(key));
    // 87,381 keys: a 32-bit hash expects about one collision, a 64-bit one none.
    CHECK(keys.size() - seen.size() <= (entry.bits == 32 ? 6u : 0u));
  }

  // One key under many seeds, and both halves of the 128-bit hash apart.
  std::unordered_set<uint64_t> by_seed;
  std::unordered_set<uint64_t> halves;
  for (uint64_t seed = 0; seed < 20000; ++seed) {
    by_seed.insert(util_hash::KVTx_CityHash64WithSeed("8/13/200", seed));
    by_seed.insert(util_hash::CityHash64WithSeeds("8/13/200", seed, 0) ^ 1);
    const uint128 wide = util_hash::KVTx_CityHash128WithSeed("8/13/200", {seed, seed});
    halves.insert(wide.first);
    halves.insert(wide.second);
  }
  CHECK(by_seed.size() == 40000);
  CHECK(halves.size() == 40000);
  CHECK(util_hash::CityHash128("") == util_hash::KVTx_CityHash128WithSeed("", {555, 6}));
  CHECK(util_hash::CityHash32WithSeed("a", 1) != util_hash::CityHash32WithSeed("a", 2));
}

}  // namespace
