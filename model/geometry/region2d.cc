/*
 * Settles how two regions relate by going from cheap tests to dear ones: boxes, then vertices,
 * then a scan of up to n * m edge pairs. Nothing is cached, so each call reads the vertices again
 * through the subclass. The edge scan is the step both the overlap and the containment answers
 * fall back on.
 */
#include "model/geometry/region2d.h"

#include "model/geometry/contains_every_vertex.h"
#include "model/geometry/point_util2d.h"
#include "model/geometry/polygon2d.h"
#include "model/geometry/rectangle2d.h"

#include <vector>

namespace kvtcore::model {

bool Region2D::IntersectsRegion2D(const Region2D& other) const {
  if (!BoundingBox().IntersectsRectangle2D(other.BoundingBox())) return false;
  // Only a region without vertices gets past the boxes with nothing to test.
  if (NumberOfVertices() == 0 || other.NumberOfVertices() == 0) return false;
  // One vertex each way is enough: if no edges meet, a region lies wholly inside or wholly outside
  // the other, so any vertex decides. Partial overlaps are left to the edge scan.
  if (ContainsPoint(other.VertexAtIndex(0))) return true;
  if (other.ContainsPoint(VertexAtIndex(0))) return true;
  return HasEdgeIntersectionsWithRegion2D(other);
}

Point2D Region2D::LastVertex() const {
  const size_t n = NumberOfVertices();
  // The check for zero keeps the unsigned n - 1 from wrapping round.
  return n == 0 ? Point2D() : VertexAtIndex(n - 1);
}

bool Region2D::IsOutOfWorldBounds() const {
  const size_t n = NumberOfVertices();
  for (size_t i = 0; i < n; ++i) {
    if (KVTPoint2DIsOutOfWorldBounds(VertexAtIndex(i).point())) return true;
  }
  return false;
}

bool Region2D::ContainsRegion2D(const Region2D& other) const {
  if (!BoundingBox().IntersectsRectangle2D(other.BoundingBox())) return false;
  if (!ContainsEveryVertex(*this, other)) return false;
  // Vertices alone don't settle it: an edge between two inside vertices can still leave through a
  // notch in a concave outline.
  return !HasEdgeIntersectionsWithRegion2D(other);
}

std::unique_ptr<Polygon2D> Region2D::rotateAboutCenter(double radians) const {
  const Rectangle2D box = BoundingBox();
  // Summed in 64 bits because two 32-bit coordinates can overflow: 2,000,000,000 and 2,100,000,000
  // give 2,050,000,000.
  const Point2D center(
      static_cast<int32_t>((int64_t{box.min_point().x()} + box.max_point().x()) / 2),
      static_cast<int32_t>((int64_t{box.min_point().y()} + box.max_point().y()) / 2));
  const size_t n = NumberOfVertices();
  std::vector<Point2D> turned;
  turned.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    turned.push_back(KVTPoint2DRotate(VertexAtIndex(i).point(), center.point(), radians));
  }
  return std::make_unique<Polygon2D>(std::move(turned));
}

bool Region2D::HasEdgeIntersectionsWithRegion2D(const Region2D& other) const {
  const size_t n = NumberOfVertices();
  const size_t m = other.NumberOfVertices();
  if (n == 0 || m == 0) return false;
  const Point2D other_last = other.LastVertex();
  Point2D a = LastVertex();
  for (size_t i = 0; i < n; ++i) {
    const Point2D b = VertexAtIndex(i);
    // Each pass restarts at the closing edge of `other`.
    Point2D c = other_last;
    for (size_t j = 0; j < m; ++j) {
      const Point2D d = other.VertexAtIndex(j);
      if (PointUtil2D::SegmentsIntersect(a, b, c, d)) return true;
      c = d;
    }
    a = b;
  }
  return false;
}

}  // namespace kvtcore::model
