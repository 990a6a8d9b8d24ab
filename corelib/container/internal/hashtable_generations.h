#pragma once

// Generation checking for the hash tables: a table that counts its rehashes lets an iterator
// find out that the array it points into was replaced, and rehashing at random on insert makes
// code that keeps iterators across inserts fail early instead of reading freed slots now and
// then. No table of this library enables it (tables keep no generation and never rehash for it);
// the checks are kept so that a debugging build can turn them on per table.
//
// Thread safety: an object is the table's own state, used under the table's rules. The random
// draw uses a per-thread counter only.
#include <cstddef>
#include <cstdint>

namespace KVTx_corex::container_internal {

using GenerationType = uint8_t;

// The generation of a table that has none: iterators compare it as equal to anything.
inline GenerationType* EmptyGeneration() {
  return nullptr;
}

// A fresh per-thread value for the random rehash: a counter advanced on every call, mixed with
// its own address so that threads draw differently.
size_t RandomSeed();

// The part of a table's common fields that generation checking adds.
class CommonFieldsGenerationInfoEnabled {
 public:
  // Reserved growth that reached zero through inserts (not through being left unset).
  static constexpr size_t kReservedGrowthJustRanOut = ~size_t{0};

  // Whether an insert into a table of `capacity` (2^k - 1) should rehash first: always once a
  // reservation has just run out, never while reserved growth remains (reserve() promised no
  // rehash), otherwise with probability 16 / capacity.
  bool should_rehash_for_bug_detection_on_insert(size_t capacity) const;
  // Whether moving the table should rehash it: the random part alone.
  bool should_rehash_for_bug_detection_on_move(size_t capacity) const;

  size_t reserved_growth() const { return reserved_growth_; }
  void set_reserved_growth(size_t growth) { reserved_growth_ = growth; }
  GenerationType* generation_ptr() const { return generation_; }
  void set_generation_ptr(GenerationType* generation) { generation_ = generation; }

 private:
  size_t reserved_growth_ = 0;
  GenerationType* generation_ = EmptyGeneration();
};

}  // namespace KVTx_corex::container_internal
