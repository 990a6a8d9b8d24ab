/*
 * Measures a run of points it does not own: bounds, length, position at a fraction, distance to a
 * point and running distances. Bounds and Length fill mutable caches from const methods, and
 * Interpolate relies on Length, so even these reads change the span. Reset in the header clears
 * both caches when the span is pointed at other points. The loops over segments visit pairs of
 * neighbouring points, which is why empty and one-point spans are handled apart.
 */
#include "model/geometry/polyline_span2d.h"

#include "model/geometry/point_util2d.h"
#include "model/geometry/world_arithmetic.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kvtcore::model::internal {

using world_arithmetic::TruncateToInt32;
using world_arithmetic::WrapAdd;
using world_arithmetic::WrapSub;

template <typename Span>
Rectangle2D PolylineSpan2D<Span>::Bounds() const {
  const Rectangle2D& b = cached_bounds_;
  const bool computed =
      b.min_point().x() < b.max_point().x() && b.min_point().y() < b.max_point().y();
  if (!computed && !empty()) {
    int32_t min_x = first_->x(), min_y = first_->y(), max_x = min_x, max_y = min_y;
    for (const Point2D* p = first_ + 1; p != last_; ++p) {
      min_x = std::min(min_x, p->x());
      min_y = std::min(min_y, p->y());
      max_x = std::max(max_x, p->x());
      max_y = std::max(max_y, p->y());
    }
    cached_bounds_ = Rectangle2D(min_x, min_y, max_x, max_y);
  }
  return cached_bounds_;
}

template <typename Span>
float PolylineSpan2D<Span>::Length() const {
  if (cached_length_ == 0 && !empty()) {
    float length = 0;
    // In a one-point span p starts at last_, so the sum stays 0.
    for (const Point2D* p = first_ + 1; p < last_; ++p) length += p[-1].distanceToPoint(*p);
    cached_length_ = length;
  }
  return cached_length_;
}

template <typename Span>
Point2D PolylineSpan2D<Span>::Interpolate(float fraction, float* angle) const {
  if (angle != nullptr) *angle = 0;
  if (empty()) return Point2D();
  if (size() == 1) return *first_;
  float remaining = std::clamp(fraction, 0.0f, 1.0f) * Length();
  Point2D result = last_[-1];
  // The segment the walk stopped in; the last one when it ran off the end.
  const Point2D* stop = last_ - 2;
  for (const Point2D* p = first_; p + 1 < last_; ++p) {
    const float d = p->distanceToPoint(p[1]);
    // With >= a joint ends the earlier segment. For segments of 10 and 10, fraction 0.5 leaves 10
    // and stops in the first with t = 1; fraction 0.75 leaves 15, then 5, and stops in the second
    // with t = 0.5.
    if (d >= remaining) {
      const float t = remaining / d;
      // The offset is truncated, not the sum, so the result leans toward the segment's start: 6.6
      // becomes 6 and -6.6 becomes -6.
      result = {
          WrapAdd(p->x(), TruncateToInt32(static_cast<float>(WrapSub(p[1].x(), p->x())) * t)),
          WrapAdd(p->y(), TruncateToInt32(static_cast<float>(WrapSub(p[1].y(), p->y())) * t))};
      stop = p;
      break;
    }
    remaining -= d;
  }
  if (angle != nullptr) {
    const float dx = static_cast<float>(WrapSub(stop[1].x(), stop->x()));
    const float dy = static_cast<float>(WrapSub(stop[1].y(), stop->y()));
    const float n = std::sqrt(dx * dx + dy * dy);
    if (n > 0) {
      // acos covers only [0, pi], so a segment heading down is mirrored: from (10, 10) to (0, 0)
      // it gives about 2.356, which becomes 3.927.
      const float a = std::acos(dx / n);
      *angle = dy / n < 0 ? 6.2831855f - a : a;
    }
  }
  return result;
}

template <typename Span>
float PolylineSpan2D<Span>::DistanceSquared(const Point2D& point) const {
  if (empty()) return -FLT_MAX;
  // One point forms no segment, and the loop below would leave FLT_MAX.
  if (size() == 1) return KVTPoint2DDistanceSquared(point.point(), first_->point());
  float best = FLT_MAX;
  for (const Point2D* p = first_; p + 1 < last_; ++p) {
    best = std::min(best, point.distanceToLineSegment2(*p, p[1], nullptr));
  }
  return best;
}

template <typename Span>
float PolylineSpan2D<Span>::Distance(const Point2D& point) const {
  return std::sqrt(DistanceSquared(point));
}

template <typename Span>
std::vector<float> PolylineSpan2D<Span>::DistancesAlongPoints() const {
  std::vector<float> units;
  // Entry 0 is not written by the callee; it is 0 because the vector starts out empty.
  PointUtil2D::ComputeDistancesAlongPoints<float>(first_, last_, &units, nullptr);
  return units;
}

template <typename Span>
std::vector<float> PolylineSpan2D<Span>::MetersAlongPoints() const {
  std::vector<float> meters;
  PointUtil2D::ComputeDistancesAlongPoints<float>(first_, last_, nullptr, &meters);
  return meters;
}

template <typename Span>
std::string PolylineSpan2D<Span>::StringValue() const {
  std::string text = "{";
  for (const Point2D* p = first_; p != last_; ++p) {
    if (p != first_) text += ", ";
    text += p->stringValue();
  }
  text += "}";
  return text;
}

// The header declares this instantiation extern, so the bodies above are emitted here; without
// this line, users of the span would not link. The qualified name selects the class in
// kvtcore::model, not the template of the same name.
template class PolylineSpan2D<kvtcore::model::PolylineSpan2D>;

}  // namespace kvtcore::model::internal
