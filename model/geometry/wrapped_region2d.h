#pragma once

// kvtcore::model::WrappedRegion2D: the root of shapes in the periodic world, where x jumps from
// 2^29 - 1 back to -2^29 at the antimeridian. A wrapped shape shows its outline two ways: as
// vertices with x wrapped into the world square, and as segments split at the world's east and
// west edges. Region tests run on the segments, so the seam at the world edge never counts as
// an edge. The bounding box is a WrappedRectangle2D.
//
// Shapes are values, not changed after construction; const operations are thread-safe.

#include "model/geometry/point2d.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kvtcore::model {

class Region2D;
class WrappedRectangle2D;

// A segment of a wrapped outline, start then end.
struct Segment2D {
  Point2D start;
  Point2D end;
};

class WrappedRegion2D {
 public:
  virtual ~WrappedRegion2D() = default;

  // The same shape in plain (unwrapped) world units, owned by the caller.
  virtual std::unique_ptr<Region2D> UnwrappedRegion() const = 0;
  virtual size_t NumberOfSegments() const = 0;
  // The caller keeps i below NumberOfSegments().
  virtual Segment2D SegmentAtIndex(size_t i) const = 0;
  virtual size_t NumberOfVertices() const = 0;
  virtual Point2D VertexAtIndex(size_t i) const = 0;
  // Vertex n - 1, or (0, 0) without vertices.
  virtual Point2D LastVertex() const;
  virtual WrappedRectangle2D BoundingBox() const = 0;
  virtual bool ContainsPoint(const Point2D& p) const = 0;
  // Every vertex of `other` is inside and no segment meets an edge of `other`.
  virtual bool ContainsRegion2D(const Region2D& other) const;
  virtual bool IntersectsRegion2D(const Region2D& other) const;
  virtual std::string StringValue() const = 0;

  // True when a segment of this shape meets an edge of `other` (closed segments).
  bool HasEdgeIntersectionsWithRegion2D(const Region2D& other) const;
};

}  // namespace kvtcore::model
