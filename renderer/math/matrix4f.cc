/*
 * Builds, multiplies, inverts and compares 4 x 4 float matrices stored by column, so an entry in
 * row r of column c is read as columns[c][r]. The functions keep no shared state and leave their
 * operands unchanged. Both products combine a row of the left matrix with a column of the right
 * operand, so in a * b the transform b acts on a vector first. Only the inverse can fail, and it
 * reports that through its flag.
 */
#include "renderer/math/matrix4f.h"

namespace kvtcore::math {

Matrix4f Matrix4f::Identity() {
  Matrix4f m{};
  for (int i = 0; i < 4; ++i) m.columns[i][i] = 1;
  return m;
}

Matrix4f Matrix4f::MakeLookAt(const Vector3f& eye, const Vector3f& target, const Vector3f& up) {
  // z points from the target back to the eye, so the camera looks down -z. When eye equals target,
  // or up is parallel to z, Normalized leaves a zero vector, the axes built from it are zero too,
  // and the matrix has no inverse.
  const Vector3f z = (eye - target).Normalized();
  const Vector3f x = up.Cross(z).Normalized();
  // Needs no normalizing: z and x are perpendicular unit vectors.
  const Vector3f y = z.Cross(x);
  Matrix4f m{};
  m.columns[0][0] = x.x, m.columns[0][1] = y.x, m.columns[0][2] = z.x;
  m.columns[1][0] = x.y, m.columns[1][1] = y.y, m.columns[1][2] = z.y;
  m.columns[2][0] = x.z, m.columns[2][1] = y.z, m.columns[2][2] = z.z;
  // The axes turn the world about its origin, so the translation is minus the eye measured along
  // each axis; this sends the eye to (0, 0, 0).
  m.columns[3][0] = -x.Dot(eye);
  m.columns[3][1] = -y.Dot(eye);
  m.columns[3][2] = -z.Dot(eye);
  m.columns[3][3] = 1;
  return m;
}

Matrix4f Matrix4f::operator*(const Matrix4f& right) const {
  // Left uninitialised because the loops write all sixteen entries.
  Matrix4f out;
  for (int c = 0; c < 4; ++c) {
    const float* col = right.columns[c];
    for (int r = 0; r < 4; ++r) {
      out.columns[c][r] = columns[0][r] * col[0] + columns[1][r] * col[1] + columns[2][r] * col[2] +
                          columns[3][r] * col[3];
    }
  }
  return out;
}

Vector4f Matrix4f::operator*(const Vector4f& v) const {
  auto row = [&](int r) {
    return columns[0][r] * v.x + columns[1][r] * v.y + columns[2][r] * v.z + columns[3][r] * v.w;
  };
  return {row(0), row(1), row(2), row(3)};
}

Matrix4f Matrix4f::Inverted(bool* ok) const {
  // Cofactors from the 2 x 2 minors of the upper and lower row pairs (Laplace expansion).
  auto a = [&](int r, int c) { return columns[c][r]; };
  // s0 to s5 are minors of rows 0 and 1, c0 to c5 those of rows 2 and 3. For a diagonal of 2, 3,
  // 4, 1, s0 is 6 and c5 is 4, so det is 24 and entry (0, 0) of the inverse is 3 * 4 / 24 = 0.5.
  const float s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
  const float s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
  const float s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
  const float s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
  const float s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
  const float s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
  const float c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
  const float c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
  const float c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
  const float c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
  const float c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
  const float c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
  const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // An exact test without a tolerance: a nearly singular matrix is still inverted, with very large
  // entries. NaN compares unequal to 0 and goes on as well.
  if (det == 0) {
    if (ok != nullptr) *ok = false;
    return *this;
  }
  const float inv = 1 / det;
  Matrix4f out;
  auto set = [&](int r, int c, float v) { out.columns[c][r] = v * inv; };
  set(0, 0, a(1, 1) * c5 - a(1, 2) * c4 + a(1, 3) * c3);
  set(0, 1, -a(0, 1) * c5 + a(0, 2) * c4 - a(0, 3) * c3);
  set(0, 2, a(3, 1) * s5 - a(3, 2) * s4 + a(3, 3) * s3);
  set(0, 3, -a(2, 1) * s5 + a(2, 2) * s4 - a(2, 3) * s3);
  set(1, 0, -a(1, 0) * c5 + a(1, 2) * c2 - a(1, 3) * c1);
  set(1, 1, a(0, 0) * c5 - a(0, 2) * c2 + a(0, 3) * c1);
  set(1, 2, -a(3, 0) * s5 + a(3, 2) * s2 - a(3, 3) * s1);
  set(1, 3, a(2, 0) * s5 - a(2, 2) * s2 + a(2, 3) * s1);
  set(2, 0, a(1, 0) * c4 - a(1, 1) * c2 + a(1, 3) * c0);
  set(2, 1, -a(0, 0) * c4 + a(0, 1) * c2 - a(0, 3) * c0);
  set(2, 2, a(3, 0) * s4 - a(3, 1) * s2 + a(3, 3) * s0);
  set(2, 3, -a(2, 0) * s4 + a(2, 1) * s2 - a(2, 3) * s0);
  set(3, 0, -a(1, 0) * c3 + a(1, 1) * c1 - a(1, 2) * c0);
  set(3, 1, a(0, 0) * c3 - a(0, 1) * c1 + a(0, 2) * c0);
  set(3, 2, -a(3, 0) * s3 + a(3, 1) * s1 - a(3, 2) * s0);
  set(3, 3, a(2, 0) * s3 - a(2, 1) * s1 + a(2, 2) * s0);
  if (ok != nullptr) *ok = true;
  return out;
}

bool operator==(const Matrix4f& a, const Matrix4f& b) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (a.columns[c][r] != b.columns[c][r]) return false;
    }
  }
  return true;
}

}  // namespace kvtcore::math
