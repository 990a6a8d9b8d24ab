#pragma once

// vuvizar::WrappedRectangle2D: a rectangle of the periodic world. It keeps the rectangle it was
// made from (unwrapped) and that rectangle's corners with x wrapped into the world; when the
// wrapped min x lies east of the wrapped max x the rectangle crosses the seam and covers two
// pieces: x >= wrapped min x (the eastern piece) and x <= wrapped max x (the western one). A
// rectangle at least one world wide covers every x.
//
// A copyable value; const operations are thread-safe and allocate nothing.

#include "maps/shared/vuvizar/core/rectangle.h"
#include "maps/shared/vuvizar/core/wrapped_region2d.h"

namespace vuvizar {

class WrappedRectangle2D : public WrappedRegion2D {
 public:
  explicit WrappedRectangle2D(const Rectangle<WorldPoint>& rectangle);

  bool crosses_seam() const { return crosses_seam_; }
  const WorldPoint& wrapped_min() const { return wrapped_min_; }
  const WorldPoint& wrapped_max() const { return wrapped_max_; }

  // The unwrapped rectangle's corners.
  Bounds<WorldPoint> BoundingBox() const override { return unwrapped_.BoundingBox(); }
  // The point's x is wrapped first; all sides are inclusive.
  bool ContainsPoint(const WorldPoint& p) const override;
  bool ContainsRegion(const Region<WorldPoint>& other) const override;
  // Inclusive when the rectangle does not cross the seam (both compared unwrapped); across the
  // seam, bounds that only touch the rectangle's x edges do not intersect it.
  bool IntersectsBounds(const Bounds<WorldPoint>& bounds) const;
  bool IntersectsBoundsOnly(const Bounds<WorldPoint>& bounds) const override {
    return IntersectsBounds(bounds);
  }

  size_t NumberOfVertices() const override { return 4; }
  // (wrapped max x, wrapped min y), (wrapped max x, wrapped max y), (wrapped min x, wrapped
  // max y), (wrapped min x, wrapped min y); any other index gives (0, 0).
  WorldPoint VertexAtIndex(size_t i) const override;
  WorldPoint LastVertex() const override { return wrapped_min_; }
  // 4 edges, or 6 across the seam: the top and bottom edges are each cut in two at the seam.
  size_t NumberOfSegments() const override { return crosses_seam_ ? 6 : 4; }
  Segment SegmentAtIndex(size_t i) const override;

  // The area in square metres on a sphere of radius 6371010 m, at the mean scale of the two
  // wrapped y edges.
  double AreaMeters2() const;
  // The area both rectangles cover, in square world units; when exactly one of them crosses
  // the seam only one x interval is counted.
  static double IntersectionArea(const WrappedRectangle2D& a, const WrappedRectangle2D& b);

  // Equal wrapped corners.
  friend bool operator==(const WrappedRectangle2D& a, const WrappedRectangle2D& b) {
    return a.wrapped_min_ == b.wrapped_min_ && a.wrapped_max_ == b.wrapped_max_;
  }

 private:
  bool crosses_seam_;
  WorldPoint wrapped_min_;
  WorldPoint wrapped_max_;
  Rectangle<WorldPoint> unwrapped_;
};

}  // namespace vuvizar
