#pragma once

// vuvizar::CompositeCollidable: several shapes tested as one. A point or region meets the
// composite when it meets the union of the members' boxes and then some member, in order; the
// box test spares the members a miss far away. Without members the box is inverted
// (maximum to lowest) and nothing meets it.
//
// Immutable after construction; const operations are thread-safe and allocate nothing.

#include "maps/shared/vuvizar/core/bounds.h"
#include "maps/shared/vuvizar/core/region.h"

#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace vuvizar {

template <typename V>
class CompositeCollidable final : public Collidable<V> {
 public:
  explicit CompositeCollidable(std::vector<std::unique_ptr<Collidable<V>>> members)
      : members_(std::move(members)) {
    using T = decltype(V{}.x);
    bounds_ = {V{std::numeric_limits<T>::max(), std::numeric_limits<T>::max()},
               V{std::numeric_limits<T>::lowest(), std::numeric_limits<T>::lowest()}};
    for (const auto& member : members_) {
      const Bounds<V> b = member->BoundingBox();
      if (b.min.x < bounds_.min.x) bounds_.min.x = b.min.x;
      if (b.min.y < bounds_.min.y) bounds_.min.y = b.min.y;
      if (b.max.x > bounds_.max.x) bounds_.max.x = b.max.x;
      if (b.max.y > bounds_.max.y) bounds_.max.y = b.max.y;
    }
  }

  Bounds<V> BoundingBox() const override { return bounds_; }
  bool ContainsPoint(const V& p) const override {
    if (!bounds_.Overlaps(Bounds<V>{p, p})) return false;
    for (const auto& member : members_) {
      if (member->ContainsPoint(p)) return true;
    }
    return false;
  }
  bool IntersectsRegion(const Region<V>& region) const override {
    if (!bounds_.Overlaps(region.BoundingBox())) return false;
    for (const auto& member : members_) {
      if (member->IntersectsRegion(region)) return true;
    }
    return false;
  }
  size_t size() const { return members_.size(); }

 private:
  std::vector<std::unique_ptr<Collidable<V>>> members_;
  Bounds<V> bounds_;
};

}  // namespace vuvizar
