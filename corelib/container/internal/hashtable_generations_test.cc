/*
 * Checks the rehash decisions of a single info object without building a table. Outcomes fixed by
 * the reservation or by a small capacity are compared exactly, while the random outcome is counted
 * over many draws and held to a range.
 */
#include "corelib/container/internal/hashtable_generations.h"

#include <doctest/doctest.h>

#include <cstddef>

namespace KVTx_corex::container_internal {
namespace {

TEST_CASE("a table without generations starts with the empty generation and no reservation") {
  CommonFieldsGenerationInfoEnabled info;
  CHECK(EmptyGeneration() == nullptr);
  CHECK(info.generation_ptr() == EmptyGeneration());
  CHECK(info.reserved_growth() == 0);
}

TEST_CASE("insert rehashes once a reservation ran out, never while it lasts") {
  struct Case {
    size_t reserved_growth;
    size_t capacity;
    bool rehash;
  };
  // The row with growth 1 and capacity 7 shows the order of the checks: the draw alone would say
  // yes at that size, so false proves that remaining growth is looked at first.
  const Case cases[] = {
      {CommonFieldsGenerationInfoEnabled::kReservedGrowthJustRanOut, 1023, true},
      {CommonFieldsGenerationInfoEnabled::kReservedGrowthJustRanOut, (size_t{1} << 40) - 1, true},
      {1, 7, false},
      {5, 1023, false},
      // Below 16 slots the random draw always says yes.
      {0, 1, true},
      {0, 7, true},
      {0, 15, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.reserved_growth);
    CAPTURE(c.capacity);
    CommonFieldsGenerationInfoEnabled info;
    info.set_reserved_growth(c.reserved_growth);
    // Each draw uses a new seed, so repeating the call shows that the answer does not hang on one
    // lucky value.
    for (int i = 0; i < 50; ++i) {
      CHECK(info.should_rehash_for_bug_detection_on_insert(c.capacity) == c.rehash);
    }
  }
}

TEST_CASE("the random rehash happens about 16 times in capacity + 1") {
  CommonFieldsGenerationInfoEnabled info;
  constexpr int kDraws = 20000;
  constexpr size_t kCapacity = 1023;
  int inserts = 0;
  int moves = 0;
  for (int i = 0; i < kDraws; ++i) {
    // No reservation is set here, so the insert check falls through to the same draw as the move
    // check.
    inserts += info.should_rehash_for_bug_detection_on_insert(kCapacity) ? 1 : 0;
    moves += info.should_rehash_for_bug_detection_on_move(kCapacity) ? 1 : 0;
  }
  // Expected 312.5 each (standard deviation about 17.5).
  CHECK(inserts > 220);
  // Both limits lie more than five standard deviations from the expected count, which keeps chance
  // failures rare.
  CHECK(inserts < 410);
  CHECK(moves > 220);
  CHECK(moves < 410);
  // Reserved growth does not touch the move check.
  info.set_reserved_growth(100);
  int reserved_moves = 0;
  for (int i = 0; i < kDraws; ++i) {
    reserved_moves += info.should_rehash_for_bug_detection_on_move(kCapacity) ? 1 : 0;
  }
  CHECK(reserved_moves > 220);
  CHECK(reserved_moves < 410);
}

}  // namespace
}  // namespace KVTx_corex::container_internal
