#pragma once

// KVTx_imp::Transform<S, R, T>: a 3D transform held as its parts (a per-axis scale, a rotation
// quaternion and a translation, each of its own number type), turned into a 4x4 matrix on
// request. The matrix applies the scale first, then the rotation, then the translation:
// M = Translation(t) * Rotation(r) * Scale(s). A plain value; the rotation should be a unit
// quaternion (the matrix of any other is not a rotation).

#include "geometry/lumen/tmat.h"
#include "geometry/lumen/tquaternion.h"
#include "geometry/lumen/tvec.h"

#include <type_traits>

namespace KVTx_imp {

template <typename S, typename R, typename T>
struct Transform {
  using Scalar = std::common_type_t<S, R, T>;

  KVTx_lumen::math::TVec3<S> scale{S(1), S(1), S(1)};
  KVTx_lumen::math::TQuaternion<R> rotation;
  KVTx_lumen::math::TVec3<T> translation;

  KVTx_lumen::math::TMat44<Scalar> ToMatrix() const {
    const KVTx_lumen::math::TQuaternion<Scalar> q{Scalar(rotation.x), Scalar(rotation.y),
                                                  Scalar(rotation.z), Scalar(rotation.w)};
    const KVTx_lumen::math::TMat33<Scalar> r = KVTx_lumen::math::RotationMatrix(q);
    const Scalar s[3] = {Scalar(scale.x), Scalar(scale.y), Scalar(scale.z)};
    const Scalar t[3] = {Scalar(translation.x), Scalar(translation.y), Scalar(translation.z)};
    KVTx_lumen::math::TMat44<Scalar> m;
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) m(row, column) = r(row, column) * s[column];
      m(row, 3) = t[row];
    }
    return m;
  }
};

}  // namespace KVTx_imp
