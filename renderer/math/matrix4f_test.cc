/*
 * Checks the matrix products, the inverse and the look-at matrix on small cases that can be worked
 * out by hand. Matrices are written row by row through FromRows, which hides the column storage.
 * Whole-number results are compared exactly, while results that involve division or square roots
 * are compared approximately.
 */
#include "renderer/math/matrix4f.h"

#include <doctest/doctest.h>

namespace kvtcore::math {
namespace {

Matrix4f FromRows(const float (&rows)[4][4]) {
  Matrix4f m;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m(r, c) = rows[r][c];
  }
  return m;
}

TEST_CASE("products apply the left matrix to each column of the right one") {
  const Matrix4f a = FromRows({{1, 2, 0, 0}, {0, 1, 0, 3}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  const Matrix4f b = FromRows({{2, 0, 0, 1}, {0, 3, 0, 0}, {4, 0, 1, 0}, {0, 0, 0, 1}});
  // Entry (0, 1), for example, is row 0 of a times column 1 of b: 1 * 0 + 2 * 3 = 6.
  CHECK(a * b == FromRows({{2, 6, 0, 1}, {0, 3, 0, 3}, {4, 0, 1, 0}, {0, 0, 0, 1}}));
  CHECK(a * Matrix4f::Identity() == a);
  CHECK(a * Vector4f{1, 1, 1, 1} == Vector4f{3, 4, 1, 1});
  // Storage is by column: the translation sits in the last column.
  CHECK(a.columns[3][1] == 3);
}

TEST_CASE("the inverse undoes the matrix; a singular matrix is returned as it is") {
  // The determinant is 25, well away from 0.
  const Matrix4f m = FromRows({{2, 0, 1, 5}, {1, 3, 0, -2}, {0, 1, 4, 1}, {0, 0, 0, 1}});
  bool ok = false;
  const Matrix4f inverse = m.Inverted(&ok);
  CHECK(ok);
  const Matrix4f product = m * inverse;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) CHECK(product(r, c) == doctest::Approx(r == c ? 1 : 0));
  }
  // Row 1 is twice row 0, so every minor of the upper two rows cancels exactly and the determinant
  // is exactly 0.
  const Matrix4f singular = FromRows({{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 0}, {0, 0, 0, 1}});
  // Set to the opposite of the expected result, so the check passes only if Inverted writes the
  // flag.
  ok = true;
  CHECK(singular.Inverted(&ok) == singular);
  CHECK_FALSE(ok);
}

TEST_CASE("look-at puts the eye at the origin looking down -z") {
  const Vector3f eye{0, -3, 4}, target{0, 0, 0}, up{0, 1, 0};
  const Matrix4f view = Matrix4f::MakeLookAt(eye, target, up);
  const Vector4f e = view * Vector4f{eye.x, eye.y, eye.z, 1};
  CHECK(e.x == doctest::Approx(0));
  CHECK(e.y == doctest::Approx(0));
  CHECK(e.z == doctest::Approx(0));
  const Vector4f t = view * Vector4f{0, 0, 0, 1};
  CHECK(t.x == doctest::Approx(0));
  CHECK(t.y == doctest::Approx(0));
  // The eye is 5 units from the target (a 3-4-5 triangle), and what lies ahead has negative z.
  CHECK(t.z == doctest::Approx(-5));
  // The up direction stays up on screen.
  const Vector4f u = view * Vector4f{0, 1, 0, 0};
  CHECK(u.x == doctest::Approx(0));
  // With w = 0 the translation drops out; u.y is the y part of the camera's up axis, about 0.8.
  CHECK(u.y > 0);
}

}  // namespace
}  // namespace kvtcore::math
