#pragma once

// Affine transforms of the plane: x' = a·x + c·y + tx, y' = b·x + d·y + ty. Concatenation
// applies the left transform first, then the right one, so concat(rotate, scale) turns a point
// and then scales it. Plain values; equality is exact.

#include "platform/coregraphics/geometry.h"

#include <cmath>

namespace platform::coregraphics {

struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  bool operator==(const AffineTransform&) const = default;

  static constexpr AffineTransform identity() { return {}; }
  // All six members zero: what a missing transform reads as.
  static constexpr AffineTransform zero() { return {0, 0, 0, 0, 0, 0}; }
  // Turns by `angle` radians (clockwise on a screen whose y grows downwards).
  static AffineTransform rotation(double angle) {
    const double s = std::sin(angle), k = std::cos(angle);
    return {k, s, -s, k, 0, 0};
  }
  static constexpr AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

  constexpr bool isIdentity() const { return *this == identity(); }
  // This transform, then `then`.
  constexpr AffineTransform concat(const AffineTransform& then) const {
    return {a * then.a + b * then.c,
            a * then.b + b * then.d,
            c * then.a + d * then.c,
            c * then.b + d * then.d,
            tx * then.a + ty * then.c + then.tx,
            tx * then.b + ty * then.d + then.ty};
  }
  constexpr Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // The smallest upright rectangle holding the transformed rectangle (its four corners).
  Rect applyToRect(const Rect& r) const {
    const Point corners[4] = {apply(r.origin), apply({r.origin.x + r.size.width, r.origin.y}),
                              apply({r.origin.x, r.origin.y + r.size.height}),
                              apply({r.origin.x + r.size.width, r.origin.y + r.size.height})};
    double left = corners[0].x, right = left, top = corners[0].y, bottom = top;
    for (const Point& k : corners) {
      left = std::fmin(left, k.x), right = std::fmax(right, k.x);
      top = std::fmin(top, k.y), bottom = std::fmax(bottom, k.y);
    }
    return {{left, top}, {right - left, bottom - top}};
  }
};

}  // namespace platform::coregraphics
