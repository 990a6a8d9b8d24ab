/*
 * Sends cameras through the geometry message and compares what arrives, then feeds in messages
 * with null, unset, NaN and oversized values. The helpers build real cameras on a small render
 * target, so the projection and altitude code run as part of the tests. Round trips are compared
 * with tolerances because angles pass through single precision and the zoom through an altitude.
 * For bad input the tests fix the answer: null, an invalid or empty rectangle, or a value within
 * range.
 */
#include "model/geometry/point2d.h"
#include "renderer/camera_altitude.h"
#include "renderer/render_target.h"
#include "renderer/utils/coordinate_rectangle.h"
#include "renderer/utils/messages/camera_messages.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/camera_position.h"
#include "schemas/paint_protocol/camera.schema.platform.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::renderer::RenderTarget;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;
using namespace kvtcore::utils;

constexpr double kDegrees = 0.017453292519943295;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A camera on an 800 x 600 pixel target at two pixels per point.
reffed_ptr<Camera> MakeCamera(const CameraPosition& position) {
  // The screen measures 400 x 300 points. With two pixels per point, a function that mixes up the
  // units gives visibly wrong sizes.
  reffed_ptr<RenderTarget> target(new RenderTarget(800, 600, 2, 1), kAdoptReference);
  return reffed_ptr<Camera>(new Camera(target, position), kAdoptReference);
}

// Takes angles in degrees for readability and converts them to the radians a camera position
// holds.
CameraPosition Position(double latitude, double longitude, float zoom, double tilt_degrees,
                        double bearing_degrees, float center_offset = 0, float look_ahead = 0) {
  return CameraPosition(Point2D::MakeWithLatLong(latitude, longitude), zoom,
                        tilt_degrees * kDegrees, bearing_degrees * kDegrees, center_offset,
                        look_ahead, CameraPosition().vertical_fov, 0, 0);
}

TEST_CASE("a camera survives the geometry camera message up to float rounding") {
  // Every argument is nonzero and differs from the others, so a dropped or swapped field cannot go
  // unnoticed.
  const reffed_ptr<Camera> source =
      MakeCamera(Position(48.8566, 2.3522, 15.25f, 30, 45, 0.1f, 0.2f));
  const ZRCRef<KVTx_ZJGEOMCamera> message = ZJGEOMCameraFromCamera(source);
  REQUIRE(message != nullptr);
  CHECK(message->location()->latitude() == doctest::Approx(48.8566).epsilon(1e-6));
  CHECK(message->location()->longitude() == doctest::Approx(2.3522).epsilon(1e-6));
  CHECK(message->location()->altitude() == doctest::Approx(source->AltitudeMeters()));
  CHECK(message->rotation()->heading() == doctest::Approx(45));
  CHECK(message->rotation()->tilt() == doctest::Approx(30));
  // The roll must be present as well as 0, since an unset field would also read as 0.
  CHECK(message->rotation()->hasRoll());
  CHECK(message->rotation()->roll() == 0);
  CHECK(message->screenSize()->width() == 400);  // points, not pixels
  CHECK(message->screenSize()->height() == 300);
  CHECK(message->fieldOfViewY() == doctest::Approx(30));
  CHECK(message->lookAhead()->x() == doctest::Approx(0.1));
  CHECK(message->lookAhead()->y() == doctest::Approx(0.2));
  // The message has no zoom field, so 15.25 has to come back out of the altitude, screen height,
  // latitude and field of view together.
  CHECK(KVTCameraZoomLevelFromZJGEOMCamera(*message) == doctest::Approx(15.25).epsilon(1e-5));

  // The receiving camera keeps its own centre offset and look-ahead.
  const reffed_ptr<Camera> target = MakeCamera(Position(0, 0, 3, 0, 0, 0.3f, 0.4f));
  UpdateCameraWithZJGEOMCamera(*message, target);
  const CameraPosition& p = target->GetCameraPosition();
  const Point2D expected = Point2D::MakeWithLatLong(48.8566, 2.3522);
  // The target goes from world units to degrees and back, which may cost one unit of rounding. At
  // the equator a unit is about 4 cm.
  CHECK(std::abs(p.target.x() - expected.x()) <= 1);
  CHECK(std::abs(p.target.y() - expected.y()) <= 1);
  CHECK(p.zoom == doctest::Approx(15.25).epsilon(1e-5));
  CHECK(p.viewing_angle == doctest::Approx(30 * kDegrees));
  CHECK(p.bearing == doctest::Approx(45 * kDegrees));
  CHECK(p.center_offset_ratio_x == doctest::Approx(0.3));
  CHECK(p.look_ahead == doctest::Approx(0.4));
  CHECK(p.target_altitude == 0);
  CHECK(target->field_of_view() == doctest::Approx(30 * kDegrees));
  // Equal altitudes confirm that zoom and field of view were applied as a pair; either one alone
  // being wrong would move the eye.
  CHECK(target->AltitudeMeters() == doctest::Approx(source->AltitudeMeters()).epsilon(1e-5));

  const KVTCoordinate c = KVTCoordinateFromCamera(message.get());
  // Exact equality holds because the values are copied from the message without conversion.
  CHECK(c.latitude == message->location()->latitude());
  CHECK(c.longitude == message->location()->longitude());
}

TEST_CASE("a camera's rotation is sent as a heading in [0, 360) and a tilt of at least 0") {
  struct Case {
    double tilt_degrees, bearing_radians;
    float heading, tilt;
  };
  // A bearing of -90 degrees turns into 270, seven full turns plus 1 degree into 1, and a tilt of
  // -5 into 0.
  const Case cases[] = {
      {10, -90 * kDegrees, 270, 10},
      {0, -1e-9, 0, 0},  // wraps to just under 360, which single precision makes 360
      {0, 7 * 360 * kDegrees + 1 * kDegrees, 1, 0},
      {-5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.bearing_radians);
    const reffed_ptr<Camera> camera =
        MakeCamera(CameraPosition(Point2D(), 10, c.tilt_degrees * kDegrees, c.bearing_radians, 0, 0,
                                  CameraPosition().vertical_fov, 0, 0));
    const ZRCRef<KVTx_ZJGEOMRotation> r = ZJGEOMRotationFromCamera(camera);
    CHECK(r->heading() == doctest::Approx(c.heading).epsilon(1e-4));
    // States the open upper end of the range directly; a heading of exactly 360 is not allowed.
    CHECK(r->heading() < 360);
    CHECK(r->tilt() == doctest::Approx(c.tilt));
  }
}

TEST_CASE("a camera message's visible rectangle is the screen's ground") {
  // Straight down at zoom 10 on a 400 x 300 point screen: 2^18 points around the world.
  const ZRCRef<KVTx_ZJGEOMCamera> message = KVTx_ZJGEOMCamera::create();
  // The altitude is computed for the same height of 300 points, latitude 0 and 30-degree field of
  // view as the rest of the message. If one of them differed, the message would no longer stand
  // for zoom 10.
  message->setLocation(ZJGEOMLocationFromParts(
      0, 90, KVTAltitudeMetersFromCameraZoomLevel(300, 10, 0, 30 * kDegrees)));
  message->setRotation(ZJGEOMRotationFromParts(0, 0, 0));
  message->setScreenSize(KVTGeomSizeFromSize(400, 300));
  message->setFieldOfViewY(30);
  const KVTCoordinateRectangle r = KVTCoordinateRectangleFromCamera(message.get());
  CHECK(r.center.latitude == doctest::Approx(0).epsilon(1e-6));
  CHECK(r.center.longitude == doctest::Approx(90));
  // 400 of 262144 points around the world are about 0.549 degrees. The height can use the same
  // formula, giving about 0.412 degrees, because at the equator the Mercator projection stretches
  // latitude and longitude equally.
  CHECK(r.span.longitude == doctest::Approx(400 * 360.0 / 262144).epsilon(1e-3));
  CHECK(r.span.latitude == doctest::Approx(300 * 360.0 / 262144).epsilon(1e-3));
}

TEST_CASE("bad camera messages and null cameras give defined answers") {
  SUBCASE("null") {
    CHECK_FALSE(KVTCoordinateRectangleIsValid(KVTCoordinateRectangleFromCamera(nullptr)));
    const KVTCoordinate c = KVTCoordinateFromCamera(nullptr);
    CHECK(c.latitude == kKVTCoordinateInvalid.latitude);
    // A default-constructed pointer holds no camera.
    const reffed_ptr<Camera> none;
    CHECK(ZJGEOMCameraFromCamera(none) == nullptr);
    CHECK(ZJGEOMLocationFromCamera(none) == nullptr);
    CHECK(ZJGEOMRotationFromCamera(none) == nullptr);
    CHECK(ZJGEOMScreenSizeFromCamera(none) == nullptr);
    CHECK(ZJGEOMLookAheadFromCamera(none) == nullptr);
    // There is no result to compare: the case passes if the call returns without touching the null
    // camera.
    UpdateCameraWithZJGEOMCamera(*KVTx_ZJGEOMCamera::create(), none);
  }

  SUBCASE("unset or NaN fields") {
    // One message has no field set at all and the other has NaN in its location, rotation and
    // field of view and a negative screen width. Together they cover both ways in which a host can
    // leave values unusable.
    const ZRCRef<KVTx_ZJGEOMCamera> empty = KVTx_ZJGEOMCamera::create();
    const ZRCRef<KVTx_ZJGEOMCamera> nan = KVTx_ZJGEOMCamera::create();
    nan->setLocation(ZJGEOMLocationFromParts(kNaN, kNaN, kNaN));
    nan->setRotation(ZJGEOMRotationFromParts(kNaN, kNaN, kNaN));
    nan->setScreenSize(KVTGeomSizeFromSize(-400, 300));
    nan->setFieldOfViewY(kNaN);
    // The raw pointers borrow from the two references above, which outlive the loop.
    for (const KVTx_ZJGEOMCamera* m : {empty.get(), nan.get()}) {
      // The zoom keeps to the camera's range however the altitude reads.
      CHECK(KVTCameraZoomLevelFromZJGEOMCamera(*m) >= kKVTCameraZoomLevelMin);
      const KVTCoordinate c = KVTCoordinateFromCamera(m);
      // The empty message reads as 0 and the other as NaN, which equals nothing and so needs
      // isnan. The extra parentheses are required because doctest cannot take apart an expression
      // containing || itself.
      CHECK((c.latitude == 0 || std::isnan(c.latitude)));
      // A screen without area (or a camera at NaN) sees no ground: the empty rectangle.
      CHECK(KVTCoordinateRectangleIsEmpty(KVTCoordinateRectangleFromCamera(m)));
      // Starts from an ordinary position, so the update has valid values to overwrite with the bad
      // ones.
      const reffed_ptr<Camera> camera = MakeCamera(Position(10, 10, 8, 0, 0));
      UpdateCameraWithZJGEOMCamera(*m, camera);
      // Even after taking in such values, the camera must still be able to produce a message.
      CHECK(ZJGEOMCameraFromCamera(camera) != nullptr);
    }
  }

  SUBCASE("sizes truncate and saturate; a location from an invalid coordinate is null") {
    struct Case {
      double width, height;
      int32_t w, h;
    };
    // Fractions are cut toward zero, so -1.5 becomes -1 and not -2. NaN becomes 0, and values
    // beyond 32 bits stop at the largest or smallest integer.
    const Case cases[] = {
        {320.9, 568.2, 320, 568},
        {-1.5, kNaN, -1, 0},
        {1e12, -1e12, 2147483647, -2147483647 - 1},
    };
    for (const Case& c : cases) {
      const ZRCRef<KVTx_ZJGEOMSize> size = KVTGeomSizeFromSize(c.width, c.height);
      CHECK(size->width() == c.w);
      CHECK(size->height() == c.h);
    }
    CHECK(ZJGEOMLocationFromKVTCoordinate(kKVTCoordinateInvalid) == nullptr);
    const ZRCRef<KVTx_ZJGEOMLocation> location = ZJGEOMLocationFromKVTCoordinate({1, 2});
    CHECK(location->latitude() == 1);
    CHECK(location->longitude() == 2);
    // The altitude must be absent, not 0, since reading it would give 0 in both cases.
    CHECK_FALSE(location->hasAltitude());
  }
}

}  // namespace
