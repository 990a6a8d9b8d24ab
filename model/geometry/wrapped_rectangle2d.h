#pragma once

// kvtcore::model::WrappedRectangle2D: an axis-aligned rectangle of the periodic world, built
// from a plain Rectangle2D whose x range may run past either world edge (as when coordinate
// bounds cross the antimeridian and their east edge is moved east by 2^30). It keeps the plain
// rectangle, the corners with x wrapped into the world square, and a shifted x range that makes
// the point test a few integer operations whatever the crossing.
//
// When is_wrapped() the rectangle is the union of an eastern part, from min_point().x to the
// world's east edge, and a western part, from the world's west edge to max_point().x. A
// rectangle at least 2^30 wide holds every x. y is neither wrapped nor clamped. All sides are
// inclusive. Corners are used as given: a plain rectangle whose west bound lies east of its east
// bound is not reordered.
//
// Segments: 4 edges when not wrapped; when wrapped, 6 segments that outline both parts without
// the seam, each horizontal edge carried one unit past the world edge so that crossing tests at
// the seam see closed outlines.
//
// A value; const operations are thread-safe.

#include "model/geometry/kvt_coordinate.h"
#include "model/geometry/rectangle2d.h"
#include "model/geometry/wrapped_region2d.h"

namespace kvtcore::model {

class WrappedRectangle2D : public WrappedRegion2D {
 public:
  // The zero rectangle: both corners at the origin.
  WrappedRectangle2D() : WrappedRectangle2D(Rectangle2D()) {}
  explicit WrappedRectangle2D(const Rectangle2D& unwrapped);

  // The rectangle of a centre and span in degrees (after a trip of the centre through world
  // units); latitudes are clamped to the poles, longitudes wrapped.
  static WrappedRectangle2D WrappedRectFromKVTCoordinateRect(const KVTCoordinateRectangle& rect);

  bool is_wrapped() const { return is_wrapped_; }
  const Point2D& min_point() const { return min_point_; }
  const Point2D& max_point() const { return max_point_; }
  const Rectangle2D& unwrapped() const { return unwrapped_; }

  std::unique_ptr<Region2D> UnwrappedRegion() const override;
  // The area in square metres at the mean scale of the two corners' latitudes.
  double AreaMeters2() const;

  size_t NumberOfSegments() const override { return is_wrapped_ ? 6 : 4; }
  // (0, 0)-(0, 0) past the last segment.
  Segment2D SegmentAtIndex(size_t i) const override;
  size_t NumberOfVertices() const override { return 4; }
  // From the wrapped corners: (max.x, min.y), (max.x, max.y), (min.x, max.y), (min.x, min.y);
  // (0, 0) above 3.
  Point2D VertexAtIndex(size_t i) const override;
  Point2D LastVertex() const override { return min_point_; }
  WrappedRectangle2D BoundingBox() const override { return *this; }

  bool ContainsPoint(const Point2D& p) const override;
  bool ContainsRegion2D(const Region2D& region) const override;
  // `r` is in plain world units.
  bool IntersectsRectangle2D(const Rectangle2D& r) const;
  bool IntersectsWrappedRectangle2D(const WrappedRectangle2D& other) const;
  // The overlap in square world units; of a wrapped rectangle against a plain one only one of
  // the two parts is counted.
  static double IntersectionArea(const WrappedRectangle2D& a, const WrappedRectangle2D& b);

  // Scales the full size about the centre (2 doubles it); half-extents rounded half away from
  // zero and saturated.
  WrappedRectangle2D ExpandByFactor(double fx, double fy) const;
  // The rectangle of these half-extents about the centre of the plain rectangle; the half-width
  // is capped at 2^29, the half-height at 2^30 and y kept within [-2^29, 2^29].
  WrappedRectangle2D ResizeAroundCenter(int32_t half_width, int32_t half_height) const;

  // "(%d, %d, %d, %d)" of the wrapped corners.
  std::string StringValue() const override;
  uint32_t hash() const { return unwrapped_.hash(); }
  // Compares the wrapped corners only.
  friend bool operator==(const WrappedRectangle2D& a, const WrappedRectangle2D& b) {
    return a.min_point_ == b.min_point_ && a.max_point_ == b.max_point_;
  }

 private:
  bool is_wrapped_;
  Point2D min_point_;
  Point2D max_point_;
  Rectangle2D unwrapped_;
  int32_t x_offset_;
  int32_t offset_min_x_;
  int32_t offset_max_x_;
};

}  // namespace kvtcore::model
