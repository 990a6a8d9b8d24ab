/*
 * Builds Metadata from hand-made photos and checks what its constructor derives: pose, projection,
 * ground height, arrow limits and maps. Each test sets just the fields it is about, so the
 * remaining values also show the defaults for missing fields. The later tests follow a model
 * direction through the projection into the depth or click-to-go map, which ties the parts
 * together.
 */
#include "base/report_error.h"
#include "geo/imagery/viewer/internal/math/math_testing.h"
#include "geo/imagery/viewer/internal/pano/metadata.h"

#include <doctest/doctest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace api = geo_imagery_viewer::api;
namespace math = geo_imagery_viewer::math;
using geo_imagery_viewer::pano::Metadata;

namespace {

// A depth map of one column whose plane 1 is a floor `height` metres below the camera.
api::PlanarDepthMap Floor(float height) {
  // The entry width is left unset, so the two bytes serve as two cells only while its default is
  // one byte. Plane 0 is a filler, since index 0 means no plane.
  api::PlanarDepthMap map;
  map.mutable_map()->mutable_size()->set_width(1);
  map.mutable_map()->mutable_size()->set_height(2);
  map.mutable_map()->set_data(std::string("\x00\x01", 2));  // upper half nothing, lower the floor
  map.add_planes();
  auto* floor = map.add_planes();
  floor->set_nz(1);
  floor->set_d(height);
  return map;
}

}  // namespace

TEST_CASE("an empty photo sits level at the globe's centre and sees a whole sphere") {
  // Braces are needed: with parentheses this line would declare a function.
  Metadata m{api::Photo()};
  // PhotoPose itself defaults to tilt 0; the 90 is filled in when the photo gives no tilt.
  CHECK(m.pose.tilt == 90);
  CHECK(m.pose.altitude == -math::kEarthRadius);
  CHECK(math::NearVector(m.pose.GetWorldLocation(), {0, 0, 0}, 1e-6));
  CHECK_FALSE(m.projection->IsPartial());
  CHECK(m.projection->Mode() == 1);
  CHECK(m.tile_spec.tile_size() == std::array<int, 2>{512, 512});
  CHECK(m.tile_spec.image_size() == std::array<int, 2>{0, 0});
  CHECK(m.pano_map.IsEmpty());
  CHECK(m.depth_map.IsConstant());
  // Without planes the depth straight down is the constant 250, which the limit cuts to 4.
  CHECK(m.ground_height == 4.0);
  CHECK_FALSE(m.semantic_map.has_value());
  CHECK(m.tile_photo_id().id().empty());
  // The middle of the top edge looks along (0, 0, 1) and that of the bottom edge along (0, 0, -1),
  // which are pi apart.
  CHECK(m.fov_y_radians() == doctest::Approx(std::numbers::pi));
  CHECK(m.overlay_config.max_tilt_degrees == 180);
}

TEST_CASE("a level photo's model axes are right, forward along its heading, and up") {
  api::Photo photo;
  photo.mutable_location()->set_longitude(0);
  photo.mutable_location()->set_latitude(0);
  photo.mutable_location()->set_altitude(0);
  photo.mutable_orientation()->set_heading(90);  // facing east
  *photo.mutable_depth_map() = Floor(1.6f);
  Metadata m(photo);
  const double r = math::kEarthRadius;
  // At longitude 0 and latitude 0 up is the globe's +x, so the up point is one metre further out
  // on that axis.
  CHECK(math::NearVector(m.pose.GetWorldLocation(), {r, 0, 0}, 1e-6));
  CHECK(math::NearVector(m.pose.GetWorldUpVector(), {r + 1, 0, 0}, 1e-6));
  // Forward (+y) is east (+y in the globe), right (+x) is south.
  CHECK(
      math::NearVector(m.pose.matrix_world_from_pmc().TransformAffine({0, 1, 0}), {r, 1, 0}, 1e-6));
  CHECK(math::NearVector(m.pose.matrix_world_from_pmc().TransformAffine({1, 0, 0}), {r, 0, -1},
                         1e-6));

  // Looking at the horizon meets nothing: the point 500 m away, 500 m east.
  math::Vector3d lla = m.ComputeLookAtLla({0, 1, 0});
  // The point lies on the tangent, not on the curved surface, so the exact angle is atan(500 / r).
  // At about 0.0045 degrees that differs from 500 / r by far less than Approx tolerates.
  CHECK(lla.x == doctest::Approx(500 / r * 180 / std::numbers::pi));
  CHECK(lla.y == doctest::Approx(0));
}

TEST_CASE("a flat photo gets a pinhole projection and narrow arrow limits") {
  api::Photo photo;
  photo.set_projection_format(api::PROJECTION_FORMAT_LINEAR);
  photo.mutable_original_size()->set_width(4000);
  photo.mutable_original_size()->set_height(3000);
  Metadata m(photo);
  REQUIRE(m.projection->Mode() == 0);
  // Half the image height over the tangent of half of 40 degrees, about 1.374. The horizontal
  // value is divided by the aspect 4000 / 3000, hence the factor 3 / 4.
  const double f = 0.5 / std::tan(20 * std::numbers::pi / 180);
  CHECK(m.projection->GetTransformParameters()[0] == doctest::Approx(f * 3 / 4));
  CHECK(m.fov_y_radians() == doctest::Approx(40 * std::numbers::pi / 180));
  CHECK(m.overlay_config.min_tilt_degrees == 45);
  CHECK(m.overlay_config.max_tilt_degrees == 45);
  CHECK(m.overlay_config.chevron_offset == 0.1f);
}

TEST_CASE("a partial panorama covers its part of the full sphere") {
  api::Photo photo;
  photo.mutable_original_size()->set_width(1000);
  photo.mutable_original_size()->set_height(500);
  // doctest runs the test body afresh for each SUBCASE, so the fields set in one do not reach the
  // other.
  SUBCASE("size and offset") {
    photo.mutable_equirectangular_size()->set_width(4000);
    photo.mutable_equirectangular_size()->set_height(2000);
    photo.mutable_equirectangular_offset()->set_width(1000);
    photo.mutable_equirectangular_offset()->set_height(500);
    Metadata m(photo);
    CHECK(m.projection->GetTransformParameters() == std::array<double, 4>{0.25, 0.25, 0.25, 0.25});
  }
  SUBCASE("an offset alone is measured in image sizes") {
    photo.mutable_equirectangular_offset()->set_width(500);
    Metadata m(photo);
    // 500 / 1000 = 0.5 across; the height offset is unset and reads as 0.
    CHECK(m.projection->GetTransformParameters() == std::array<double, 4>{1, 1, 0.5, 0});
  }
}

TEST_CASE("ground height is the depth straight down, at most 4 m") {
  struct Case {
    float floor;
    double height;
  };
  // Straight down falls in the lower cell and so on the floor: 1.6 is kept, 7 is cut to 4.
  for (const Case& c : {Case{1.6f, 1.6}, Case{7, 4}}) {
    CAPTURE(c.floor);
    api::Photo photo;
    *photo.mutable_depth_map() = Floor(c.floor);
    Metadata m(photo);
    CHECK(m.ground_height == doctest::Approx(c.height));
    // Looking at the floor gives no geographic target.
    CHECK(math::NearVector(m.ComputeLookAtLla({0, 0.1, -1}), {0, 0, 0}, 0));
  }
}

TEST_CASE("tiles are requested under the tile id only when it names a source") {
  api::Photo photo;
  photo.mutable_id()->set_id("photo");
  photo.mutable_tile_id()->set_id("tiles");
  // tile_photo_id() returns a reference into the temporary Metadata, which lives only until the
  // end of this expression.
  CHECK(Metadata(photo).tile_photo_id().id() == "photo");
  photo.mutable_tile_id()->set_frontend(api::PhotoId::FRONTEND_IMAGE_URL);
  CHECK(Metadata(photo).tile_photo_id().id() == "tiles");
}

TEST_CASE("directions and image points lead to the neighbour the click-to-go map names") {
  api::Photo photo;
  auto* map = photo.mutable_click_to_go_map();
  map->mutable_map()->mutable_size()->set_width(8);
  map->mutable_map()->mutable_size()->set_height(1);
  map->mutable_map()->set_data(std::string("\x00\x00\x00\x00\x00\x01\x00\x00", 8));
  map->add_target();
  map->add_target()->set_id("east");
  Metadata m(photo);
  // Model +x (right of the heading) is image x = 0.75, column 5.
  CHECK(m.IntersectPanoMap({1, 0, 0}).id() == "east");
  // Straight ahead is image x = 0.5, where the map holds 0.
  CHECK(m.IntersectPanoMap({0, 1, 0}).id().empty());
  CHECK(m.IntersectPanoMapNIC({0.7, 0.5}).id() == "east");

  // A semantic map that is not an image leaves the map without one, and says so.
  photo.mutable_semantic_map()->set_data("junk");
  // Static, because a lambda that converts to a function pointer cannot capture a local variable.
  static std::vector<std::string> said;
  said.clear();
  KVTx_base::SetReportHooks(
      {[](bool, const char*, const char*, long, const char*, const char* message) {
         said.push_back(message);
         return true;
       },
       nullptr});
  Metadata with_semantic(photo);
  // Reset before the REQUIREs, which throw on failure and would otherwise leave the hook
  // installed.
  KVTx_base::SetReportHooks({});
  REQUIRE(with_semantic.semantic_map.has_value());
  CHECK_FALSE(with_semantic.semantic_map->has_image());
  REQUIRE(said.size() == 1);
  CHECK(said[0].starts_with("A semantic map of 4 bytes is not a WebP image"));
}
