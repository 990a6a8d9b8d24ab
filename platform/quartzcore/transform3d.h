#pragma once

// Three-dimensional layer transforms as 4 x 4 matrices acting on row vectors
// (p' = p · M), so the translation sits in the last row. Only what layers need: the identity,
// rotation about the x axis, conversion from and to the affine transforms of the plane,
// concatenation and inversion.
// Plain values; equality is exact.

#include "platform/coregraphics/affine_transform.h"

#include <cmath>

namespace platform::quartzcore {

struct Transform3D {
  double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

  bool operator==(const Transform3D&) const = default;

  static constexpr Transform3D identity() { return {}; }
  static Transform3D rotationAboutX(double angle) {
    Transform3D t;
    const double s = std::sin(angle), k = std::cos(angle);
    t.m22 = k, t.m23 = s, t.m32 = -s, t.m33 = k;
    return t;
  }
  static constexpr Transform3D fromAffine(const coregraphics::AffineTransform& t) {
    Transform3D m;
    m.m11 = t.a, m.m12 = t.b, m.m21 = t.c, m.m22 = t.d, m.m41 = t.tx, m.m42 = t.ty;
    return m;
  }

  constexpr bool isIdentity() const { return *this == identity(); }
  // This transform, then `then` (the product this · then).
  Transform3D concat(const Transform3D& then) const;
  // The inverse; an uninvertible transform comes back unchanged.
  Transform3D inverted() const;
  // The affine transform acting in the plane z = 0 (what a flat drawing of the layer shows).
  constexpr coregraphics::AffineTransform affine() const { return {m11, m12, m21, m22, m41, m42}; }
};

}  // namespace platform::quartzcore
