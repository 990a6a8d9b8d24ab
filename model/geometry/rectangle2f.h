#pragma once

// kvtcore::model::Rectangle2f: the axis-aligned float rectangle of label boxes, callout boxes,
// tap rectangles and sprite bounds. It holds every point with min <= p <= max in both
// components (inclusive; a NaN coordinate is never held). Vertices run counter-clockwise from
// the south-east corner, as in Rectangle2D. InvalidRectangle() (min at +2^31, max at -2^31)
// holds nothing and is the neutral element of the unions.
//
// A small value; const operations are thread-safe.

#include "model/geometry/region2f.h"

#include <vector>

namespace kvtcore::model {

class Rectangle2f : public Region2f {
 public:
  Rectangle2f() = default;
  Rectangle2f(float min_x, float min_y, float max_x, float max_y)
      : min_point_{min_x, min_y}, max_point_{max_x, max_y} {}
  Rectangle2f(const math::Vector2f& min_point, const math::Vector2f& max_point)
      : min_point_(min_point), max_point_(max_point) {}
  // The square of half-side `r` around `center`.
  Rectangle2f(const math::Vector2f& center, float r)
      : min_point_{center.x - r, center.y - r}, max_point_{center.x + r, center.y + r} {}
  // The tightest rectangle around the points (a NaN coordinate widens nothing);
  // InvalidRectangle() when there are none.
  explicit Rectangle2f(const std::vector<math::Vector2f>& points);

  static Rectangle2f InvalidRectangle();

  const math::Vector2f& min_point() const { return min_point_; }
  const math::Vector2f& max_point() const { return max_point_; }

  // Every coordinate to the nearest multiple of 10^-digits (half away from zero), in float.
  // From 10 digits on the power of ten wraps in 32 bits and the result is meaningless.
  void RoundToPrecision(unsigned digits) override;

  bool ContainsPoint(const math::Vector2f& p) const override;
  Rectangle2f BoundingBox() const override { return *this; }
  // Touching rectangles intersect.
  bool IntersectsRectangle(const Rectangle2f& other) const;

  size_t NumberOfVertices() const override { return 4; }
  // (0, 0) above index 3.
  math::Vector2f VertexAtIndex(size_t i) const override;
  math::Vector2f LastVertex() const override { return min_point_; }

  Rectangle2f UnionWithRectangle(const Rectangle2f& other) const;
  Rectangle2f UnionWithPoint(const math::Vector2f& p) const;
  // The common part, or the zero rectangle when there is none.
  Rectangle2f IntersectionWithRectangle(const Rectangle2f& other) const;
  // Moves each side inward; an over-shrunk side collapses at max - d.
  Rectangle2f Shrink(float d) const { return Shrink(d, d); }
  Rectangle2f Shrink(float dx, float dy) const;
  Rectangle2f Expand(float dx, float dy) const;

  // "(x:%f, y:%f, w:%f, h:%f)" of min and size.
  std::string StringValue() const override;
  // Both corners equal as floats (NaN never is).
  friend bool operator==(const Rectangle2f& a, const Rectangle2f& b) {
    return a.min_point_ == b.min_point_ && a.max_point_ == b.max_point_;
  }
  std::unique_ptr<Region2f> Clone() const override;

 private:
  math::Vector2f min_point_;
  math::Vector2f max_point_;
};

}  // namespace kvtcore::model
