#include "maps/shared/vuvizar/core/wrapped_rectangle2d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vuvizar {

namespace {

constexpr int64_t kWorld = int64_t{1} << 30;

// World units per metre at a y: 2^29 over half the circumference at that latitude. The
// latitude and its cosine are single-precision values.
double WorldUnitsPerMeter(int y) {
  constexpr double kPi = 3.141592653589793;
  const float latitude =
      static_cast<float>(2 * std::atan(std::exp(y * (2 * kPi / 1073741824.0))) - kPi / 2);
  return 536870912.0 / (static_cast<double>(std::cos(latitude)) * 20015118.21194711);
}

}  // namespace

WrappedRectangle2D::WrappedRectangle2D(const Rectangle<WorldPoint>& rectangle)
    : unwrapped_(rectangle) {
  const WorldPoint& min = rectangle.min();
  int max_x = rectangle.max().x;
  // A rectangle at least a world wide: its wrapped east edge sits just west of its west edge,
  // so the two pieces (or the whole world square) cover every x.
  if (int64_t{max_x} - min.x > kWorld - 1) {
    max_x = static_cast<int>(static_cast<uint32_t>(min.x) - 1u);
  }
  wrapped_min_ = {WrapX(min.x), min.y};
  wrapped_max_ = {WrapX(max_x), rectangle.max().y};
  crosses_seam_ = wrapped_min_.x > wrapped_max_.x;
}

bool WrappedRectangle2D::ContainsPoint(const WorldPoint& p) const {
  const int x = WrapX(p.x);
  if (p.y < wrapped_min_.y || p.y > wrapped_max_.y) return false;
  if (crosses_seam_) return x <= wrapped_max_.x || x >= wrapped_min_.x;
  // Compared with the wrapped corners: a rectangle lying wholly outside the world square
  // holds the wrapped forms of its own points.
  return wrapped_min_.x <= x && x <= wrapped_max_.x;
}

bool WrappedRectangle2D::IntersectsBounds(const Bounds<WorldPoint>& b) const {
  if (!crosses_seam_) return unwrapped_.BoundingBox().Overlaps(b);
  if (wrapped_min_.y > b.max.y || wrapped_max_.y < b.min.y) return false;
  const int bx0 = WrapX(b.min.x), bx1 = WrapX(b.max.x);
  return wrapped_min_.x < bx1 || wrapped_max_.x > bx0 || bx0 > bx1;
}

bool WrappedRectangle2D::ContainsRegion(const Region<WorldPoint>& other) const {
  const Bounds<WorldPoint> b = other.BoundingBox();
  if (!crosses_seam_) return unwrapped_.ContainsRegion(other);
  if (wrapped_min_.y > b.min.y || wrapped_max_.y < b.max.y) return false;
  const int bx0 = WrapX(b.min.x), bx1 = WrapX(b.max.x);
  if (bx0 <= bx1) return bx0 >= wrapped_min_.x || bx1 <= wrapped_max_.x;
  return bx0 >= wrapped_min_.x && bx1 <= wrapped_max_.x;
}

WorldPoint WrappedRectangle2D::VertexAtIndex(size_t i) const {
  switch (i) {
  case 0:
    return {wrapped_max_.x, wrapped_min_.y};
  case 1:
    return wrapped_max_;
  case 2:
    return {wrapped_min_.x, wrapped_max_.y};
  case 3:
    return wrapped_min_;
  default:
    return WorldPoint{};
  }
}

WrappedRegion2D::Segment WrappedRectangle2D::SegmentAtIndex(size_t i) const {
  if (!crosses_seam_) return {VertexAtIndex(i), VertexAtIndex((i + 1) % 4)};
  const int y0 = wrapped_min_.y, y1 = wrapped_max_.y;
  switch (i) {
  case 0:
    return {VertexAtIndex(0), VertexAtIndex(1)};
  case 1:
    return {VertexAtIndex(1), {kSeamWest, y1}};
  case 2:
    return {{kSeamEast - 1, y1}, VertexAtIndex(2)};
  case 3:
    return {VertexAtIndex(2), VertexAtIndex(3)};
  case 4:
    return {VertexAtIndex(3), {kSeamEast - 1, y0}};
  default:
    return {{kSeamWest, y0}, VertexAtIndex(0)};
  }
}

double WrappedRectangle2D::AreaMeters2() const {
  const double k = (WorldUnitsPerMeter(wrapped_min_.y) + WorldUnitsPerMeter(wrapped_max_.y)) / 2;
  const double width = static_cast<double>(int64_t{unwrapped_.max().x} - unwrapped_.min().x);
  const double height = static_cast<double>(int64_t{wrapped_max_.y} - wrapped_min_.y);
  return width * height / (k * k);
}

double WrappedRectangle2D::IntersectionArea(const WrappedRectangle2D& a,
                                            const WrappedRectangle2D& b) {
  const int64_t dy = int64_t{std::min(a.wrapped_max_.y, b.wrapped_max_.y)} -
                     std::max(a.wrapped_min_.y, b.wrapped_min_.y);
  if (dy < 0) return 0;
  int64_t lo, hi;
  if (a.crosses_seam_ == b.crosses_seam_) {
    lo = std::max(a.wrapped_min_.x, b.wrapped_min_.x);
    hi = std::min(a.wrapped_max_.x, b.wrapped_max_.x);
    if (!a.crosses_seam_ && lo > hi) return 0;
  } else {
    // `cross` is the one rectangle across the seam; `plain` meets its western piece when it
    // reaches west of that piece's east edge, else its eastern piece.
    const WrappedRectangle2D& cross = a.crosses_seam_ ? a : b;
    const WrappedRectangle2D& plain = a.crosses_seam_ ? b : a;
    if (cross.wrapped_max_.x >= plain.wrapped_min_.x) {
      lo = plain.wrapped_min_.x;
      hi = std::min(plain.wrapped_max_.x, cross.wrapped_max_.x);
    } else {
      lo = std::max(plain.wrapped_min_.x, cross.wrapped_min_.x);
      hi = plain.wrapped_max_.x;
      if (cross.wrapped_min_.x > plain.wrapped_max_.x) lo = hi = 0;
    }
  }
  const int64_t width = (hi - lo + kWorld) % kWorld;
  return static_cast<double>(dy) * static_cast<double>(width);
}

}  // namespace vuvizar
