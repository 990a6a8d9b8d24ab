#pragma once

// Square matrices of the map core: TMat33 and TMat44 over float or double, stored column by
// column (m[column][row]), identity by default. M * v is the usual column-vector product and
// M * N applies N first. Also the rotation matrix of a quaternion and the quaternion of a
// rotation matrix. Plain values; every product rounded on its own.

#include "geometry/lumen/tquaternion.h"
#include "geometry/lumen/tvec.h"

#include <cmath>

namespace KVTx_lumen::math {
namespace details {

template <typename T, int N>
struct TMat {
  // m[column][row].
  T m[N][N] = {};

  constexpr TMat() {
    for (int i = 0; i < N; ++i) m[i][i] = 1;
  }

  T& operator()(int row, int column) { return m[column][row]; }
  T operator()(int row, int column) const { return m[column][row]; }

  friend bool operator==(const TMat& a, const TMat& b) {
    for (int c = 0; c < N; ++c) {
      for (int r = 0; r < N; ++r) {
        if (a.m[c][r] != b.m[c][r]) return false;
      }
    }
    return true;
  }

  friend TMat operator*(const TMat& a, const TMat& b) {
    TMat p;
    for (int c = 0; c < N; ++c) {
      for (int r = 0; r < N; ++r) {
        T sum = 0;
        for (int k = 0; k < N; ++k) sum += a.m[k][r] * b.m[c][k];
        p.m[c][r] = sum;
      }
    }
    return p;
  }
};

template <typename T>
using TMat33 = TMat<T, 3>;
template <typename T>
using TMat44 = TMat<T, 4>;

template <typename T>
TVec3<T> operator*(const TMat33<T>& a, const TVec3<T>& v) {
  return {a.m[0][0] * v.x + a.m[1][0] * v.y + a.m[2][0] * v.z,
          a.m[0][1] * v.x + a.m[1][1] * v.y + a.m[2][1] * v.z,
          a.m[0][2] * v.x + a.m[1][2] * v.y + a.m[2][2] * v.z};
}

template <typename T>
TVec4<T> operator*(const TMat44<T>& a, const TVec4<T>& v) {
  TVec4<T> r;
  T* out[4] = {&r.x, &r.y, &r.z, &r.w};
  for (int row = 0; row < 4; ++row) {
    *out[row] = a.m[0][row] * v.x + a.m[1][row] * v.y + a.m[2][row] * v.z + a.m[3][row] * v.w;
  }
  return r;
}

// The translation by t.
template <typename T>
TMat44<T> Translation(const TVec3<T>& t) {
  TMat44<T> a;
  a.m[3][0] = t.x;
  a.m[3][1] = t.y;
  a.m[3][2] = t.z;
  return a;
}

// The 3 x 3 part of a 4 x 4 matrix whose other entries are those of the identity.
template <typename T>
TMat44<T> Extend(const TMat33<T>& r) {
  TMat44<T> a;
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) a.m[c][k] = r.m[c][k];
  }
  return a;
}

// The rotation matrix of a unit quaternion.
template <typename T>
TMat33<T> RotationMatrix(const TQuaternion<T>& q) {
  TMat33<T> a;
  a(0, 0) = 1 - 2 * (q.y * q.y + q.z * q.z);
  a(0, 1) = 2 * (q.x * q.y - q.z * q.w);
  a(0, 2) = 2 * (q.x * q.z + q.y * q.w);
  a(1, 0) = 2 * (q.x * q.y + q.z * q.w);
  a(1, 1) = 1 - 2 * (q.x * q.x + q.z * q.z);
  a(1, 2) = 2 * (q.y * q.z - q.x * q.w);
  a(2, 0) = 2 * (q.x * q.z - q.y * q.w);
  a(2, 1) = 2 * (q.y * q.z + q.x * q.w);
  a(2, 2) = 1 - 2 * (q.x * q.x + q.y * q.y);
  return a;
}

// The unit quaternion of a rotation matrix, from the largest of the trace and the diagonal
// entries so that the square root never takes a small argument.
template <typename T>
TQuaternion<T> QuaternionFromRotationMatrix(const TMat33<T>& a) {
  const T trace = a(0, 0) + a(1, 1) + a(2, 2);
  if (trace > 0) {
    const T s = std::sqrt(trace + 1) * 2;
    return {(a(2, 1) - a(1, 2)) / s, (a(0, 2) - a(2, 0)) / s, (a(1, 0) - a(0, 1)) / s, s / 4};
  }
  if (a(0, 0) > a(1, 1) && a(0, 0) > a(2, 2)) {
    const T s = std::sqrt(1 + a(0, 0) - a(1, 1) - a(2, 2)) * 2;
    return {s / 4, (a(0, 1) + a(1, 0)) / s, (a(0, 2) + a(2, 0)) / s, (a(2, 1) - a(1, 2)) / s};
  }
  if (a(1, 1) > a(2, 2)) {
    const T s = std::sqrt(1 + a(1, 1) - a(0, 0) - a(2, 2)) * 2;
    return {(a(0, 1) + a(1, 0)) / s, s / 4, (a(1, 2) + a(2, 1)) / s, (a(0, 2) - a(2, 0)) / s};
  }
  const T s = std::sqrt(1 + a(2, 2) - a(0, 0) - a(1, 1)) * 2;
  return {(a(0, 2) + a(2, 0)) / s, (a(1, 2) + a(2, 1)) / s, s / 4, (a(1, 0) - a(0, 1)) / s};
}

}  // namespace details

using details::Extend;
using details::QuaternionFromRotationMatrix;
using details::RotationMatrix;
using details::TMat33;
using details::TMat44;
using details::Translation;

}  // namespace KVTx_lumen::math
