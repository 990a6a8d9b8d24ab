/*
 * Checks the point helpers of KVTx_S2 against known vectors and geometric identities. The cases
 * share no state, only the Near tolerance, and can run in any order. Exact equality is asked for
 * where a result must be the very same vector, a tolerance where rounding enters.
 */
#include "geometry/s2/s2pointutil.h"

#include <doctest/doctest.h>

#include <cfloat>
#include <cmath>
#include <numbers>

namespace {

// The bound is absolute, about 45 times DBL_EPSILON, so it suits vectors of length near one.
bool Near(const S2Point& a, const S2Point& b) {
  return (a - b).Norm() < 1e-14;
}

TEST_CASE("unit length allows a few ulps") {
  CHECK(KVTx_S2::IsUnitLength(S2Point(1, 0, 0)));
  CHECK(KVTx_S2::IsUnitLength(S2Point(1, 1, 1).Normalize()));
  CHECK(KVTx_S2::IsUnitLength(S2Point(1 + 2 * DBL_EPSILON, 0, 0)));
  CHECK_FALSE(KVTx_S2::IsUnitLength(S2Point(1 + 1e-10, 0, 0)));
}

TEST_CASE("ortho gives a unit vector orthogonal to its input, also along the axes") {
  const S2Point kInputs[] = {{1, 0, 0}, {0, 1, 0},    {0, 0, 1},        {-1, 0, 0},  {1, 1, 1},
                             {1, 1, 0}, {0.3, -2, 7}, {1e-5, 1, -1e-5}, {0, 0, -1e9}};
  for (const S2Point& p : kInputs) {
    CAPTURE(p);
    const S2Point o = KVTx_S2::Ortho(p);
    CHECK(KVTx_S2::IsUnitLength(o));
    // The rounding error of the dot product grows with the length of p, so the bound does too: for
    // (0, 0, -1e9) it allows 1e-3.
    CHECK(std::fabs(o.DotProd(p)) < 1e-12 * p.Norm());
    CHECK(o == KVTx_S2::Ortho(p));
  }
  // x largest: the z component of the helper vector is raised to 1.
  CHECK(Near(KVTx_S2::Ortho(S2Point(1, 0, 0)),
             S2Point(1, 0, 0).CrossProd(S2Point(0.012, 0.0053, 1)).Normalize()));
}

TEST_CASE("rotation turns about the axis") {
  const S2Point x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  CHECK(Near(KVTx_S2::Rotate(x, z, KVTx_S1Angle::Degrees(90)), y));
  CHECK(Near(KVTx_S2::Rotate(y, x, KVTx_S1Angle::Degrees(90)), z));
  CHECK(Near(KVTx_S2::Rotate(z, z, KVTx_S1Angle::Degrees(37)), z));
  CHECK(Near(KVTx_S2::Rotate(x, z, KVTx_S1Angle::Degrees(-90)), -y));
}

TEST_CASE("frames are orthonormal and convert points both ways") {
  const S2Point p = S2Point(0.2, -0.7, 0.4).Normalize();
  const Matrix3x3_d m = KVTx_S2::GetFrame(p);
  for (int i = 0; i < 3; ++i) {
    CHECK(KVTx_S2::IsUnitLength(m.Col(i)));
    for (int j = i + 1; j < 3; ++j) CHECK(std::fabs(m.Col(i).DotProd(m.Col(j))) < 1e-15);
  }
  // Exact on purpose: the third column has to be p itself, not a recomputed vector.
  CHECK(m.Col(2) == p);
  CHECK(Near(m.Col(0).CrossProd(m.Col(1)), m.Col(2)));  // right-handed
  CHECK(Near(KVTx_S2::ToFrame(m, p), S2Point(0, 0, 1)));
  // q is not of unit length (about 0.59), so the round trip must also keep lengths.
  const S2Point q(0.5, 0.1, -0.3);
  CHECK(Near(KVTx_S2::FromFrame(m, KVTx_S2::ToFrame(m, q)), q));
}

TEST_CASE("points are approximately equal within an angle") {
  const S2Point a(1, 0, 0);
  const S2Point b = KVTx_S2::Rotate(a, S2Point(0, 0, 1), KVTx_S1Angle::Radians(1e-10));
  CHECK(KVTx_S2::ApproxEquals(a, b, KVTx_S1Angle::Radians(2e-10)));
  CHECK_FALSE(KVTx_S2::ApproxEquals(a, b, KVTx_S1Angle::Radians(5e-11)));
}

}  // namespace
