#include "Vector/base/point_with_offset.h"

#include <cmath>

namespace kvtcore::vector {
namespace {

math::Vector2f UnitOrZero(double x, double y) {
  const double length = std::sqrt(x * x + y * y);
  if (length == 0) return {0, 0};
  return {static_cast<float>(x / length), static_cast<float>(y / length)};
}

math::Vector2f Difference(const model::Point2D& a, const model::Point2D& b) {
  // In doubles: two int32 coordinates can differ by more than int32 holds.
  return UnitOrZero(static_cast<double>(a.x()) - b.x(), static_cast<double>(a.y()) - b.y());
}

}  // namespace

math::Vector2f PointWithOffset(const model::Point2D* points, size_t count, size_t index,
                               float offset, const model::Point2D& origin) {
  const model::Point2D& point = points[index];
  const math::Vector2f p{static_cast<float>(static_cast<double>(point.x()) - origin.x()),
                         static_cast<float>(static_cast<double>(point.y()) - origin.y())};
  if (offset == 0) return p;
  math::Vector2f a = Difference(point, points[index > 0 ? index - 1 : 0]);
  math::Vector2f b = Difference(points[index + 1 < count ? index + 1 : index], point);
  const bool a_zero = a.x == 0 && a.y == 0;
  const bool b_zero = b.x == 0 && b.y == 0;
  if (a_zero && b_zero) return p;
  if (a_zero) a = b;
  if (b_zero) b = a;
  const double mx = (static_cast<double>(a.y) + b.y) * 0.5;
  const double my = (-static_cast<double>(a.x) - b.x) * 0.5;
  const double denominator = a.x * my - a.y * mx;
  // A full U-turn has no mitre: the mean normal vanishes. Keep the point where it is rather
  // than divide by zero.
  if (denominator == 0) return p;
  // In doubles: a nearly reversed direction makes the raw mitre overflow a float before the
  // limit below can tame it.
  double vx = mx * offset / denominator;
  double vy = my * offset / denominator;
  const double limit = 2.0 * std::fabs(static_cast<double>(offset));
  const double length = std::sqrt(vx * vx + vy * vy);
  if (length > limit) {
    vx *= limit / length;
    vy *= limit / length;
  }
  return {static_cast<float>(p.x + vx), static_cast<float>(p.y + vy)};
}

}  // namespace kvtcore::vector
