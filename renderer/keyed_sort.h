#pragma once

// Sorting a keyed bin's slots (SortedRenderBin): slot s stands for the entity entities[s] with
// the key keys[s], and the order is the keys' first numbers, then their second, then their
// third, then the entities' addresses. No two entities share an address, so the order is total:
// every correct sort gives the same one, ties included.
//
// SortSlotsByComparison is the plain comparison sort, the reference. SortSlotsByKeys gives the
// identical order faster where a bin's keys usually lie (one first number for all, second
// numbers spread over a finite range, a turning map's screen heights): each slot's second
// number becomes a 32-bit rank of its place in the range, packed beside the slot number, so
// that the sort moves and compares plain integers held together rather than reading keys
// spread over a slot array. Slots whose ranks are equal are then ordered by their whole keys.
// Other keys take the comparison sort.
//
// The keys must be numbers: a key that is not one is no strict weak order (the bin makes them
// comparable first). Thread safety: none; each bin sorts its own slots.

#include "renderer/entity_comparator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvtcore::renderer {

class BaseEntity;

// Whether the entity `ea` with the key `a` goes before `eb` with `b`.
bool KeyedBefore(const EntitySortKey& a, const BaseEntity* ea, const EntitySortKey& b,
                 const BaseEntity* eb);

// The fast sort's scratch, which a caller may keep between sorts or give back.
struct KeyedSortScratch {
  std::vector<uint64_t> ranked;
  std::vector<uint64_t> placed;
  std::vector<uint32_t> bucket_ends;
};

// Sorts the `count` slot numbers at `slots` into the keyed order.
void SortSlotsByComparison(const EntitySortKey* keys, BaseEntity* const* entities, uint32_t* slots,
                           size_t count);
// The same order; `scratch` holds the work (its room is left as it grew). Slots listed near
// their sorted order (a bin's last order, when its keys moved a little) are counted and placed
// near each other, which is faster. Whether any slot moved.
bool SortSlotsByKeys(const EntitySortKey* keys, BaseEntity* const* entities, uint32_t* slots,
                     size_t count, KeyedSortScratch* scratch);

}  // namespace kvtcore::renderer
