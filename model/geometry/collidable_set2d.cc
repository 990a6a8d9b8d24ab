/*
 * Answers hit tests for a group of shapes by trying the cached box first and the members after it.
 * Add maintains that box as members arrive, and both hit tests read it, so the set has to be
 * filled before it is queried. Equality leaves the box aside and works on sorted copies of the
 * pointer lists.
 */
#include "model/geometry/collidable_set2d.h"

#include "model/geometry/comma_delimited_string_values.h"

#include <algorithm>
#include <limits>

namespace kvtcore::model {

namespace {

bool HasPositiveArea(const Rectangle2D& r) {
  return r.max_point().x() > r.min_point().x() && r.max_point().y() > r.min_point().y();
}

// Whether every pointer of `a` occurs in `b`, which is sorted.
bool AllOccurIn(const std::vector<const Collidable2D*>& a,
                const std::vector<const Collidable2D*>& sorted_b) {
  for (const Collidable2D* m : a) {
    // std::less orders unrelated pointers consistently, which the built-in < does not promise; the
    // sorts in operator== must use the same order.
    if (!std::binary_search(sorted_b.begin(), sorted_b.end(), m, std::less<>())) return false;
  }
  return true;
}

}  // namespace

CollidableSet2D::~CollidableSet2D() {
  if (owns_members_) {
    // Deletion relies on the virtual destructor. An owning set must be given a pointer only once,
    // or it would be deleted twice.
    for (const Collidable2D* m : members_) delete m;
  }
}

void CollidableSet2D::Add(const Collidable2D* member) {
  // Only boxes of positive area make up the set's box: a point-like or line-like member far
  // away must not widen it.
  const Rectangle2D box = member->BoundingBox();
  if (HasPositiveArea(box)) {
    // The first box of positive area replaces the initial one, so the initial box's position never
    // counts.
    bounding_box_ = HasPositiveArea(bounding_box_) ? bounding_box_.UnionWithRectangle(box) : box;
  }
  members_.push_back(member);
}

Rectangle2D CollidableSet2D::BoundingBox() const {
  if (HasPositiveArea(bounding_box_)) return bounding_box_;
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  return Rectangle2D(kMin, kMin, kMin, kMin);
}

bool CollidableSet2D::ContainsPoint(const Point2D& p) const {
  if (!bounding_box_.ContainsPoint(p)) return false;
  for (const Collidable2D* m : members_) {
    if (m->ContainsPoint(p)) return true;
  }
  return false;
}

bool CollidableSet2D::IntersectsRegion2D(const Region2D& region) const {
  // Boxes spanning x 0 to 10 and 10 to 20 share only a zero-width strip, so they are rejected
  // here.
  if (!HasPositiveArea(bounding_box_.IntersectionWithRectangle(region.BoundingBox()))) {
    return false;
  }
  for (const Collidable2D* m : members_) {
    if (m->IntersectsRegion2D(region)) return true;
  }
  return false;
}

std::string CollidableSet2D::StringValue() const {
  return "(" + utils::CommaDelimitedStringValues(members_) + ")";
}

bool operator==(const CollidableSet2D& a, const CollidableSet2D& b) {
  if (a.members_.size() != b.members_.size()) return false;
  std::vector<const Collidable2D*> sorted_a = a.members_, sorted_b = b.members_;
  std::sort(sorted_a.begin(), sorted_a.end(), std::less<>());
  std::sort(sorted_b.begin(), sorted_b.end(), std::less<>());
  // Both directions are needed: the members of {x, x} all occur in {x, y}, but y does not occur in
  // {x, x}.
  return AllOccurIn(a.members_, sorted_b) && AllOccurIn(b.members_, sorted_a);
}

}  // namespace kvtcore::model
