/*
 * Answers whether two segments meet, whether an edge passes above a point, and whether a point
 * projects onto a segment. The integer template decides orientation with exact 128-bit products,
 * and the float specializations follow the same steps in single precision. SegmentsIntersect
 * solves for the crossing when the directions differ, and falls back to FallsBetween-style
 * projection tests when they are parallel.
 */
#include "maps/shared/vuvizar/core/point_util.h"

#include <cmath>
#include <cstdint>

namespace vuvizar {

namespace {

// Differences of 32-bit coordinates are exact in 64 bits and their products in 128, so the
// tests hold for every input, the world's (which stay within 31 bits) and any other.
using Wide = __int128;

// Widening `a` first makes the subtraction 64-bit; two ints can differ by up to 2^32 - 1.
int64_t Diff(int a, int b) {
  return int64_t{a} - b;
}

Wide Product(int64_t a, int64_t b) {
  return static_cast<Wide>(a) * b;
}

// (u.x * v.x + u.y * v.y) in single precision, each step a fused multiply-add from 0.
float FusedDot(int64_t ux, int64_t uy, int64_t vx, int64_t vy) {
  const float x = std::fma(static_cast<float>(ux), static_cast<float>(vx), 0.0f);
  return std::fma(static_cast<float>(uy), static_cast<float>(vy), x);
}

}  // namespace

// Measures position along a-b and ignores distance from its line, so collinearity has to be
// established separately. Both ends count as between.
template <typename V>
bool PointUtil<V>::FallsBetween(const V& a, const V& b, const V& p) {
  const int64_t ux = Diff(b.x, a.x), uy = Diff(b.y, a.y);
  const float along = FusedDot(ux, uy, Diff(p.x, a.x), Diff(p.y, a.y));
  return along >= 0 && along <= FusedDot(ux, uy, ux, uy);
}

template <typename V>
bool PointUtil<V>::CrossesAbove(const V& a, const V& b, const V& p) {
  if (p.y >= a.y && p.y >= b.y) return false;
  // Equal answers mean p.x is outside the half-open span. A vertical edge always stops here, and a
  // vertex shared by two edges running on in x counts for one of them.
  if ((p.x < a.x) == (p.x < b.x)) return false;
  const Wide g = Product(Diff(p.x, a.x), Diff(b.y, a.y));
  const Wide h = Product(Diff(p.y, a.y), Diff(b.x, a.x));
  // The edge's height at p.x is compared without dividing; multiplying by b.x - a.x flips the
  // inequality when that is negative. For a (0,0), b (4,4), p (1,0): g = 4, h = 0, so the edge is
  // above.
  return b.x < a.x ? g < h : h < g;
}

template <typename V>
bool PointUtil<V>::SegmentsIntersect(const V& p1, const V& p2, const V& q1, const V& q2) {
  const int64_t dx = Diff(p2.x, p1.x), dy = Diff(p2.y, p1.y);
  const int64_t ex = Diff(q2.x, q1.x), ey = Diff(q2.y, q1.y);
  const int64_t wx = Diff(q1.x, p1.x), wy = Diff(q1.y, p1.y);
  const Wide l = Product(dy, ex), m = Product(dx, ey), o = Product(wx, dy), r = Product(wy, dx);
  // Non-parallel: s is the position along q1-q2 and u along p1-p2. For (0,0)-(4,4) and
  // (0,4)-(4,0), l - m = 32 and both come to 0.5.
  if (l != m) {
    const double denominator = static_cast<double>(l - m);
    const double s = static_cast<double>(r - o) / denominator;
    if (!(s >= 0 && s <= 1)) return false;
    const double u = static_cast<double>(Product(ey, wx) - Product(wy, ex)) / -denominator;
    return u >= 0 && u <= 1;
  }
  if (p1 == q1) return true;
  // Parallel, but q1 is off the line through p1-p2, so the segments cannot touch.
  if (o != r) return false;
  if (p1 == p2) {
    // A zero-length first segment makes the collinearity test above vacuous: the point meets
    // q1-q2 only when it also lies on that segment's line, as the reversed call requires.
    if (Product(ex, wy) != Product(ey, wx)) return false;
    return FallsBetween(q1, q2, p2);
  }
  if (q1 == q2) return FallsBetween(p1, p2, q2);
  // Collinear segments overlap when an end of one lies on the other. Both directions are tested
  // because one segment may contain the other entirely.
  const float along = FusedDot(wx, wy, dx, dy);
  return (along >= 0 && along <= FusedDot(dx, dy, dx, dy)) || FallsBetween(p1, p2, q2) ||
         FallsBetween(q1, q2, p1) || FallsBetween(q1, q2, p2);
}

template struct PointUtil<KVTx_lumen::math::TVec2<int>>;

namespace {

using Vec2f = KVTx_lumen::math::TVec2<float>;

float FusedDot(const Vec2f& u, const Vec2f& v) {
  return std::fma(u.y, v.y, std::fma(u.x, v.x, 0.0f));
}

Vec2f Minus(const Vec2f& a, const Vec2f& b) {
  return Vec2f{a.x - b.x, a.y - b.y};
}

}  // namespace

template <>
bool PointUtil<Vec2f>::FallsBetween(const Vec2f& a, const Vec2f& b, const Vec2f& p) {
  const Vec2f s = Minus(b, a);
  const float along = FusedDot(s, Minus(p, a));
  return along >= 0 && along <= FusedDot(s, s);
}

template <>
bool PointUtil<Vec2f>::CrossesAbove(const Vec2f& a, const Vec2f& b, const Vec2f& p) {
  if (a.y <= p.y && b.y <= p.y) return false;
  if (p.x >= a.x && p.x >= b.x) return false;
  if (p.x < a.x && p.x < b.x) return false;
  const float l = (b.y - a.y) * (p.x - a.x);
  const float q = (b.x - a.x) * (p.y - a.y);
  return b.x >= a.x ? l > q : l < q;
}

template <>
bool PointUtil<Vec2f>::SegmentsIntersect(const Vec2f& a, const Vec2f& b, const Vec2f& c,
                                         const Vec2f& d) {
  const Vec2f r = Minus(b, a), s = Minus(d, c), w = Minus(c, a);
  // As in the integer version, u runs along c-d and v along a-b. The differences of products are
  // formed in float and widened just for the division.
  const float denominator = r.y * s.x - r.x * s.y;
  if (denominator != 0) {
    const double u = static_cast<double>(r.x * w.y - r.y * w.x) / denominator;
    if (u < 0 || u > 1) return false;
    const double v = static_cast<double>(w.x * s.y - s.x * w.y) / -denominator;
    return v >= 0 && v <= 1;
  }
  if (c == a) return true;
  if (r.y * w.x - r.x * w.y != 0) return false;
  if (a == b) return FallsBetween(c, d, a);
  const float length = FusedDot(r, r);
  // FallsBetween(a, b, p) with the squared length worked out once for both ends.
  auto on_ab = [&](const Vec2f& p) {
    const float t = FusedDot(r, Minus(p, a));
    return t >= 0 && t <= length;
  };
  if (c == d) return on_ab(c);
  return on_ab(c) || on_ab(d) || FallsBetween(c, d, a) || FallsBetween(c, d, b);
}

}  // namespace vuvizar
