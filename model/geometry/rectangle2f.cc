/*
 * Implements the float rectangle with plain comparisons and arithmetic on its two corners.
 * RoundToPrecision changes the rectangle in place, while unions, intersections and resizing return
 * new ones. The comparisons are written so that NaN makes them false, which decides what happens
 * to such input in the containment and intersection tests.
 */
#include "model/geometry/rectangle2f.h"

#include "model/geometry/math_util.h"
#include "model/geometry/string_printf.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::model {

using math::Vector2f;

Rectangle2f::Rectangle2f(const std::vector<Vector2f>& points) {
  if (points.empty()) {
    *this = InvalidRectangle();
    return;
  }
  min_point_ = max_point_ = points[0];
  // Each component is compared on its own, so in a later point (NaN, -3) the NaN is passed over
  // and -3 can still lower min y.
  for (const Vector2f& p : points) {
    if (p.x < min_point_.x) min_point_.x = p.x;
    if (p.y < min_point_.y) min_point_.y = p.y;
    if (p.x > max_point_.x) max_point_.x = p.x;
    if (p.y > max_point_.y) max_point_.y = p.y;
  }
}

// Neutral in unions for coordinates between -2^31 and 2^31; both limits are exact in float.
Rectangle2f Rectangle2f::InvalidRectangle() {
  return Rectangle2f(2147483648.0f, 2147483648.0f, -2147483648.0f, -2147483648.0f);
}

// Scales, rounds and scales back: 1.987654 with two digits goes through 199 to 1.99. The corners
// are rounded to nearest, not outward, so a point on the old boundary may end up outside.
void Rectangle2f::RoundToPrecision(unsigned digits) {
  const float p = static_cast<float>(math::MathUtil::IPow<int>(10, static_cast<int>(digits)));
  auto round = [p](float& v) { v = std::round(v * p) / p; };
  round(min_point_.x);
  round(min_point_.y);
  round(max_point_.x);
  round(max_point_.y);
}

bool Rectangle2f::ContainsPoint(const Vector2f& p) const {
  return min_point_.x <= p.x && p.x <= max_point_.x && min_point_.y <= p.y && p.y <= max_point_.y;
}

// Stated as four conditions that must hold, so a NaN corner gives false; a negated test for
// separation would give true.
bool Rectangle2f::IntersectsRectangle(const Rectangle2f& other) const {
  return other.max_point_.x >= min_point_.x && other.max_point_.y >= min_point_.y &&
         max_point_.x >= other.min_point_.x && max_point_.y >= other.min_point_.y;
}

Vector2f Rectangle2f::VertexAtIndex(size_t i) const {
  switch (i) {
  case 0:
    return {max_point_.x, min_point_.y};
  case 1:
    return max_point_;
  case 2:
    return {min_point_.x, max_point_.y};
  case 3:
    return min_point_;
  default:
    return {};
  }
}

// std::min and std::max return their first argument when the comparison fails, so a NaN in other
// is ignored while one in this rectangle stays.
Rectangle2f Rectangle2f::UnionWithRectangle(const Rectangle2f& other) const {
  return Rectangle2f(
      std::min(min_point_.x, other.min_point_.x), std::min(min_point_.y, other.min_point_.y),
      std::max(max_point_.x, other.max_point_.x), std::max(max_point_.y, other.max_point_.y));
}

Rectangle2f Rectangle2f::UnionWithPoint(const Vector2f& p) const {
  return UnionWithRectangle(Rectangle2f(p, p));
}

Rectangle2f Rectangle2f::IntersectionWithRectangle(const Rectangle2f& other) const {
  const Vector2f lo{std::max(min_point_.x, other.min_point_.x),
                    std::max(min_point_.y, other.min_point_.y)};
  const Vector2f hi{std::min(max_point_.x, other.max_point_.x),
                    std::min(max_point_.y, other.max_point_.y)};
  // Strict, so boxes sharing a side give a rectangle of zero width and not the zero rectangle.
  if (lo.x > hi.x || lo.y > hi.y) return Rectangle2f();
  return Rectangle2f(lo, hi);
}

Rectangle2f Rectangle2f::Shrink(float dx, float dy) const {
  // new_max must come first, because it caps new_min. For 0..10 and d = 7 both end at 3.
  const Vector2f new_max{std::max(max_point_.x - dx, min_point_.x),
                         std::max(max_point_.y - dy, min_point_.y)};
  const Vector2f new_min{std::min(min_point_.x + dx, new_max.x),
                         std::min(min_point_.y + dy, new_max.y)};
  return Rectangle2f(new_min, new_max);
}

// Has no clamp, so a negative amount larger than half the size leaves min above max.
Rectangle2f Rectangle2f::Expand(float dx, float dy) const {
  return Rectangle2f(min_point_.x - dx, min_point_.y - dy, max_point_.x + dx, max_point_.y + dy);
}

std::string Rectangle2f::StringValue() const {
  const float w = max_point_.x - min_point_.x;
  const float h = max_point_.y - min_point_.y;
  return utils::kvtutils::StringPrintf("(x:%f, y:%f, w:%f, h:%f)", min_point_.x, min_point_.y, w,
                                       h);
}

std::unique_ptr<Region2f> Rectangle2f::Clone() const {
  return std::make_unique<Rectangle2f>(*this);
}

}  // namespace kvtcore::model
