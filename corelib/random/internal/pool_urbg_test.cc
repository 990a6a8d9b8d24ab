/*
 * Checks the entropy pool at two levels: one RandenPoolEntry seeded by hand, whose output can be
 * predicted, and the process-wide pool, where only sizes, spread and distinctness can be tested.
 * The first case compares an entry's draws with a separate Randen run over the same seed. The
 * others go through GetEntropyFromRandenPool, which seeds the shared pool on first use.
 */
#include "corelib/random/internal/pool_urbg.h"

#include <doctest/doctest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace KVTx_corex {
namespace random_internal {
namespace {

struct alignas(16) Words {
  uint32_t w[RandenPoolEntry::kStateWords];
};

// The state a seeded entry hands out after its first permutation.
Words FirstOutput(const Words& seed) {
  Words state = seed;
  Randen().Generate(state.w);
  return state;
}

TEST_CASE("a pool generator hands out whole words after the capacity, permuting when used up") {
  Words seed;
  for (size_t i = 0; i < RandenPoolEntry::kStateWords; ++i)
    seed.w[i] = static_cast<uint32_t>(i * 7919);
  RandenPoolEntry entry;
  entry.Init(seed.w);
  CHECK(entry.next_word() == RandenPoolEntry::kStateWords);

  uint8_t byte = 0;
  entry.Fill(&byte, 0);
  CHECK(entry.next_word() == RandenPoolEntry::kStateWords);  // no permutation for nothing

  const Words out = FirstOutput(seed);
  entry.Fill(&byte, 1);
  CHECK(entry.next_word() == RandenPoolEntry::kCapacityWords + 1);  // a byte takes a word
  // Four capacity words are skipped, so the first byte comes from word 4; its low byte is first in
  // memory on a little-endian machine.
  CHECK(byte == static_cast<uint8_t>(out.w[4] & 0xFF));

  uint32_t word = 0;
  entry.Fill(reinterpret_cast<uint8_t*>(&word), sizeof(word));
  CHECK(word == out.w[5]);

  // A long draw runs through the rest of the state and into the next permutation.
  std::vector<uint32_t> many(100);
  entry.Fill(reinterpret_cast<uint8_t*>(many.data()), many.size() * sizeof(uint32_t));
  // Words 4 and 5 are spent, leaving 6 to 63, which is 58 words; the other 42 start at word 4 of
  // the next permutation.
  for (size_t i = 0; i < 58; ++i) REQUIRE(many[i] == out.w[6 + i]);
  Words second = out;
  Randen().Generate(second.w);
  for (size_t i = 58; i < 100; ++i) REQUIRE(many[i] == second.w[4 + i - 58]);
}

TEST_CASE("the process pool fills buffers of any size") {
  std::vector<uint8_t> a(1000), b(1000);
  GetEntropyFromRandenPool(a.data(), a.size());
  GetEntropyFromRandenPool(b.data(), b.size());
  CHECK(a != b);
  std::set<uint8_t> distinct(a.begin(), a.end());
  // A thousand uniform bytes hit about 251 of the 256 values on average.
  CHECK(distinct.size() > 200);
  GetEntropyFromRandenPool(nullptr, 0);
}

TEST_CASE("threads are spread over the eight generators round-robin") {
  std::vector<size_t> ids;
  for (int i = 0; i < 9; ++i) {
    std::thread t([&ids] {
      uint64_t v;
      GetEntropyFromRandenPool(&v, sizeof(v));
      ids.push_back(pool_internal::GetPoolID());
    });
    // Joining before the next start keeps the unlocked push_back calls apart.
    t.join();
  }
  CHECK(std::set<size_t>(ids.begin(), ids.begin() + 8).size() == 8);
  CHECK(ids[8] == ids[0]);
}

TEST_CASE("many threads draw at once") {
  std::vector<std::thread> threads;
  std::vector<uint64_t> results(16 * 100);
  for (int t = 0; t < 16; ++t) {
    // Sixteen new threads put two on each generator; their result slots do not overlap.
    threads.emplace_back([t, &results] {
      for (int i = 0; i < 100; ++i)
        GetEntropyFromRandenPool(&results[t * 100 + i], sizeof(uint64_t));
    });
  }
  for (std::thread& t : threads) t.join();
  CHECK(std::set<uint64_t>(results.begin(), results.end()).size() == results.size());
}

}  // namespace
}  // namespace random_internal
}  // namespace KVTx_corex
