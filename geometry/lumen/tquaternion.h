#pragma once

// TQuaternion: a rotation of the Y-up frame as (x, y, z, w). q * r is the Hamilton product (r
// applied first, then q), evaluated with fused multiply-adds; Rotate turns a vector by
// q v q^-1, dividing by |q|^2, so a quaternion that is not of unit length rotates without
// scaling. A zero quaternion rotates every vector into NaN. Matrices of rotations are in
// tmat.h.

#include "geometry/lumen/tvec.h"

#include <cmath>

namespace KVTx_lumen::math {
namespace details {

template <typename T>
struct TQuaternion {
  T x{};
  T y{};
  T z{};
  T w{1};

  friend bool operator==(const TQuaternion& a, const TQuaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  }

  // The rotation by `angle` radians about `axis` (any length but zero): (axis / |axis| *
  // sin(angle / 2), cos(angle / 2)), the sine and cosine taken in double precision.
  static TQuaternion fromAxisAngle(const TVec3<T>& axis, T angle) {
    const double half = static_cast<double>(angle) * 0.5;
    const T s = static_cast<T>(std::sin(half));
    const T length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    return {axis.x / length * s, axis.y / length * s, axis.z / length * s,
            static_cast<T>(std::cos(half))};
  }

  friend TQuaternion operator*(const TQuaternion& q, const TQuaternion& r) {
    using std::fma;
    return {fma(q.w, r.x, fma(q.x, r.w, fma(q.y, r.z, -(q.z * r.y)))),
            fma(q.w, r.y, fma(q.y, r.w, fma(q.z, r.x, -(q.x * r.z)))),
            fma(q.w, r.z, fma(q.z, r.w, fma(q.x, r.y, -(q.y * r.x)))),
            fma(q.w, r.w, -fma(q.x, r.x, fma(q.y, r.y, q.z * r.z)))};
  }

  T Norm2() const { return x * x + y * y + z * z + w * w; }
  // The conjugate divided by |q|^2; a zero quaternion gives NaN components.
  TQuaternion Inverse() const {
    const T n = Norm2();
    return {-x / n, -y / n, -z / n, w / n};
  }

  TVec3<T> Rotate(const TVec3<T>& v) const {
    const TQuaternion conjugate{-x, -y, -z, w};
    const TQuaternion turned = *this * TQuaternion{v.x, v.y, v.z, 0} * conjugate;
    const T norm2 = x * x + y * y + z * z + w * w;
    return {turned.x / norm2, turned.y / norm2, turned.z / norm2};
  }

  template <typename U>
  TQuaternion<U> Cast() const {
    return {static_cast<U>(x), static_cast<U>(y), static_cast<U>(z), static_cast<U>(w)};
  }
};

}  // namespace details

using details::TQuaternion;

}  // namespace KVTx_lumen::math
