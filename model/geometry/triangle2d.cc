#include "model/geometry/triangle2d.h"

#include "model/geometry/world_arithmetic.h"

#include <algorithm>

namespace kvtcore::model {

namespace {

using world_arithmetic::WrapSub;

struct Vec {
  float x, y;
};

Vec Difference(const Point2D& a, const Point2D& b) {
  return {static_cast<float>(WrapSub(a.x(), b.x())), static_cast<float>(WrapSub(a.y(), b.y()))};
}

// Two rounded products, then their sum.
float Dot(Vec a, Vec b) {
  const float xx = a.x * b.x;
  const float yy = a.y * b.y;
  return xx + yy;
}

}  // namespace

Rectangle2D Triangle2D::BoundingBox() const {
  const auto [p0, p1, p2] = corners_;
  return Rectangle2D(std::min({p0.x(), p1.x(), p2.x()}), std::min({p0.y(), p1.y(), p2.y()}),
                     std::max({p0.x(), p1.x(), p2.x()}), std::max({p0.y(), p1.y(), p2.y()}));
}

bool Triangle2D::ContainsPoint(const Point2D& p) const {
  const Vec b = Difference(corners_[1], corners_[0]);
  const Vec c = Difference(corners_[2], corners_[0]);
  const Vec v = Difference(p, corners_[0]);
  const float cc = Dot(c, c), cb = Dot(c, b), bb = Dot(b, b), cv = Dot(c, v), bv = Dot(b, v);
  // A degenerate triangle makes den 0 and inv infinite; the comparisons below then see
  // infinities or NaN, and NaN fails every one of them.
  const float den = cc * bb - cb * cb;
  const float inv = 1 / den;
  const float u = (bb * cv - cb * bv) * inv;
  if (u < 0) return false;
  const float w = (cc * bv - cb * cv) * inv;
  if (w < 0) return false;
  return u + w < 1;
}

std::string Triangle2D::StringValue() const {
  return "[" + corners_[0].StringValue() + ", " + corners_[1].StringValue() + ", " +
         corners_[2].StringValue() + "]";
}

std::unique_ptr<Region2D> Triangle2D::Clone() const {
  return std::make_unique<Triangle2D>(*this);
}

}  // namespace kvtcore::model
