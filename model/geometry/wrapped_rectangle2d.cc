/*
 * Places plain rectangles on a world that repeats every 2^30 units in x. The constructor does the
 * groundwork once: it wraps the corners into the world square, notes whether they now straddle the
 * antimeridian, and prepares a shifted x range. The point test uses that shifted range, while the
 * outline, overlap and string code works from the wrapped corners. Sizes and resizing go back to
 * the plain rectangle, whose east bound has not been folded behind its west bound, and resizing
 * feeds a new plain rectangle to the constructor.
 */
#include "model/geometry/wrapped_rectangle2d.h"

#include "model/geometry/scalar_math.h"
#include "model/geometry/string_printf.h"
#include "model/geometry/world_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvtcore::model {

namespace {

using world_arithmetic::TruncateToInt32;
using world_arithmetic::WrapAdd;
using world_arithmetic::WrapNeg;
using world_arithmetic::WrapSub;

// 2^29. The world square holds x from -2^29 up to 2^29 - 1, so 2^29 itself is already the same
// meridian as -2^29.
constexpr int32_t kWrappedHalfWorld = 536870912;
// 2^30. Being a power of two, it lets ContainsPoint reduce x with a bit mask of kWorld - 1.
constexpr int32_t kWorld = 1073741824;

// Moves v once by the world width toward the world square.
int32_t WrapOnce(int32_t v) {
  // Input at most one world outside lands inside: 2^29 + 40 becomes -2^29 + 40. Anything farther
  // out stays outside after the single step.
  if (v < -kWrappedHalfWorld) return v + kWorld;
  if (v > kWrappedHalfWorld - 1) return v - kWorld;
  return v;
}

// Clamps before narrowing, since a bare cast would fold an out-of-range bound to the other end of
// the range.
int32_t SaturateToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

WrappedRectangle2D::WrappedRectangle2D(const Rectangle2D& unwrapped) : unwrapped_(unwrapped) {
  const Point2D& west = unwrapped.min_point();
  Point2D east = unwrapped.max_point();
  x_offset_ = 0;
  if (west.x() < 0) {
    // Shifts the west bound to 0. For -100..100 the offset is 100 and the range becomes 0..200, so
    // the point test needs no case for negative x.
    x_offset_ = WrapNeg(west.x());
  } else if (east.x() > kWorld) {
    x_offset_ = kWorld - east.x();
  }
  // The width in 64 bits: a 32-bit difference would wrap for rectangles wider than 2^31 and
  // lose the whole world they span.
  const bool whole_world = int64_t{east.x()} - west.x() >= kWorld;
  // One unit short of a full turn, so that the two wrapped corners do not fall on the same x. West
  // 100 gives east 99, a wrapped rectangle; west -2^29 gives east 2^29 - 1, an unwrapped one. Only
  // the local copy changes; unwrapped_ keeps the given bound.
  if (whole_world) east = Point2D(WrapSub(west.x(), 1), east.y());
  min_point_ = west.wrapXToWorldBounds();
  max_point_ = east.wrapXToWorldBounds();
  // After wrapping, an east corner that lies west of the west corner marks a crossing of the
  // antimeridian.
  is_wrapped_ = min_point_.x() > max_point_.x();
  if (whole_world) {
    // The full range of the masked value in ContainsPoint, so every x passes and only y decides.
    offset_min_x_ = 0;
    offset_max_x_ = kWorld - 1;
  } else {
    offset_min_x_ = WrapAdd(west.x(), x_offset_);
    offset_max_x_ = WrapAdd(east.x(), x_offset_);
  }
}

WrappedRectangle2D
WrappedRectangle2D::WrappedRectFromKVTCoordinateRect(const KVTCoordinateRectangle& rect) {
  const Point2D center = Point2D::MakeWithLatLong(rect.center.latitude, rect.center.longitude);
  const double lat0 = center.latitude();
  const double lng0 = center.longitude();
  const double south = KVTClampLatitude(lat0 - rect.span.latitude * 0.5);
  const double west = KVTWrapLongitude(lng0 - rect.span.longitude * 0.5);
  const double north = KVTClampLatitude(rect.span.latitude * 0.5 + lat0);
  const double east = KVTWrapLongitude(rect.span.longitude * 0.5 + lng0);
  const Point2D sw = Point2D::MakeWithLatLong(south, west);
  Point2D ne = Point2D::MakeWithLatLong(north, east);
  // Wrapping the longitudes can put east behind west. Centre 170 with span 40 gives 150 and -170;
  // adding one world restores a plain rectangle that runs past the east edge, the form the
  // constructor expects.
  if (ne.x() < sw.x()) ne = Point2D(WrapAdd(ne.x(), kWorld), ne.y());
  return WrappedRectangle2D(Rectangle2D(sw, ne));
}

std::unique_ptr<Region2D> WrappedRectangle2D::UnwrappedRegion() const {
  return std::make_unique<Rectangle2D>(unwrapped_);
}

double WrappedRectangle2D::AreaMeters2() const {
  const double k = (Point2D::worldUnitsPerMeterAtLatitude(min_point_.latitude()) +
                    Point2D::worldUnitsPerMeterAtLatitude(max_point_.latitude())) /
                   2;
  // Taken from the plain corners, because the wrapped ones would give a negative width across the
  // antimeridian.
  const double width = WrapSub(unwrapped_.max_point().x(), unwrapped_.min_point().x());
  const double height = WrapSub(max_point_.y(), min_point_.y());
  // The scale is in units per metre, so the area in square units is divided by its square.
  return (width * height) / (k * k);
}

Segment2D WrappedRectangle2D::SegmentAtIndex(size_t i) const {
  if (!is_wrapped_) {
    if (i >= 4) return Segment2D();
    // The modulo joins vertex 3 back to vertex 0 and closes the outline.
    return {VertexAtIndex(i), VertexAtIndex((i + 1) % 4)};
  }
  // One unit past each world edge, so that the outline of each part closes beyond the seam.
  constexpr int32_t kEast = kWrappedHalfWorld;
  constexpr int32_t kWest = -kWrappedHalfWorld - 1;
  // Walks from the south-east corner up the east side, west along the top, down the west side and
  // back along the bottom. The top and the bottom are each cut in two, and the walk jumps from one
  // world edge to the other between segments 1 and 2 and between 4 and 5.
  switch (i) {
  case 0:
    return {VertexAtIndex(0), VertexAtIndex(1)};
  case 1:
    return {VertexAtIndex(1), Point2D(kWest, max_point_.y())};
  case 2:
    return {Point2D(kEast, max_point_.y()), VertexAtIndex(2)};
  case 3:
    return {VertexAtIndex(2), VertexAtIndex(3)};
  case 4:
    return {VertexAtIndex(3), Point2D(kEast, min_point_.y())};
  case 5:
    return {Point2D(kWest, min_point_.y()), VertexAtIndex(0)};
  default:
    return Segment2D();
  }
}

Point2D WrappedRectangle2D::VertexAtIndex(size_t i) const {
  return Rectangle2D(min_point_, max_point_).VertexAtIndex(i);
}

bool WrappedRectangle2D::ContainsPoint(const Point2D& p) const {
  // Unsigned addition wraps without undefined behaviour, and the mask reduces the sum modulo 2^30
  // even for negative x, as 2^30 divides 2^32. With offset 0, x = -2^29 becomes 2^29, which lies
  // within the range 2^29 - 100 to 2^29 + 50.
  const int32_t a = static_cast<int32_t>(
      (static_cast<uint32_t>(p.x()) + static_cast<uint32_t>(x_offset_)) & uint32_t{kWorld - 1});
  return offset_min_x_ <= a && a <= offset_max_x_ && min_point_.y() <= p.y() &&
         p.y() <= max_point_.y();
}

bool WrappedRectangle2D::ContainsRegion2D(const Region2D& region) const {
  if (!is_wrapped_) return unwrapped_.ContainsRegion2D(region);
  // Testing the bounding box is enough: a rectangle that holds the box holds the region in it.
  const Rectangle2D box = region.BoundingBox();
  const Point2D& lo = box.min_point();
  const Point2D& hi = box.max_point();
  if (min_point_.y() > lo.y() || max_point_.y() < hi.y()) return false;
  if (min_point_.x() <= lo.x() && hi.x() < kWrappedHalfWorld) return true;    // in the eastern part
  if (lo.x() >= -kWrappedHalfWorld && hi.x() <= max_point_.x()) return true;  // in the western part
  // The box itself straddles a world edge, with one bound outside the square. For 2^29 - 90 to
  // 2^29 + 40 the high bound moves to -2^29 + 40 and the low bound stays, so each is compared
  // within its own part.
  return min_point_.x() <= WrapOnce(lo.x()) && WrapOnce(hi.x()) <= max_point_.x();
}

bool WrappedRectangle2D::IntersectsRectangle2D(const Rectangle2D& r) const {
  if (!is_wrapped_) return unwrapped_.IntersectsRectangle2D(r);
  if (min_point_.y() > r.max_point().y() || max_point_.y() < r.min_point().y()) return false;
  // Each part runs to a world edge, so one comparison per part is enough for a rectangle inside
  // the world square.
  if (r.max_point().x() >= min_point_.x()) return true;  // meets the eastern part
  return r.min_point().x() <= max_point_.x();            // meets the western part
}

bool WrappedRectangle2D::IntersectsWrappedRectangle2D(const WrappedRectangle2D& other) const {
  const bool y_overlap =
      min_point_.y() <= other.max_point_.y() && max_point_.y() >= other.min_point_.y();
  if (!y_overlap) return false;
  if (is_wrapped_ && other.is_wrapped_) return true;  // both hold the antimeridian
  if (is_wrapped_) {
    return other.max_point_.x() >= min_point_.x() || max_point_.x() >= other.min_point_.x();
  }
  if (other.is_wrapped_) {
    return max_point_.x() >= other.min_point_.x() || min_point_.x() <= other.max_point_.x();
  }
  return min_point_.x() <= other.max_point_.x() && max_point_.x() >= other.min_point_.x();
}

double WrappedRectangle2D::IntersectionArea(const WrappedRectangle2D& a,
                                            const WrappedRectangle2D& b) {
  // The height in 64 bits: y is not wrapped, and tall rectangles would overflow 32.
  const int64_t h = int64_t{std::min(a.max_point_.y(), b.max_point_.y())} -
                    std::max(a.min_point_.y(), b.min_point_.y());
  if (h < 0) return 0;
  int32_t lo, hi;
  if (a.is_wrapped_ == b.is_wrapped_) {
    // For two wrapped rectangles, lo is where their eastern parts begin to overlap and hi is where
    // their western parts stop.
    lo = std::max(a.min_point_.x(), b.min_point_.x());
    hi = std::min(a.max_point_.x(), b.max_point_.x());
    // Two wrapped rectangles overlap across the antimeridian, where lo > hi.
    if (lo > hi && !a.is_wrapped_) return 0;
  } else {
    const WrappedRectangle2D& w = a.is_wrapped_ ? a : b;
    const WrappedRectangle2D& p = a.is_wrapped_ ? b : a;
    // The western part is tried first, then the eastern one; a plain rectangle lying in the gap
    // between them gets width 0.
    if (w.max_point_.x() >= p.min_point_.x()) {
      lo = p.min_point_.x();
      hi = std::min(p.max_point_.x(), w.max_point_.x());
    } else if (w.min_point_.x() > p.max_point_.x()) {
      lo = hi = 0;
    } else {
      lo = std::max(p.min_point_.x(), w.min_point_.x());
      hi = p.max_point_.x();
    }
  }
  // Adding one world repairs the negative difference of a crossing overlap: lo = 2^29 - 5 and hi =
  // -2^29 + 10 give 15. The remainder takes the added world off again when lo <= hi.
  const int32_t width = WrapAdd(WrapSub(hi, lo), kWorld) % kWorld;
  return static_cast<double>(h) * static_cast<double>(width);
}

WrappedRectangle2D WrappedRectangle2D::ExpandByFactor(double fx, double fy) const {
  const double width = WrapSub(unwrapped_.max_point().x(), unwrapped_.min_point().x());
  const double height = WrapSub(max_point_.y(), min_point_.y());
  // Halved because ResizeAroundCenter takes half-extents: width 100 with factor 2 gives 100 on
  // each side of the centre.
  return ResizeAroundCenter(TruncateToInt32(std::round(width * fx * 0.5)),
                            TruncateToInt32(std::round(height * fy * 0.5)));
}

WrappedRectangle2D WrappedRectangle2D::ResizeAroundCenter(int32_t half_width,
                                                          int32_t half_height) const {
  const Point2D& lo = unwrapped_.min_point();
  const Point2D& hi = unwrapped_.max_point();
  // The sum of two int32 bounds may need 33 bits. The division rounds toward zero, so -3 and 0
  // give -1.
  const int32_t cx = static_cast<int32_t>((int64_t{lo.x()} + hi.x()) / 2);
  const int64_t cy = (int64_t{lo.y()} + hi.y()) / 2;
  // 2^29 on each side makes exactly 2^30, the width at which the constructor treats the rectangle
  // as the whole world.
  half_width = std::min(half_width, kWrappedHalfWorld);
  half_height = std::min(half_height, kWorld);
  // The top bound is 2^29, one row past the world; y is computed in 64 bits and saturated so
  // that a negative half-height cannot wrap it.
  const int32_t min_y = SaturateToInt32(std::max<int64_t>(cy - half_height, -kWrappedHalfWorld));
  const int32_t max_y = SaturateToInt32(std::min<int64_t>(cy + half_height, kWrappedHalfWorld));
  // The x bounds may run past a world edge here; the constructor wraps them.
  return WrappedRectangle2D(
      Rectangle2D(WrapSub(cx, half_width), min_y, WrapAdd(cx, half_width), max_y));
}

std::string WrappedRectangle2D::StringValue() const {
  return utils::kvtutils::StringPrintf("(%d, %d, %d, %d)", min_point_.x(), min_point_.y(),
                                       max_point_.x(), max_point_.y());
}

}  // namespace kvtcore::model
