#pragma once

// kvtcore::model::CollidableSet2D: many shapes hit-tested as one. A cached bounding box (the
// union of the members' boxes that have positive area) rejects most misses before any member
// is asked; members are then asked in insertion order and the first hit ends the search.
//
// Ownership: a set made with owns_members deletes its members when it is destroyed, and they
// must not be deleted elsewhere; a set without it must not outlive its members. The set is
// filled on one thread before it is shared; its queries are const and thread-safe.

#include "model/geometry/rectangle2d.h"

#include <vector>

namespace kvtcore::model {

class CollidableSet2D : public Collidable2D {
 public:
  explicit CollidableSet2D(bool owns_members) : owns_members_(owns_members) {}
  ~CollidableSet2D() override;
  CollidableSet2D(const CollidableSet2D&) = delete;
  CollidableSet2D& operator=(const CollidableSet2D&) = delete;

  // Appends `member`; only a member whose box has positive area widens the set's box, but
  // every member is asked in later tests.
  void Add(const Collidable2D* member);

  const std::vector<const Collidable2D*>& members() const { return members_; }

  // The cached box, or the rectangle with all four coordinates -2147483648 while it has no
  // positive area.
  Rectangle2D BoundingBox() const override;
  bool ContainsPoint(const Point2D& p) const override;
  bool ContainsPoint(KVTPoint2D p) const { return ContainsPoint(Point2D(p)); }
  // The region's box must overlap the set's box with positive area (touching is not enough);
  // then some member must intersect the region.
  bool IntersectsRegion2D(const Region2D& region) const override;
  // "(" + "[" + the members' texts separated by ", " + "]" + ")".
  std::string StringValue() const override;

  // The same member pointers, in any order (boxes and ownership are not compared).
  friend bool operator==(const CollidableSet2D& a, const CollidableSet2D& b);

 private:
  std::vector<const Collidable2D*> members_;
  Rectangle2D bounding_box_;
  bool owns_members_;
};

}  // namespace kvtcore::model
