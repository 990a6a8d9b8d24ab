/*
 * Holds the fast keyed sort to the order of the plain comparison sort. MakeSlots builds keys,
 * entity addresses and a shuffled slot list from a seed, and the test case runs both sorts over
 * key patterns chosen to reach the ranking path, its ties and its fallbacks. The order is total,
 * so the two results must agree slot for slot.
 */
#include "renderer/keyed_sort.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace kvtcore::renderer {
namespace {

// Slots of `count` entities whose keys a case makes from a random number generator; the
// entities' addresses are those of a block's cells, handed out in a shuffled order so that an
// address tie-break differs from the slot order. The addresses are compared, never followed.
struct Slots {
  // Keys and entities are indexed by slot number; slots lists the numbers to be sorted and may
  // leave some out.
  std::vector<EntitySortKey> keys;
  std::vector<BaseEntity*> entities;
  std::vector<uint32_t> slots;
};

// A linear congruential step modulo 2^32. The low 8 bits are dropped because they repeat with
// short periods, which a small modulus such as % 2 would expose; results stay below 2^24.
uint32_t Next(uint32_t* seed) {
  *seed = *seed * 1664525u + 1013904223u;
  return *seed >> 8;
}

using MakeKey = std::function<EntitySortKey(uint32_t i, uint32_t* seed)>;

// The entities point into cells, so cells must outlive the result and must not be resized while it
// is in use. The same seed gives the same slots again.
Slots MakeSlots(size_t count, const MakeKey& key, uint32_t seed, std::vector<char>* cells) {
  Slots s;
  cells->assign(count * 16 + 16, 0);
  std::vector<size_t> cell(count);
  std::iota(cell.begin(), cell.end(), 0);
  for (size_t i = count; i > 1; --i) std::swap(cell[i - 1], cell[Next(&seed) % i]);
  for (uint32_t i = 0; i < count; ++i) {
    s.keys.push_back(key(i, &seed));
    s.entities.push_back(reinterpret_cast<BaseEntity*>(cells->data() + cell[i] * 16));
  }
  // Every other slot of the first tenth is free (not sorted), as a bin's slots may be.
  for (uint32_t i = 0; i < count; ++i) {
    // With 700 entities the odd slots below 70 are left out, so 665 remain. A sort that took slot
    // numbers for positions in the list would go wrong here.
    if (i < count / 10 && i % 2 == 1) continue;
    s.slots.push_back(i);
  }
  for (size_t i = s.slots.size(); i > 1; --i) std::swap(s.slots[i - 1], s.slots[Next(&seed) % i]);
  return s;
}

TEST_CASE("the fast keyed sort gives the order of the plain comparison sort, ties included") {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kDenormal = std::numeric_limits<double>::denorm_min();
  const double edges[] = {0.0, -0.0, kInf, -kInf, kMax, -kMax, kDenormal, -kDenormal, 1, -1};
  struct Case {
    const char* what;
    MakeKey key;
  };
  const Case cases[] = {
      {"spread",
       [](uint32_t, uint32_t* seed) {
         return EntitySortKey{0, Next(seed) * 0.37 - 1e6, static_cast<double>(Next(seed) % 5)};
       }},
      {"a few second numbers: ties by third, then by address",
       [](uint32_t, uint32_t* seed) {
         return EntitySortKey{0, static_cast<double>(Next(seed) % 3),
                              static_cast<double>(Next(seed) % 2)};
       }},
      {"every key equal: by address", [](uint32_t, uint32_t*) { return EntitySortKey{4, 4, 4}; }},
      {"crowded near one value, one far off",
       [](uint32_t i, uint32_t* seed) {
         return EntitySortKey{0, i == 7 ? 1e12 : (Next(seed) % 100) * 1e-9, 0};
       }},
      {"closer than a rank apart",
       [](uint32_t i, uint32_t* seed) {
         // The odd slots stretch the range to about 1000, so a rank spans about 2.3e-7, while the
         // random offsets stay below 1e-7. Many different keys therefore share a rank and only the
         // full comparison can order them.
         return EntitySortKey{0, 1e6 + (Next(seed) % 1000) * 1e-10 + (i % 2) * 1e3,
                              static_cast<double>(Next(seed) % 3)};
       }},
      {"zeros of both signs are one number",
       [](uint32_t i, uint32_t* seed) {
         // The two zeros compare equal but differ in their bits, so ordering by bit pattern would
         // separate slots that the third number or the address should settle.
         return EntitySortKey{0, i % 3 == 0 ? 0.0 : (i % 3 == 1 ? -0.0 : Next(seed) * 1.0),
                              i % 2 == 0 ? 0.0 : -0.0};
       }},
      {"edge values",
       [&edges](uint32_t, uint32_t* seed) {
         // An infinity among the second numbers makes the range infinite, no rank can be formed,
         // and the comparison sort takes over.
         return EntitySortKey{0, edges[Next(seed) % 10], edges[Next(seed) % 10]};
       }},
      {"finite edge values: a range past the largest double",
       [&edges](uint32_t, uint32_t* seed) {
         // Index 4 onwards skips the zeros and infinities. The range from -kMax to kMax overflows
         // to infinity although each key is finite.
         return EntitySortKey{0, edges[4 + Next(seed) % 6], static_cast<double>(Next(seed) % 2)};
       }},
      {"a range of denormals",
       [](uint32_t, uint32_t* seed) { return EntitySortKey{0, (Next(seed) % 50) * kDenormal, 0}; }},
      {"layers first",
       [](uint32_t, uint32_t* seed) {
         // Differing first numbers rule out ranking by the second number alone, so this takes the
         // comparison path.
         return EntitySortKey{static_cast<double>(Next(seed) % 3), Next(seed) * 1.0, 0};
       }},
      {"a turned grid",
       [](uint32_t i, uint32_t*) {
         // A grid 37 columns wide, turned by about 7 degrees; i / 37 is meant as whole division,
         // giving the row. With one first number and a finite spread of second ones, longer lists
         // are ranked.
         const double x = (i % 37) * 2800.0, y = (i / 37) * 3700.0;
         const double sine = 0.12186934, cosine = 0.99254615;
         return EntitySortKey{0, -(sine * x + cosine * y), -(sine * y - cosine * x)};
       }},
  };
  // Sizes below, at and well above the length from which the fast sort ranks.
  const size_t counts[] = {5, 63, 64, 65, 700, 5000};
  for (const Case& c : cases) {
    for (const size_t count : counts) {
      INFO(c.what);
      CAPTURE(count);
      std::vector<char> cells;
      // Seeding with the count makes a failure repeatable from the case name and count in the
      // report.
      const Slots s = MakeSlots(count, c.key, static_cast<uint32_t>(count), &cells);
      std::vector<uint32_t> want = s.slots;
      SortSlotsByComparison(s.keys.data(), s.entities.data(), want.data(), want.size());
      // Shuffled, already in order, and in reverse order.
      std::vector<uint32_t> reversed(want.rbegin(), want.rend());
      // Sorted input exercises the early way out for lists already in order, and reversed input
      // moves entries the furthest.
      for (const std::vector<uint32_t>& input : {s.slots, want, reversed}) {
        std::vector<uint32_t> got = input;
        KeyedSortScratch scratch;
        SortSlotsByKeys(s.keys.data(), s.entities.data(), got.data(), got.size(), &scratch);
        CHECK(got == want);
      }
    }
  }
}

}  // namespace
}  // namespace kvtcore::renderer
