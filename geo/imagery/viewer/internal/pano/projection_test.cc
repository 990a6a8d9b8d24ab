#include "geo/imagery/viewer/internal/math/math_testing.h"
#include "geo/imagery/viewer/internal/pano/projection.h"

#include <doctest/doctest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace math = geo_imagery_viewer::math;
using geo_imagery_viewer::pano::LinearProjection;
using geo_imagery_viewer::pano::SphericalProjection;

TEST_CASE("a full sphere maps model directions to image points and back") {
  SphericalProjection sphere;
  CHECK_FALSE(sphere.IsPartial());
  CHECK(sphere.Mode() == 1);
  struct Case {
    math::Vector3d model;
    math::Vector3d image;
  };
  for (const Case& c : {Case{{0, 1, 0}, {0.5, 0.5, 1}}, Case{{1, 0, 0}, {0.75, 0.5, 1}},
                        Case{{0, 0, 2}, {0.5, 0, 2}}, Case{{-3, 0, 0}, {0.25, 0.5, 3}}}) {
    CHECK(math::NearVector(sphere.ModelToImage(c.model), c.image));
  }
  for (const math::Vector3d& p :
       {math::Vector3d{0.1, 0.2, 1}, math::Vector3d{0.9, 0.7, 5}, math::Vector3d{0.5, 0.99, 0.5}}) {
    CHECK(math::NearVector(sphere.ModelToImage(sphere.ImageToModel(p)), p));
  }
  // The derivative by depth is the unit ray; by x, the finite difference.
  math::Vector3d p{0.3, 0.4, 2};
  CHECK(math::NearVector(sphere.GetDModelDImage(2, p), sphere.ImageToModel({0.3, 0.4, 1})));
  const double h = 1e-6;
  math::Vector3d dx = (sphere.ImageToModel({0.3 + h, 0.4, 2}) - sphere.ImageToModel(p)) * (1 / h);
  CHECK(math::NearVector(sphere.GetDModelDImage(0, p), dx, 1e-4));
  math::Vector3d dy = (sphere.ImageToModel({0.3, 0.4 + h, 2}) - sphere.ImageToModel(p)) * (1 / h);
  CHECK(math::NearVector(sphere.GetDModelDImage(1, p), dy, 1e-4));
  CHECK(math::NearVector(sphere.GetDModelDImage(3, p), {0, 0, 0}));
}

TEST_CASE("a partial sphere covers its part of the full one") {
  SphericalProjection half(0.5, 1, 0.25, 0);
  CHECK(half.IsPartial());
  // x = 0 looks left (longitude -90 degrees), x = 1 right.
  CHECK(math::NearVector(half.ImageToModel({0, 0.5, 1}), {-1, 0, 0}));
  CHECK(math::NearVector(half.ImageToModel({1, 0.5, 1}), {1, 0, 0}));
  CHECK(half.GetTransformParameters() == std::array<double, 4>{0.5, 1, 0.25, 0});
}

TEST_CASE("a flat photo projects through a pinhole") {
  LinearProjection flat(4.0 / 3, 40);
  CHECK(flat.IsPartial());
  CHECK(flat.Mode() == 0);
  const double f = 0.5 / std::tan(20 * std::numbers::pi / 180);
  CHECK(flat.GetTransformParameters()[0] == doctest::Approx(f * 3 / 4));
  CHECK(math::NearVector(flat.ImageToModel({0.5, 0.5, 2}), {0, 2, 0}));
  math::Vector3d p{0.2, 0.9, 3};
  CHECK(math::NearVector(flat.ModelToImage(flat.ImageToModel(p)), p));
  CHECK(math::NearVector(flat.GetDModelDImage(2, p), flat.ImageToModel({0.2, 0.9, 1})));
}

TEST_CASE("ranges wrap into periodic bounds") {
  const math::Range2d unit{{0, 0}, {1, 1}};
  struct Case {
    const char* name;
    math::Range2d in;
    std::vector<std::array<double, 2>> x_pieces;
  };
  for (const Case& c : {
           Case{"inside", {{0.2, 0.1}, {0.4, 0.2}}, {{0.2, 0.4}}},
           Case{"above", {{1.2, 0.1}, {1.4, 0.2}}, {{0.2, 0.4}}},
           Case{"straddling", {{0.8, 0.1}, {1.3, 0.2}}, {{0, 0.3}, {0.8, 1}}},
           Case{"below", {{-0.3, 0.1}, {-0.1, 0.2}}, {{0.7, 0.9}}},
           Case{"empty", {{0.5, 0.1}, {0.4, 0.2}}, {{0.5, 0.4}}},
       }) {
    CAPTURE(c.name);
    std::vector<math::Range2d> got = c.in.Wrap(unit);
    REQUIRE(got.size() == c.x_pieces.size());
    for (size_t i = 0; i < got.size(); ++i) {
      CHECK(got[i].min[0] == doctest::Approx(c.x_pieces[i][0]));
      CHECK(got[i].max[0] == doctest::Approx(c.x_pieces[i][1]));
      CHECK(got[i].min[1] == c.in.min[1]);
      CHECK(got[i].max[1] == c.in.max[1]);
    }
  }
}

TEST_CASE("ranges intersect across the sphere's seam but not on a flat photo") {
  SphericalProjection sphere;
  LinearProjection flat(1, 40);
  const math::Range2d seam{{0.9, 0.4}, {1.1, 0.5}};
  const math::Range2d left{{0.0, 0.45}, {0.05, 0.46}};
  CHECK(sphere.Intersects(seam, left));
  CHECK_FALSE(flat.Intersects(seam, left));
  CHECK(flat.Intersects(seam, {{1.1, 0.5}, {1.2, 0.6}}));  // touching corners
  const math::Range2d empty{{0.5, 0.5}, {0.4, 0.6}};
  CHECK_FALSE(sphere.Intersects(empty, {{0, 0}, {1, 1}}));
  CHECK_FALSE(flat.Intersects(empty, {{0, 0}, {1, 1}}));
}
