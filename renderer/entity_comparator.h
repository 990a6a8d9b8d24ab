#pragma once

// The order of a sorting render bin: answers whether entity a goes before entity b. It must be
// a strict weak order over the entities a bin holds; entities it finds equivalent are one
// place in a sorted bin. Comparators typically read the entities' orderings
// (BaseEntity::Ordering).

#include <cstddef>
#include <functional>

namespace kvtcore::renderer {

class BaseEntity;

using EntityComparator = std::function<bool(const BaseEntity* a, const BaseEntity* b)>;

// Readies an entity for an ordering just before the entity enters a sorted bin under it (on
// each add, and for every entity the bin holds when the ordering changes). An ordering that
// compares keys the owner derives from each entity computes them here once per entity rather
// than in every comparison; a key must then stay as it is while the entity sits in the bin.
using EntityKeying = std::function<void(BaseEntity* entity)>;

// What an ordering sorts by when an owner can state it as numbers: three, compared in turn.
struct EntitySortKey {
  double first = 0;
  double second = 0;
  double third = 0;
};
// An EntityKeying that also answers the entity's key: the ordering it comes with must put a
// before b exactly when a's key is the smaller (first, then second, then third) or, keys
// equal, a's address is the lower. A bin then sorts copies of the keys, beside each other in
// memory, rather than asking the ordering about entities spread over the heap.
using EntitySortKeying = std::function<EntitySortKey(BaseEntity* entity)>;
// Keys of `count` entities from their sort bases (what an EntitySortKeying answered for each as
// it entered the bin): for a family of orderings whose keys are functions of a few numbers per
// entity (a position and a layer, keyed for a bearing), so that a new ordering of the family
// re-keys every entity from the bin's copies of those numbers, without reading any entity.
using EntitySortRekeying =
    std::function<void(const EntitySortKey* bases, EntitySortKey* keys, size_t count)>;

// By address: the initial order of the sorting bins.
inline bool DefaultOrdering(const BaseEntity* a, const BaseEntity* b) {
  return std::less<const BaseEntity*>()(a, b);
}

}  // namespace kvtcore::renderer
