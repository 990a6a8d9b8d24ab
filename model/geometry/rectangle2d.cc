/*
 * Builds, combines and resizes inclusive integer boxes held as two corners. Sums and differences
 * of coordinates go through wrapping 32-bit helpers, so extreme input wraps instead of
 * overflowing, while tests, unions and intersections only compare coordinates. Operations return a
 * new rectangle and leave the current one unchanged. UnionWithPoint builds on UnionWithRectangle,
 * ExpandByFactor on Expand, and the side tests of OverlapsLineSegment go to PointUtil2D.
 */
#include "model/geometry/rectangle2d.h"

#include "model/geometry/point_util2d.h"
#include "model/geometry/string_printf.h"
#include "model/geometry/world_arithmetic.h"

#include <algorithm>
#include <limits>

namespace kvtcore::model {

namespace {

using world_arithmetic::TruncateToInt32;
using world_arithmetic::WrapAdd;
using world_arithmetic::WrapSub;

}  // namespace

// A negative r, or a corner that wraps past the int32_t range, leaves min above max, and the box
// then holds no point.
Rectangle2D::Rectangle2D(const Point2D& center, int32_t r)
    : min_point_(WrapSub(center.x(), r), WrapSub(center.y(), r)),
      max_point_(WrapAdd(center.x(), r), WrapAdd(center.y(), r)) {}

Rectangle2D::Rectangle2D(const std::vector<Point2D>& points) {
  // The scan below starts from points[0], so an empty list has to leave first.
  if (points.empty()) {
    *this = InvalidRectangle();
    return;
  }
  int32_t min_x = points[0].x(), min_y = points[0].y();
  int32_t max_x = min_x, max_y = min_y;
  for (const Point2D& p : points) {
    min_x = std::min(min_x, p.x());
    min_y = std::min(min_y, p.y());
    max_x = std::max(max_x, p.x());
    max_y = std::max(max_y, p.y());
  }
  min_point_ = Point2D(min_x, min_y);
  max_point_ = Point2D(max_x, max_y);
}

Rectangle2D Rectangle2D::MakeWithTwoPoints(const Point2D& a, const Point2D& b) {
  return Rectangle2D(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                     std::max(a.y(), b.y()));
}

// With min at the largest and max at the smallest value, std::min and std::max in a union pick the
// other operand's corner. Intersecting with it gives the zero rectangle, not this one.
Rectangle2D Rectangle2D::InvalidRectangle() {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  return Rectangle2D(kMax, kMax, kMin, kMin);
}

// A region whose box is InvalidRectangle() counts as contained in any rectangle, since its extreme
// corners pass all four comparisons.
bool Rectangle2D::ContainsRegion2D(const Region2D& other) const {
  const Rectangle2D box = other.BoundingBox();
  return min_point_.x() <= box.min_point_.x() && min_point_.y() <= box.min_point_.y() &&
         max_point_.x() >= box.max_point_.x() && max_point_.y() >= box.max_point_.y();
}

// Looks for an axis on which one box lies strictly beyond the other. The test presumes ordered
// corners.
bool Rectangle2D::IntersectsRectangle2D(const Rectangle2D& other) const {
  return !(min_point_.x() > other.max_point_.x() || min_point_.y() > other.max_point_.y() ||
           max_point_.x() < other.min_point_.x() || max_point_.y() < other.min_point_.y());
}

bool Rectangle2D::OverlapsLineSegment(const Point2D& a, const Point2D& b) const {
  // Needed for a segment wholly inside, such as (5,5)-(6,6) in (0,0,10,10), which meets none of
  // the four sides tested below.
  if (ContainsPoint(a) || ContainsPoint(b)) return true;
  const Point2D north_west(min_point_.x(), max_point_.y());
  const Point2D south_east(max_point_.x(), min_point_.y());
  return PointUtil2D::SegmentsIntersect(a, b, min_point_, north_west) ||
         PointUtil2D::SegmentsIntersect(a, b, min_point_, south_east) ||
         PointUtil2D::SegmentsIntersect(a, b, max_point_, north_west) ||
         PointUtil2D::SegmentsIntersect(a, b, max_point_, south_east);
}

Point2D Rectangle2D::VertexAtIndex(size_t i) const {
  switch (i) {
  case 0:
    return Point2D(max_point_.x(), min_point_.y());
  case 1:
    return max_point_;
  case 2:
    return Point2D(min_point_.x(), max_point_.y());
  case 3:
    return min_point_;
  default:
    return Point2D();
  }
}

Rectangle2D Rectangle2D::UnionWithRectangle(const Rectangle2D& other) const {
  return Rectangle2D(std::min(min_point_.x(), other.min_point_.x()),
                     std::min(min_point_.y(), other.min_point_.y()),
                     std::max(max_point_.x(), other.max_point_.x()),
                     std::max(max_point_.y(), other.max_point_.y()));
}

Rectangle2D Rectangle2D::UnionWithPoint(const Point2D& p) const {
  return UnionWithRectangle(Rectangle2D(p, p));
}

Rectangle2D Rectangle2D::IntersectionWithRectangle(const Rectangle2D& other) const {
  const Point2D lo(std::max(min_point_.x(), other.min_point_.x()),
                   std::max(min_point_.y(), other.min_point_.y()));
  const Point2D hi(std::min(max_point_.x(), other.max_point_.x()),
                   std::min(max_point_.y(), other.max_point_.y()));
  // The strict comparison keeps a shared side: x ranges 0..10 and 10..20 meet in 10..10. Boxes
  // that touch just at the origin also give the zero rectangle, so use IntersectsRectangle2D to
  // tell that from no overlap.
  if (hi.x() < lo.x() || hi.y() < lo.y()) return Rectangle2D();
  return Rectangle2D(lo, hi);
}

// Negative amounts move the sides inward without a stop: (0,0,10,10) expanded by -7 becomes
// (7,7,3,3), where Shrink(7) would stop at (3,3,3,3).
Rectangle2D Rectangle2D::Expand(int32_t dx, int32_t dy) const {
  return Rectangle2D(WrapSub(min_point_.x(), dx), WrapSub(min_point_.y(), dy),
                     WrapAdd(max_point_.x(), dx), WrapAdd(max_point_.y(), dy));
}

// Width 10 with factor 0.25 gives 2.5, truncated to 2, so x runs from -2 to 12. A width above 2^31
// - 1 wraps to a negative number and turns the offset around.
Rectangle2D Rectangle2D::ExpandByFactor(float fx, float fy) const {
  const int32_t ex =
      TruncateToInt32(static_cast<float>(WrapSub(max_point_.x(), min_point_.x())) * fx);
  const int32_t ey =
      TruncateToInt32(static_cast<float>(WrapSub(max_point_.y(), min_point_.y())) * fy);
  return Expand(ex, ey);
}

Rectangle2D Rectangle2D::Shrink(int32_t dx, int32_t dy) const {
  // The new max is settled first, no lower than the old min, and then caps the new min; the result
  // is therefore ordered for any dx and dy. For 0..10 and d = 7, max becomes 3 and min becomes
  // min(7, 3) = 3.
  const Point2D new_max(std::max(min_point_.x(), WrapSub(max_point_.x(), dx)),
                        std::max(min_point_.y(), WrapSub(max_point_.y(), dy)));
  const Point2D new_min(std::min(WrapAdd(min_point_.x(), dx), new_max.x()),
                        std::min(WrapAdd(min_point_.y(), dy), new_max.y()));
  return Rectangle2D(new_min, new_max);
}

std::string Rectangle2D::StringValue() const {
  return utils::kvtutils::StringPrintf("(x:%d, y:%d, w:%d, h:%d)", min_point_.x(), min_point_.y(),
                                       WrapSub(max_point_.x(), min_point_.x()),
                                       WrapSub(max_point_.y(), min_point_.y()));
}

// Weighting one corner by 31 makes the order of the corners count, which a plain sum would lose.
uint32_t Rectangle2D::hash() const {
  return min_point_.hash() + 31 * max_point_.hash();
}

std::unique_ptr<Region2D> Rectangle2D::Clone() const {
  return std::make_unique<Rectangle2D>(*this);
}

}  // namespace kvtcore::model
