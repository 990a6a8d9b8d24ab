#pragma once

// The order of a sorting render bin: answers whether entity a goes before entity b. It must be
// a strict weak order over the entities a bin holds; entities it finds equivalent are one
// place in a sorted bin. Comparators typically read the entities' orderings
// (BaseEntity::Ordering).

#include <functional>

namespace kvtcore::renderer {

class BaseEntity;

using EntityComparator = std::function<bool(const BaseEntity* a, const BaseEntity* b)>;

// Readies an entity for an ordering just before the entity enters a sorted bin under it (on
// each add, and for every entity the bin holds when the ordering changes). An ordering that
// compares keys the owner derives from each entity computes them here once per entity rather
// than in every comparison; a key must then stay as it is while the entity sits in the bin.
using EntityKeying = std::function<void(BaseEntity* entity)>;

// By address: the initial order of the sorting bins.
inline bool DefaultOrdering(const BaseEntity* a, const BaseEntity* b) {
  return std::less<const BaseEntity*>()(a, b);
}

}  // namespace kvtcore::renderer
