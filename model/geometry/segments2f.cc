#include "model/geometry/segments2f.h"

#include <cmath>

namespace kvtcore::math {

namespace {

Vector2f Sub(const Vector2f& a, const Vector2f& b) {
  return {a.x - b.x, a.y - b.y};
}

// Two rounded products, then their sum.
float Dot(const Vector2f& a, const Vector2f& b) {
  const float xx = a.x * b.x;
  const float yy = a.y * b.y;
  return xx + yy;
}

// z lies on the segment x-y, given that the three are collinear: 0 <= dot(y - x, z - x) <=
// |y - x|^2, strictly when `exclusive`.
bool In(const Vector2f& x, const Vector2f& y, const Vector2f& z, bool exclusive) {
  const Vector2f u = Sub(y, x);
  const float dot = Dot(u, Sub(z, x));
  const float length_squared = Dot(u, u);
  return exclusive ? (0 < dot && dot < length_squared) : (0 <= dot && dot <= length_squared);
}

bool InUnit(double v, bool exclusive) {
  return exclusive ? (0 < v && v < 1) : (0 <= v && v <= 1);
}

// The orientation of v against the line through a and b (0 when on it).
float Orientation(const Vector2f& r, const Vector2f& b, const Vector2f& v) {
  const float first = r.x * (v.y - b.y);
  const float second = r.y * (v.x - b.x);
  return first - second;
}

}  // namespace

bool LineAndSegmentIntersect(const Vector2f& a, const Vector2f& b, const Vector2f& c,
                             const Vector2f& d, Vector2f* point, bool unbounded) {
  const Vector2f r = Sub(b, a);
  const Vector2f s = Sub(d, c);
  const float ny = a.y - b.y;
  const float den = s.x * ny + r.x * s.y;
  if (!(den == 0)) {
    const float t = (ny * (a.x - c.x) + (a.y - c.y) * r.x) / den;
    if (!unbounded && !(t >= 0 && t <= 1)) return false;
    if (point != nullptr) *point = {c.x + s.x * t, c.y + s.y * t};
    return true;
  }
  const float oc = Orientation(r, b, c);
  if (oc == 0 || std::isnan(oc)) {
    if (point != nullptr) *point = c;
    return true;
  }
  const float od = Orientation(r, b, d);
  if (od == 0 || std::isnan(od)) {
    if (point != nullptr) *point = d;
    return true;
  }
  return false;
}

bool SegmentsIntersect(const Vector2f& a, const Vector2f& b, const Vector2f& c, const Vector2f& d,
                       bool ignore_collinear, bool exclusive) {
  const Vector2f r = Sub(b, a);
  const Vector2f s = Sub(d, c);
  const Vector2f q = Sub(c, a);
  const float den = s.x * r.y - s.y * r.x;
  if (!(den == 0)) {
    const double u = static_cast<double>(r.x * q.y - q.x * r.y) / static_cast<double>(den);
    if (!InUnit(u, exclusive)) return false;
    const double t = static_cast<double>(q.x * s.y - q.y * s.x) / static_cast<double>(-den);
    return InUnit(t, exclusive);
  }
  if (q.x == 0 && q.y == 0) return !ignore_collinear;
  if (q.x * r.y - q.y * r.x != 0) return false;  // parallel, c off the line (NaN too)
  if (ignore_collinear) return false;
  // Two single points meet only where they coincide (c == a was answered above); In would
  // accept any point against a zero-length segment.
  if (a == b && c == d) return false;
  if (a == b) return In(c, d, a, exclusive);
  if (c == d) return In(a, b, c, exclusive);
  return In(a, b, c, exclusive) || In(a, b, d, exclusive) || In(c, d, a, exclusive) ||
         In(c, d, b, exclusive);
}

bool CrossesAbove(const Vector2f& a, const Vector2f& b, const Vector2f& p) {
  if (a.y <= p.y && b.y <= p.y) return false;
  if ((a.x <= p.x) == (b.x <= p.x)) return false;
  const float g = (b.y - a.y) * (p.x - a.x);
  const float h = (p.y - a.y) * (b.x - a.x);
  return b.x < a.x ? g < h : g > h;
}

Vector2f MakeTransformedVec2f(const Matrix3f& m, float x, float y) {
  const float x0 = m(0, 0) * x, x1 = m(0, 1) * y;
  const float y0 = m(1, 0) * x, y1 = m(1, 1) * y;
  return {(x0 + x1) + m(0, 2), (y0 + y1) + m(1, 2)};
}

}  // namespace kvtcore::math
