#pragma once

// kvtcore::model::Rectangle2D: the axis-aligned rectangle in world units that the engine uses
// as its bounding box (tiles, viewports, labels, taps, render bins). It holds every point with
// min.x <= x <= max.x and min.y <= y <= max.y: all four sides are inclusive.
//
// Nothing orders the corners: a rectangle whose min lies above its max holds no point. Two
// special values: the default (both corners (0, 0)), which holds only the origin, and
// InvalidRectangle(), which holds nothing, intersects nothing and is the neutral element of
// the unions. Corner arithmetic wraps in 32 bits. Vertices run counter-clockwise from the
// south-east corner: (max.x, min.y), (max.x, max.y), (min.x, max.y), (min.x, min.y).
//
// A small value (a vtable pointer and four integers); const operations are thread-safe.

#include "model/geometry/region2d.h"

#include <cstdint>
#include <vector>

namespace kvtcore::model {

class Rectangle2D : public Region2D {
 public:
  Rectangle2D() = default;
  // Corners stored unchanged, not ordered.
  Rectangle2D(const Point2D& min_point, const Point2D& max_point)
      : min_point_(min_point), max_point_(max_point) {}
  Rectangle2D(int32_t min_x, int32_t min_y, int32_t max_x, int32_t max_y)
      : min_point_(min_x, min_y), max_point_(max_x, max_y) {}
  // The square of half-side `r` around `center` (wrapping).
  Rectangle2D(const Point2D& center, int32_t r);
  // The tightest rectangle around the points; InvalidRectangle() when there are none.
  explicit Rectangle2D(const std::vector<Point2D>& points);

  // The rectangle spanned by two opposite corners given in any order.
  static Rectangle2D MakeWithTwoPoints(const Point2D& a, const Point2D& b);
  static Rectangle2D InvalidRectangle();

  const Point2D& min_point() const { return min_point_; }
  const Point2D& max_point() const { return max_point_; }

  Rectangle2D BoundingBox() const override { return *this; }
  bool ContainsPoint(const Point2D& p) const override { return Contains(p.point()); }
  bool ContainsPoint(KVTPoint2D p) const { return Contains(p); }
  // Compares boxes only: the other region's bounding box must lie inside this rectangle.
  bool ContainsRegion2D(const Region2D& other) const override;
  // Touching rectangles intersect.
  bool IntersectsRectangle2D(const Rectangle2D& other) const;
  // True when the closed segment a-b has a point in the rectangle.
  bool OverlapsLineSegment(const Point2D& a, const Point2D& b) const;

  size_t NumberOfVertices() const override { return 4; }
  // (0, 0) above index 3.
  Point2D VertexAtIndex(size_t i) const override;
  Point2D LastVertex() const override { return min_point_; }

  Rectangle2D UnionWithRectangle(const Rectangle2D& other) const;
  Rectangle2D UnionWithPoint(const Point2D& p) const;
  // The common part, or the zero rectangle (which holds the origin) when there is none.
  Rectangle2D IntersectionWithRectangle(const Rectangle2D& other) const;
  // min - (dx, dy) and max + (dx, dy).
  Rectangle2D Expand(int32_t d) const { return Expand(d, d); }
  Rectangle2D Expand(int32_t dx, int32_t dy) const;
  // Each side moves outward by the factor times the full width (height), so 0.5 doubles the
  // size; the offsets are truncated floats.
  Rectangle2D ExpandByFactor(float f) const { return ExpandByFactor(f, f); }
  Rectangle2D ExpandByFactor(float fx, float fy) const;
  // Moves each side inward; an over-shrunk side collapses at max - d.
  Rectangle2D Shrink(int32_t d) const { return Shrink(d, d); }
  Rectangle2D Shrink(int32_t dx, int32_t dy) const;

  // "(x:%d, y:%d, w:%d, h:%d)" of min and size.
  std::string StringValue() const override;
  uint32_t hash() const;
  friend bool operator==(const Rectangle2D& a, const Rectangle2D& b) {
    return a.min_point_ == b.min_point_ && a.max_point_ == b.max_point_;
  }
  std::unique_ptr<Region2D> Clone() const override;

 private:
  bool Contains(KVTPoint2D p) const {
    return min_point_.x() <= p.x && p.x <= max_point_.x() && min_point_.y() <= p.y &&
           p.y <= max_point_.y();
  }

  Point2D min_point_;
  Point2D max_point_;
};

}  // namespace kvtcore::model
