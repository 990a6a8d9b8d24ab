/*
 * Carries a map camera into the shared geometry message and back. Outgoing, the whole message is
 * assembled from functions that each build one part and can also be called alone. Incoming, the
 * zoom is worked out from the message's altitude, screen height, latitude and field of view, and
 * the result is written into an existing camera. The visible rectangle uses the same incoming path
 * on a temporary camera, so both agree on how a message is read. Messages hold degrees and the
 * camera holds radians, and the conversion happens here.
 */
#include "renderer/utils/messages/camera_messages.h"

#include "model/geometry/point2d.h"
#include "model/geometry/scalar_math.h"
#include "model/geometry/world_arithmetic.h"
#include "model/geometry/wrapped_rectangle2d.h"
#include "renderer/camera_altitude.h"
#include "renderer/render_target.h"
#include "renderer/utils/coordinate_rectangle.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/camera_position.h"
#include "schemas/paint_protocol/camera.schema.platform.h"

#include <cmath>
#include <limits>

namespace {

using kvtcore::model::world_arithmetic::TruncateToInt32;

// Double precision, used for the zoom, where latitude and field of view enter the altitude
// formula.
constexpr double kDegreesToRadians = 0.017453292519943295;
// The message's angles are converted in single precision, as the other surfaces sharing the
// message convert them.
constexpr float kDegreesToRadiansF = 0.017453292f;
constexpr float kRadiansToDegreesF = 57.29578f;

}  // namespace

ZRCRef<KVTx_ZJGEOMSize> KVTGeomSizeFromSize(double width, double height) {
  ZRCRef<KVTx_ZJGEOMSize> size = KVTx_ZJGEOMSize::create();
  size->setWidth(TruncateToInt32(width));
  size->setHeight(TruncateToInt32(height));
  return size;
}

KVTCoordinateRectangle KVTCoordinateRectangleFromCamera(const KVTx_ZJGEOMCamera* camera) {
  if (camera == nullptr) return kKVTCoordinateRectangleInvalid;
  // An unset size reads as 0 by 0. The target then has no area, and the result is the empty
  // rectangle, not the invalid one returned for null.
  const KVTx_ZJGEOMSize& size = *camera->screenSize();
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::RenderTarget(size.width(), size.height(), 1, 1),
      kvtcore::KVTx_base::kAdoptReference);
  // The update below keeps the centre offset and look-ahead a camera already has, so here they
  // come from the default position. The message's own look-ahead has no effect on the rectangle.
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> map_camera(
      new kvtcore::vector::Camera(target, kvtcore::vector::CameraPosition()),
      kvtcore::KVTx_base::kAdoptReference);
  // Must run before the frustum is read, as until now the camera stands at the default position.
  kvtcore::utils::UpdateCameraWithZJGEOMCamera(*camera, map_camera);
  return KVTCoordinateRectangleMakeFromWrappedRectangle2D(
      map_camera->GetFrustumProjection().BoundingBox());
}

namespace kvtcore::utils {

void UpdateCameraWithZJGEOMCamera(const KVTx_ZJGEOMCamera& message,
                                  const KVTx_base::reffed_ptr<vector::Camera>& camera) {
  if (camera == nullptr) return;
  const KVTx_ZJGEOMLocation& location = *message.location();
  const KVTx_ZJGEOMRotation& rotation = *message.rotation();
  const vector::CameraPosition& current = camera->GetCameraPosition();
  // The new position is complete before the call replaces the current one, so the old centre
  // offset and look-ahead are still intact when they are read.
  camera->SetCameraPosition(vector::CameraPosition(
      model::Point2D::MakeWithLatLong(location.latitude(), location.longitude()),
      KVTCameraZoomLevelFromZJGEOMCamera(message), rotation.tilt() * kDegreesToRadiansF,
      rotation.heading() * kDegreesToRadiansF, current.center_offset_ratio_x, current.look_ahead,
      vector::CameraPosition().vertical_fov, 0, 0));
  // Comes last because the position set above carries the default field of view, not the
  // message's.
  camera->SetFieldOfView(message.fieldOfViewY() * kDegreesToRadiansF);
}

// The field of view has to be the message's own: the same altitude under a wider angle shows more
// ground, which means a lower zoom. Pairing the altitude with another angle would change the zoom
// on every round trip.
float KVTCameraZoomLevelFromZJGEOMCamera(const KVTx_ZJGEOMCamera& message) {
  const KVTx_ZJGEOMLocation& location = *message.location();
  return KVTRNVCameraZoomLevelFromAltitudeMeters(
      message.screenSize()->height(), location.altitude(), location.latitude() * kDegreesToRadians,
      message.fieldOfViewY() * kDegreesToRadians);
}

ZRCRef<KVTx_ZJGEOMCamera>
ZJGEOMCameraFromCamera(const KVTx_base::reffed_ptr<vector::Camera>& camera) {
  if (camera == nullptr) return nullptr;
  ZRCRef<KVTx_ZJGEOMCamera> message = KVTx_ZJGEOMCamera::create();
  message->setLocation(ZJGEOMLocationFromCamera(camera));
  message->setRotation(ZJGEOMRotationFromCamera(camera));
  message->setScreenSize(ZJGEOMScreenSizeFromCamera(camera));
  message->setFieldOfViewY(camera->field_of_view() * kRadiansToDegreesF);
  message->setLookAhead(ZJGEOMLookAheadFromCamera(camera));
  return message;
}

ZRCRef<KVTx_ZJGEOMLocation>
ZJGEOMLocationFromCamera(const KVTx_base::reffed_ptr<vector::Camera>& camera) {
  if (camera == nullptr) return nullptr;
  const model::Point2D& target = camera->GetCameraPosition().target;
  // The altitude is that of the eye, not of the target. It is the part of the message that carries
  // the zoom, so the reader cannot recover the zoom without it.
  return ZJGEOMLocationFromParts(target.latitude(), target.longitude(), camera->AltitudeMeters());
}

// Bearings of any number of turns are reduced to one: -90 degrees becomes 270, and seven turns
// plus 1 degree becomes 1.
ZRCRef<KVTx_ZJGEOMRotation>
ZJGEOMRotationFromCamera(const KVTx_base::reffed_ptr<vector::Camera>& camera) {
  if (camera == nullptr) return nullptr;
  const vector::CameraPosition& position = camera->GetCameraPosition();
  // A bearing just below 0 wraps to just below 360, which single precision rounds to 360; the
  // remainder folds that back to 0.
  const float heading = std::fmod(
      static_cast<float>(KVTWrapHeading(static_cast<float>(position.bearing) * kRadiansToDegreesF)),
      360.0f);
  const float tilt = static_cast<float>(position.viewing_angle) * kRadiansToDegreesF;
  // A negative tilt is sent as 0, while NaN fails the comparison and is passed on. The roll is
  // written although it is 0, so the receiver finds the field set.
  return ZJGEOMRotationFromParts(heading, tilt < 0 ? 0 : tilt, 0);
}

ZRCRef<KVTx_ZJGEOMSize>
ZJGEOMScreenSizeFromCamera(const KVTx_base::reffed_ptr<vector::Camera>& camera) {
  if (camera == nullptr) return nullptr;
  // The message counts points, not pixels: a target 800 pixels wide at two pixels per point is
  // sent as 400.
  return KVTGeomSizeFromSize(camera->render_width_pt(), camera->render_height_pt());
}

// Sent for other readers of the message; the update function in this file does not take these two
// values back.
ZRCRef<KVTx_ZJGEOMLookAhead>
ZJGEOMLookAheadFromCamera(const KVTx_base::reffed_ptr<vector::Camera>& camera) {
  if (camera == nullptr) return nullptr;
  const vector::CameraPosition& position = camera->GetCameraPosition();
  ZRCRef<KVTx_ZJGEOMLookAhead> look_ahead = KVTx_ZJGEOMLookAhead::create();
  look_ahead->setX(position.center_offset_ratio_x);
  look_ahead->setY(position.look_ahead);
  return look_ahead;
}

ZRCRef<KVTx_ZJGEOMLocation> ZJGEOMLocationFromParts(double latitude, double longitude,
                                                    double altitude) {
  ZRCRef<KVTx_ZJGEOMLocation> location = KVTx_ZJGEOMLocation::create();
  location->setLatitude(latitude);
  location->setLongitude(longitude);
  location->setAltitude(altitude);
  return location;
}

// Leaves the altitude unset instead of writing 0, so a receiver can tell an unknown altitude from
// one at ground level.
ZRCRef<KVTx_ZJGEOMLocation> ZJGEOMLocationFromKVTCoordinate(KVTCoordinate c) {
  constexpr double kInvalid = std::numeric_limits<double>::max();
  // Either component at the marker is enough to refuse the coordinate. NaN is not caught here and
  // goes into the message.
  if (c.latitude == kInvalid || c.longitude == kInvalid) return nullptr;
  ZRCRef<KVTx_ZJGEOMLocation> location = KVTx_ZJGEOMLocation::create();
  location->setLatitude(c.latitude);
  location->setLongitude(c.longitude);
  return location;
}

ZRCRef<KVTx_ZJGEOMRotation> ZJGEOMRotationFromParts(float heading, float tilt, float roll) {
  ZRCRef<KVTx_ZJGEOMRotation> rotation = KVTx_ZJGEOMRotation::create();
  rotation->setHeading(heading);
  rotation->setTilt(tilt);
  rotation->setRoll(roll);
  return rotation;
}

// Reads the target and ignores the altitude. A message without a location gives latitude 0 and
// longitude 0, which cannot be told from a real target there.
KVTCoordinate KVTCoordinateFromCamera(const KVTx_ZJGEOMCamera* message) {
  if (message == nullptr) return kKVTCoordinateInvalid;
  return {message->location()->latitude(), message->location()->longitude()};
}

}  // namespace kvtcore::utils
