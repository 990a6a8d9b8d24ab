/*
 * Bridges Point2D and the plain KVTPoint2D functions: the distance methods unwrap their points,
 * call the function and wrap the closest point it reports, while ConvertVector copies whole
 * vectors either way.
 */
#include "model/geometry/point2d.h"

#include <type_traits>

namespace kvtcore::model {

// Breaks the build if a virtual function or non-trivial copy is added.
static_assert(std::is_trivially_copyable_v<Point2D>);

float Point2D::distanceToLineSegment(const Point2D& a, const Point2D& b, Point2D* closest) const {
  KVTPoint2D q;
  const float d = KVTPoint2DDistanceToLineSegment(p_, a.p_, b.p_, &q);
  // Written only after the distance is computed, so `closest` may point at a, b or this point.
  if (closest != nullptr) *closest = q;
  return d;
}

float Point2D::distanceToLineSegment2(const Point2D& a, const Point2D& b, Point2D* closest) const {
  KVTPoint2D q;
  // Squared: a point 5 units from the segment gives 25.
  const float d = KVTPoint2DDistanceToLineSegmentSquared(p_, a.p_, b.p_, &q);
  if (closest != nullptr) *closest = q;
  return d;
}

std::vector<Point2D> Point2D::ConvertVector(const std::vector<KVTPoint2D>& points) {
  std::vector<Point2D> out;
  out.reserve(points.size());
  for (const KVTPoint2D& p : points) out.emplace_back(p);
  return out;
}

std::vector<KVTPoint2D> Point2D::ConvertVector(const std::vector<Point2D>& points) {
  std::vector<KVTPoint2D> out;
  out.reserve(points.size());
  // Copies the point out, so the result does not depend on the input's lifetime.
  for (const Point2D& p : points) out.push_back(p.point());
  return out;
}

}  // namespace kvtcore::model
