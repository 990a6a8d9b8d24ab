/*
 * Supplies the region tests that wrapped shapes inherit, built on the virtual vertices, segments,
 * bounding box and point test of each shape. Containment and intersection first compare bounding
 * boxes as a cheap way out, then test points, and leave the costlier pairwise edge scan for last.
 */
#include "model/geometry/wrapped_region2d.h"

#include "model/geometry/contains_every_vertex.h"
#include "model/geometry/point_util2d.h"
#include "model/geometry/rectangle2d.h"
#include "model/geometry/wrapped_rectangle2d.h"

namespace kvtcore::model {

Point2D WrappedRegion2D::LastVertex() const {
  const size_t n = NumberOfVertices();
  return n == 0 ? Point2D() : VertexAtIndex(n - 1);
}

bool WrappedRegion2D::ContainsRegion2D(const Region2D& other) const {
  if (!BoundingBox().IntersectsRectangle2D(other.BoundingBox())) return false;
  if (!ContainsEveryVertex(*this, other)) return false;
  // Vertices alone do not settle it: an edge of the other shape may leave and re-enter between two
  // inside vertices.
  return !HasEdgeIntersectionsWithRegion2D(other);
}

bool WrappedRegion2D::IntersectsRegion2D(const Region2D& other) const {
  if (!BoundingBox().IntersectsRectangle2D(other.BoundingBox())) return false;
  // Only a shape without vertices gets past the boxes with nothing to test.
  if (NumberOfVertices() == 0 || other.NumberOfVertices() == 0) return false;
  // These two point tests catch one shape lying wholly inside the other, where no edges meet.
  if (ContainsPoint(other.VertexAtIndex(0))) return true;
  if (other.ContainsPoint(VertexAtIndex(0))) return true;
  return HasEdgeIntersectionsWithRegion2D(other);
}

bool WrappedRegion2D::HasEdgeIntersectionsWithRegion2D(const Region2D& other) const {
  const size_t segments = NumberOfSegments();
  const size_t m = other.NumberOfVertices();
  if (segments == 0 || m == 0) return false;
  const Point2D other_last = other.LastVertex();
  for (size_t i = 0; i < segments; ++i) {
    const Segment2D s = SegmentAtIndex(i);
    // Starting from the last vertex makes the closing edge the first one tested.
    Point2D c = other_last;
    for (size_t j = 0; j < m; ++j) {
      const Point2D d = other.VertexAtIndex(j);
      if (PointUtil2D::SegmentsIntersect(s.start, s.end, c, d)) return true;
      c = d;
    }
  }
  return false;
}

}  // namespace kvtcore::model
