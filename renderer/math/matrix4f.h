#pragma once

// kvtcore::math::Matrix4f: the 4 x 4 float matrix of the renderer's cameras and entity
// transforms, stored column by column (four columns of four floats, the layout GPU uniforms
// take). Products evaluate every entry as a left-to-right sum of single-precision products, so
// results are identical on every build of the kit.
//
// A plain value; safe to share between threads when not written.

#include "renderer/math/vector3f.h"

namespace kvtcore::math {

struct Matrix4f {
  // columns[c][r] is the entry in row r of column c.
  float columns[4][4];

  static Matrix4f Identity();
  // The view matrix of an eye at `eye` looking at `target` with `up` roughly upwards: rows are
  // the camera's right, up and backward axes, the last column moves `eye` to the origin.
  static Matrix4f MakeLookAt(const Vector3f& eye, const Vector3f& target, const Vector3f& up);

  float operator()(int row, int column) const { return columns[column][row]; }
  float& operator()(int row, int column) { return columns[column][row]; }

  // This matrix applied to each column of `right`.
  Matrix4f operator*(const Matrix4f& right) const;
  Vector4f operator*(const Vector4f& v) const;

  // The inverse, with `*ok` true; when the determinant is exactly 0 the matrix itself, with
  // `*ok` false. A matrix holding NaN gives a NaN inverse with `*ok` true.
  Matrix4f Inverted(bool* ok) const;

  // Entry by entry, as floats (a NaN entry is never equal).
  friend bool operator==(const Matrix4f& a, const Matrix4f& b);
};

}  // namespace kvtcore::math
