/*
 * Checks the value rules of camera positions: clamping, replacing a single field, equality and the
 * invalid marker. Positions are built directly or from a platform record and then copied with one
 * field changed, and the results are compared exactly, which works because clamping returns the
 * bound itself and other values pass through unrounded.
 */
#include "renderer/vector/camera_position.h"
#include "renderer/vector/vector_map_camera_position.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>

namespace kvtcore::vector {
namespace {

TEST_CASE("zoom and field of view are clamped by the constructor and by each copy") {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    float zoom;
    double fov;
    float expected_zoom;
    double expected_fov;
  };
  // The first row has zoom above and field of view below its range, the second the reverse, and
  // the third lies inside both ranges and must come back unchanged.
  const Case cases[] = {
      {25, 0.05, 21, 0.17453292519943295},
      {1, 3.0, 2, 2.9670597283903604},
      {12.5f, 1.0, 12.5f, 1.0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.zoom);
    const CameraPosition p(model::Point2D(1, 2), c.zoom, 0, 0, 0, 0, c.fov, 0, 0);
    CHECK(p.zoom == c.expected_zoom);
    CHECK(p.vertical_fov == c.expected_fov);
  }
  const CameraPosition with_nan(model::Point2D(), std::nanf(""), 0, 0, 0, 0, nan, 0, 0);
  CHECK(std::isnan(with_nan.zoom));
  CHECK(std::isnan(with_nan.vertical_fov));
  // NaN compares unequal to itself, so a position holding one is not even equal to itself.
  CHECK(with_nan != with_nan);

  // The platform record is copied as it is; the first copy with a field replaced clamps.
  const KVTVectorMapCameraPosition record{{5, 6}, 25, 0.5, 1.5, 0.25f, 0.5f, 0.05, 10, 1};
  // Zoom 25 and field of view 0.05 both lie out of range, which shows that this constructor does
  // not clamp.
  const CameraPosition copied(record);
  CHECK(copied.zoom == 25);
  CHECK(copied.vertical_fov == 0.05);
  const CameraPosition turned = copied.PositionWithBearing(1.0);
  CHECK(turned.zoom == 21);
  CHECK(turned.vertical_fov == 0.17453292519943295);
  CHECK(turned.bearing == 1.0);
  CHECK(turned.target == model::Point2D(5, 6));
  CHECK(turned.viewing_angle == 0.5);
  CHECK(turned.look_ahead == 0.5f);
  CHECK(turned.target_altitude == 10);
}

TEST_CASE("each copy replaces exactly one field") {
  const CameraPosition base(model::Point2D(1, 2), 10, 0.1, 0.2, 0.3f, 0.4f, 0.5, 6, 0.7f);
  // Comparing the whole position proves that the other fields were kept; the checks below look
  // only at the replaced field.
  CHECK(base.PositionWithBearing(1.0) ==
        CameraPosition(model::Point2D(1, 2), 10, 0.1, 1.0, 0.3f, 0.4f, 0.5, 6, 0.7f));
  CHECK(base.PositionWithTarget(model::Point2D(9, 9)).target == model::Point2D(9, 9));
  CHECK(base.PositionWithZoom(11).zoom == 11);
  CHECK(base.PositionWithViewingAngle(0.9).viewing_angle == 0.9);
  CHECK(base.PositionWithCenterOffsetRatioX(0.9f).center_offset_ratio_x == 0.9f);
  CHECK(base.PositionWithLookAhead(0.9f).look_ahead == 0.9f);
  CHECK(base.PositionWithVerticalFOV(0.9).vertical_fov == 0.9);
  CHECK(base.PositionWithTargetAltitude(9).target_altitude == 9);
  CHECK(base.PositionWithTargetAltitudeStrength(0.9f).target_altitude_strength == 0.9f);
  // The round trip restores equality because the base's zoom and field of view are within range,
  // so clamping alters nothing on the way.
  CHECK(base.PositionWithZoom(11).PositionWithZoom(10) == base);
}

TEST_CASE("the invalid marker") {
  const CameraPosition& invalid = CameraPosition::InvalidCameraPosition();
  CHECK_FALSE(invalid.IsValid());
  CHECK(CameraPosition().IsValid());
  const double inf = std::numeric_limits<double>::infinity();
  const float inff = std::numeric_limits<float>::infinity();
  CHECK_FALSE(
      CameraPosition(model::Point2D(0, 0), 21, inf, inf, inff, inff, 2.9670597283903604, inf, inff)
          .IsValid());
  // One finite zoom is enough to stop being the marker, although the angles are still infinite.
  CHECK(invalid.PositionWithZoom(20).IsValid());
  CHECK(CameraPosition().StringValue() ==
        "CameraPosition Target:0.000, 0.000 Zoom:20.000 ViewingAngle:0.000 Bearing:0.000 "
        "CenterOffsetRatioX:0.000 Lookahead:0.000 VerticalFov:0.524 TargetAltitude:0.000 "
        "TargetAltitudeStrength:0.000");
}

}  // namespace
}  // namespace kvtcore::vector
