/*
 * Computes rectangles one axis at a time through R1Interval and joins the two results, replacing a
 * result with an empty axis by the canonical empty rectangle.
 */
#include "geometry/s2/r2rect.h"

#include <ostream>

KVTx_R2Rect KVTx_R2Rect::FromCenterSize(const R2Point& center, const R2Point& size) {
  return KVTx_R2Rect(R1Interval(center.x() - 0.5 * size.x(), center.x() + 0.5 * size.x()),
                     R1Interval(center.y() - 0.5 * size.y(), center.y() + 0.5 * size.y()));
}

KVTx_R2Rect KVTx_R2Rect::Expanded(const R2Point& margin) const {
  const R1Interval xx = x_.Expanded(margin.x());
  const R1Interval yy = y_.Expanded(margin.y());
  if (xx.is_empty() || yy.is_empty()) return Empty();
  return KVTx_R2Rect(xx, yy);
}

KVTx_R2Rect KVTx_R2Rect::Intersection(const KVTx_R2Rect& r) const {
  const R1Interval xx = x_.Intersection(r.x_);
  const R1Interval yy = y_.Intersection(r.y_);
  // is_empty() reads the x interval alone, so emptiness in y must be spread to both axes: [0, 2] x
  // [0, 4] with [0, 1] x [5, 6] leaves y as [5, 4].
  if (xx.is_empty() || yy.is_empty()) return Empty();
  return KVTx_R2Rect(xx, yy);
}

std::ostream& operator<<(std::ostream& os, const KVTx_R2Rect& r) {
  return os << "[Lo" << r.lo() << ", Hi" << r.hi() << "]";
}
