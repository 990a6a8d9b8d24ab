/*
 * Measures how evenly a flipped key or seed bit spreads over the outputs of the util_hash
 * functions, and whether tile names or neighbouring seeds collide. kEntryPoints brings the
 * functions to one signature with fixed seeds, so the key tests loop over one table; the seed test
 * has its own table because it varies the seed. The flip tests count how often each output bit
 * changes and compare that share with one half. Inputs are enumerated or drawn from generators
 * with fixed seeds, so the rates repeat from run to run.
 */
#include "corelib/hash/util_hash.h"

#include <doctest/doctest.h>

#include <algorithm>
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
  // The number of low output bits to examine. The upper half of a widened 32-bit result is
  // constantly zero, so counting it would give a flip rate of 0.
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
    // Lengths run from 0 to 69 and then from 0 to 49, which reaches the short and the over-64-byte
    // cases of the string hash. That makes 3,640 bytes, so 29,120 flips for each entry point; the
    // empty keys add none.
    std::string key(i % 70, '\0');
    for (char& c : key) c = static_cast<char>(random());
    keys.push_back(key);
  }
  for (const auto& entry : kEntryPoints) {
    CAPTURE(entry.name);
    std::vector<int> flips(entry.bits, 0);
    int trials = 0;
    // The key is a copy, because the loop below changes it in place.
    for (std::string key : keys) {
      const uint64_t base = entry.hash(key);
      for (size_t bit = 0; bit < key.size() * 8; ++bit) {
        key[bit / 8] ^= static_cast<char>(1 << (bit % 8));
        const uint64_t changed = base ^ entry.hash(key);
        // The same XOR again restores the key, so each trial differs from base by exactly one bit.
        key[bit / 8] ^= static_cast<char>(1 << (bit % 8));
        for (int out = 0; out < entry.bits; ++out) flips[out] += (changed >> out) & 1;
        ++trials;
      }
    }
    for (int out = 0; out < entry.bits; ++out) {
      CAPTURE(out);
      const double rate = static_cast<double>(flips[out]) / trials;
      // With 29,120 trials the standard deviation of a fair bit's rate is about 0.003, so these
      // limits leave ample room for noise.
      CHECK(rate > 0.46);
      CHECK(rate < 0.54);
    }
  }
}

// The share of bit flips of the keys `keys` that flip each output bit: {lowest, highest}.
std::pair<double, double> FlipRates(const std::function<uint64_t(std::string_view)>& hash,
                                    int bits, const std::vector<std::string>& keys) {
  std::vector<long> flips(bits, 0);
  long trials = 0;
  for (std::string key : keys) {
    const uint64_t base = hash(key);
    for (size_t bit = 0; bit < key.size() * 8; ++bit) {
      key[bit / 8] ^= static_cast<char>(1 << (bit % 8));
      const uint64_t changed = base ^ hash(key);
      key[bit / 8] ^= static_cast<char>(1 << (bit % 8));
      for (int out = 0; out < bits; ++out) flips[out] += (changed >> out) & 1;
      ++trials;
    }
  }
  // Starting at the opposite ends lets the first rate replace both. The keys must hold at least
  // one byte between them, or trials stays 0 and there is no rate to compare.
  double lowest = 1;
  double highest = 0;
  for (int out = 0; out < bits; ++out) {
    const double rate = static_cast<double>(flips[out]) / trials;
    lowest = std::min(lowest, rate);
    highest = std::max(highest, rate);
  }
  return {lowest, highest};
}

TEST_CASE("keys of one to three bytes flip each output bit about half the time") {
  // Every key of one and of two bytes, and 20,000 keys of three: a product with an odd constant
  // alone would leave the lowest output bits following the lowest input bits.
  std::vector<std::string> one;
  std::vector<std::string> two;
  std::vector<std::string> three;
  for (int a = 0; a < 256; ++a) {
    one.push_back(std::string(1, static_cast<char>(a)));
    // Braces choose the initializer-list constructor and give a two-byte string; parentheses would
    // read the values as a count and a fill character.
    for (int b = 0; b < 256; ++b) two.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    // The calls inside braces run from left to right, so the generator yields the same keys with
    // every compiler.
    three.push_back({static_cast<char>(random()), static_cast<char>(random()),
                     static_cast<char>(random())});
  }
  // Noise is about 0.011 for the 2,048 flips of one-byte keys, under 0.001 for the others.
  const struct {
    const std::vector<std::string>* keys;
    double margin;
  } kLengths[] = {{&one, 0.045}, {&two, 0.006}, {&three, 0.006}};
  for (const auto& entry : kEntryPoints) {
    for (const auto& length : kLengths) {
      CAPTURE(entry.name);
      CAPTURE(length.keys->front().size());
      const auto [lowest, highest] = FlipRates(entry.hash, entry.bits, *length.keys);
      // The worst output bit decides, not the average. For one-byte keys each rate must lie
      // between 0.455 and 0.545, for longer ones between 0.494 and 0.506.
      CHECK(lowest > 0.5 - length.margin);
      CHECK(highest < 0.5 + length.margin);
    }
  }
}

TEST_CASE("flipping any bit of a seed flips each output bit about half the time") {
  // The seeded forms mix the seed into the string hash; each seed bit reaches every output bit.
  const struct {
    const char* name;
    int bits;
    // The number of low seed bits to flip. The 32-bit form drops the upper half of the seed, so
    // flips there would change nothing and pull the rates down.
    int seed_bits;
    std::function<uint64_t(std::string_view, uint64_t)> hash;
  } kSeeded[] = {
      {"CityHash32WithSeed", 32, 32,
       [](std::string_view s, uint64_t seed) {
         return uint64_t{util_hash::CityHash32WithSeed(s, static_cast<uint32_t>(seed))};
       }},
      {"CityHash128WithSeed low", 64, 64,
       [](std::string_view s, uint64_t seed) {
         // The varied word is the first seed half for the low result and the second for the high
         // one; the other half stays at 9.
         return util_hash::KVTx_CityHash128WithSeed(s, {seed, 9}).first;
       }},
      {"CityHash128WithSeed high", 64, 64,
       [](std::string_view s, uint64_t seed) {
         return util_hash::KVTx_CityHash128WithSeed(s, {9, seed}).second;
       }},
  };
  std::mt19937_64 random(11);
  for (const auto& entry : kSeeded) {
    CAPTURE(entry.name);
    std::vector<long> flips(entry.bits, 0);
    long trials = 0;
    for (int i = 0; i < 400; ++i) {
      // Each key repeats one letter: i = 0 gives the empty key, i = 27 gives 27 times 'b'. Empty
      // keys count here, since it is the seed that gets flipped.
      const std::string key(i % 40, static_cast<char>('a' + i % 26));
      const uint64_t seed = random();
      const uint64_t base = entry.hash(key, seed);
      for (int bit = 0; bit < entry.seed_bits; ++bit) {
        // The one must be 64 bits wide, because bit goes up to 63 and a shift of a plain int that
        // far is undefined.
        const uint64_t changed = base ^ entry.hash(key, seed ^ (uint64_t{1} << bit));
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
        // The slashes keep the numbers apart: without them tiles 4/1/11 and 4/11/1 would both be
        // "4111" and count as a collision.
        keys.push_back(std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y));
      }
    }
  }
  for (const auto& entry : kEntryPoints) {
    CAPTURE(entry.name);
    std::unordered_set<uint64_t> seen;
    // The set drops repeated values, so the shortfall against the number of keys is the number of
    // collisions.
    for (const std::string& key : keys) seen.insert(entry.hash(key));
    // 87,381 keys: a 32-bit hash expects about one collision, a 64-bit one none.
    CHECK(keys.size() - seen.size() <= (entry.bits == 32 ? 6u : 0u));
  }

  // One key under many seeds, and both halves of the 128-bit hash apart.
  std::unordered_set<uint64_t> by_seed;
  std::unordered_set<uint64_t> halves;
  for (uint64_t seed = 0; seed < 20000; ++seed) {
    by_seed.insert(util_hash::KVTx_CityHash64WithSeed("8/13/200", seed));
    // XOR with 1 maps values one to one, so it cannot create or hide a collision among the results
    // of this form.
    by_seed.insert(util_hash::CityHash64WithSeeds("8/13/200", seed, 0) ^ 1);
    // Equal seed halves are the case in which the two results would coincide if both were derived
    // alike.
    const uint128 wide = util_hash::KVTx_CityHash128WithSeed("8/13/200", {seed, seed});
    halves.insert(wide.first);
    halves.insert(wide.second);
  }
  // Two values for each of 20,000 seeds go into each set, so 40,000 entries mean no clash within a
  // form or half, nor between the two that share the set.
  CHECK(by_seed.size() == 40000);
  CHECK(halves.size() == 40000);
  CHECK(util_hash::CityHash128("") == util_hash::KVTx_CityHash128WithSeed("", {555, 6}));
  CHECK(util_hash::CityHash32WithSeed("a", 1) != util_hash::CityHash32WithSeed("a", 2));
}

}  // namespace
