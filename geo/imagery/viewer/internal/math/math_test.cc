/*
 * Checks the globe's axes, the heading convention and the eye frame against values that can be
 * worked out by hand, mostly at longitude 0 and latitude 0, where the surface point is (r, 0, 0).
 * Conversions are tested in both directions, and degenerate inputs such as coincident points, the
 * globe's centre and a singular matrix have their results pinned too. The cases share no state, so
 * their order does not matter.
 */
#include "geo/imagery/viewer/internal/math/math.h"
#include "geo/imagery/viewer/internal/math/math_testing.h"

#include <doctest/doctest.h>

#include <cmath>

namespace math = geo_imagery_viewer::math;

TEST_CASE("globe and geographic positions convert both ways") {
  struct Case {
    math::Vector3d lla;
    math::Vector3d globe;
  };
  const double r = math::kEarthRadius;
  // Longitude 0 lies on +x, longitude 90 on +y and the north pole on +z. Altitude adds to the
  // radius, so 10 at the pole gives z = r + 10.
  for (const Case& c : {Case{{0, 0, 0}, {r, 0, 0}}, Case{{90, 0, 0}, {0, r, 0}},
                        Case{{0, 90, 10}, {0, 0, r + 10}}, Case{{-90, 0, 0}, {0, -r, 0}}}) {
    CAPTURE(c.lla.x);
    CAPTURE(c.lla.y);
    CHECK(math::NearVector(math::GlobeFromLngLatAlt(c.lla), c.globe, 1e-6));
    CHECK(math::NearVector(math::LngLatAltFromGlobe(c.globe), c.lla, 1e-6));
  }
  CHECK(math::GlobeFromLngLatAlt({0, 0, 0}).x == r);
  // The centre has no direction, yet it must give angles of 0 and an altitude of -r, exactly, as
  // the tolerance is 0.
  CHECK(math::NearVector(math::LngLatAltFromGlobe({0, 0, 0}), {0, 0, -r}, 0));
}

TEST_CASE("headings run clockwise from north") {
  struct Case {
    double lat2, lng2, heading;
  };
  for (const Case& c :
       {Case{0, 1, 90}, Case{-1, 0, 180}, Case{0, -1, 270}, Case{1, 0, 0}, Case{1, 1, 45}}) {
    CAPTURE(c.heading);
    CHECK(math::HeadingFromLatLng(0, 0, c.lat2, c.lng2) == doctest::Approx(c.heading));
  }
  CHECK(std::isnan(math::HeadingFromLatLng(10, 20, 10, 20)));
  // From a pole every other point lies south of the north pole and north of the south pole.
  CHECK(math::HeadingFromLatLng(90, 0, 80, 30) == 180);
  CHECK(math::HeadingFromLatLng(-90, 0, -80, 30) == 0);
  // Longitudes 0 and 30 at latitude 90 are one point, so there is no heading, just as for equal
  // coordinates.
  CHECK(std::isnan(math::HeadingFromLatLng(90, 0, 90, 30)));
}

TEST_CASE("an eye frame with no heading, tilt or roll looks down with north up") {
  math::Matrix4d eye_from_globe;
  math::ComputeMatrixEyeFromGlobe({0, 0, 0}, 0, 0, 0, &eye_from_globe);
  const double r = math::kEarthRadius;
  // The eye sits at the surface point; the globe's centre lies straight ahead (-z).
  CHECK(math::NearVector(eye_from_globe.TransformAffine({r, 0, 0}), {0, 0, 0}, 1e-6));
  CHECK(math::NearVector(eye_from_globe.TransformAffine({0, 0, 0}), {0, 0, -r}, 1e-6));
  // North (+z in the globe) is image up, east (+y) image right.
  CHECK(math::NearVector(eye_from_globe.TransformAffine({r, 0, 1}), {0, 1, 0}, 1e-6));
  CHECK(math::NearVector(eye_from_globe.TransformAffine({r, 1, 0}), {1, 0, 0}, 1e-6));

  math::Matrix4d inverse;
  REQUIRE(math::Invert(eye_from_globe, &inverse));
  CHECK(math::NearVector(inverse.TransformAffine({0, 0, 0}), {r, 0, 0}, 1e-6));
}

TEST_CASE("a singular matrix does not invert and leaves the output alone") {
  math::Matrix4d singular;  // all zero
  // Starts as the identity so that a partial write by the failed inversion would show.
  math::Matrix4d out = math::Matrix4d::Identity();
  CHECK_FALSE(math::Invert(singular, &out));
  CHECK(out.m == math::Matrix4d::Identity().m);

  // Operations on no matrix are ignored.
  math::Translate(nullptr, 1, 2, 3);
  math::RotateX(nullptr, 1);
  math::RotateY(nullptr, 1);
  math::RotateZ(nullptr, 1);
  math::Matrix4d m = math::Matrix4d::Identity();
  math::Translate(&m, 1, 2, 3);
  CHECK(math::NearVector(m.TransformAffine({0, 0, 0}), {1, 2, 3}, 0));
  // Element 12 is row 0 of column 3 in column-major order, the x of the translation.
  CHECK(math::MakeMatrix4fFrom4d(m)[12] == 1.0f);
}
