/*
 * Holds a panorama camera as a street-level position in radians and presents it to callers in
 * degrees. Changes are made by updates, small stored functions that take one position and return
 * another, so applying one yields a new camera and leaves the old one as it was. The layer part
 * gives the same values animatable names: it forwards a fixed set of keys to a wrapped layer,
 * translating the camera-prefixed names and, for pitch, the value too. Key translation and value
 * translation have to agree, since one picks the tilt key and the other adds the 90 degrees that
 * tilt needs.
 */
#include "panorama/KVTPanoramaCamera.h"

#include <cmath>
#include <cstdio>
#include <functional>

using kvtcore::pavora::CameraPosition;
using platform::quartzcore::LayerValue;

namespace {

constexpr float kDegreesToRadiansF = 0.017453292f;
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr float kRadiansToDegrees = 57.29578f;
// The camera layer's tilt is 0 looking down and 90 level; the public pitch is 0 level.
constexpr double kTiltAdjustment = 90;

// Multiplies in double and narrows to float once, at the end.
float Radians(double degrees) {
  return static_cast<float>(degrees * kDegreesToRadians);
}

}  // namespace

// Level, heading 0, zoom 1 and a 90 degree field of view.
std::shared_ptr<KVTPanoramaCamera> KVTPanoramaCamera::init() {
  return initWithOrientation({0, 0}, 1, 90);
}

// The orientation pair is heading first, then pitch. The position takes its field of view first
// and its zoom last, all angles in radians: an FOV of 90 is stored as about 1.5708. No limits are
// applied here.
std::shared_ptr<KVTPanoramaCamera> KVTPanoramaCamera::initWithOrientation(Orientation orientation,
                                                                          float zoom, double FOV) {
  auto camera = std::make_shared<KVTPanoramaCamera>();
  camera->camera_ =
      CameraPosition(static_cast<float>(FOV) * kDegreesToRadiansF,
                     static_cast<float>(orientation.first) * kDegreesToRadiansF,
                     static_cast<float>(orientation.second) * kDegreesToRadiansF, zoom);
  return camera;
}

std::shared_ptr<KVTPanoramaCamera>
KVTPanoramaCamera::cameraWithOrientation(Orientation orientation, float zoom, double FOV) {
  return initWithOrientation(orientation, zoom, FOV);
}

std::shared_ptr<KVTPanoramaCamera>
KVTPanoramaCamera::cameraWithHeading(double heading, double pitch, float zoom, double FOV) {
  return initWithOrientation({heading, pitch}, zoom, FOV);
}

// The position is taken as it is, already in radians.
std::shared_ptr<KVTPanoramaCamera> KVTPanoramaCamera::initWithCamera(const CameraPosition& p) {
  auto camera = std::make_shared<KVTPanoramaCamera>();
  camera->camera_ = p;
  return camera;
}

// The product is computed in float and then widened, so a value set in degrees may come back with
// a small rounding difference.
double KVTPanoramaCamera::FOV() const {
  return camera_.max_fov() * kRadiansToDegrees;
}

KVTPanoramaCamera::Orientation KVTPanoramaCamera::orientation() const {
  return {camera_.yaw() * kRadiansToDegrees, camera_.pitch() * kRadiansToDegrees};
}

std::shared_ptr<KVTPanoramaCamera>
KVTPanoramaCamera::cameraWithUpdate(const KVTPanoramaCameraUpdate* update) const {
  // A null update does not mean "no change": the result is built from zeros, not from this camera.
  // An update without an action is the one that keeps the position.
  if (update == nullptr) return initWithCamera(CameraPosition(0, 0, 0, 0, 0));
  return initWithCamera(update->applyToCamera(camera_));
}

// Compares the stored floats exactly, without tolerance. Null is never equal.
bool KVTPanoramaCamera::isEqual(const KVTPanoramaCamera* other) const {
  return other != nullptr && other->camera_.max_fov() == camera_.max_fov() &&
         other->camera_.yaw() == camera_.yaw() && other->camera_.pitch() == camera_.pitch() &&
         other->camera_.zoom_factor() == camera_.zoom_factor();
}

// Uses the same four values as isEqual(), so equal cameras get equal hashes; a field added to one
// must be added to the other. XOR ignores order, so swapping yaw and pitch gives the same hash,
// which isEqual() then tells apart.
size_t KVTPanoramaCamera::hash() const {
  const std::hash<float> h;
  return h(camera_.max_fov()) ^ h(camera_.yaw()) ^ h(camera_.pitch()) ^ h(camera_.zoom_factor());
}

std::string KVTPanoramaCamera::description() const {
  char text[160];
  // The angles are printed in radians, unlike the degrees of the accessors. Four %g values of at
  // most about a dozen characters each fit the buffer with the fixed text.
  std::snprintf(text, sizeof text, "Panorama position (zoom: %g max_fov: %g pitch: %g yaw: %g)",
                camera_.zoom_factor(), camera_.max_fov(), camera_.pitch(), camera_.yaw());
  return text;
}

std::shared_ptr<KVTPanoramaCameraUpdate> KVTPanoramaCameraUpdate::rotateBy(double deltaHeading) {
  const float delta = Radians(deltaHeading);
  // The yaw is read when the update is applied, not when it is made, so applying the same update
  // twice turns twice. The sum is passed on without wrapping here.
  return updateWithAction(
      [delta](const CameraPosition& p) { return p.GetWithAngles(p.yaw() + delta, p.pitch()); });
}

std::shared_ptr<KVTPanoramaCameraUpdate> KVTPanoramaCameraUpdate::setHeading(double heading) {
  const float yaw = Radians(heading);
  return updateWithAction(
      [yaw](const CameraPosition& p) { return p.GetWithAngles(yaw, p.pitch()); });
}

std::shared_ptr<KVTPanoramaCameraUpdate> KVTPanoramaCameraUpdate::setPitch(double pitch) {
  const float radians = Radians(pitch);
  // Only the pitch is fixed in advance; the yaw comes from whichever camera the update is applied
  // to.
  return updateWithAction(
      [radians](const CameraPosition& p) { return p.GetWithAngles(p.yaw(), radians); });
}

std::shared_ptr<KVTPanoramaCameraUpdate> KVTPanoramaCameraUpdate::setZoom(double zoom) {
  const float z = static_cast<float>(zoom);
  return updateWithAction([z](const CameraPosition& p) { return p.GetZoomed(z); });
}

std::shared_ptr<KVTPanoramaCameraUpdate> KVTPanoramaCameraUpdate::updateWithAction(Action action) {
  auto update = std::make_shared<KVTPanoramaCameraUpdate>();
  update->action_ = std::move(action);
  return update;
}

CameraPosition KVTPanoramaCameraUpdate::applyToCamera(const CameraPosition& p) const {
  // Calling an empty std::function would throw, so an update that was given no action returns the
  // position unchanged.
  return action_ ? action_(p) : p;
}

std::shared_ptr<KVTPanoramaLayer> KVTPanoramaLayer::layer() {
  return std::make_shared<KVTPanoramaLayer>(Private{});
}

// The key set is fetched before the base class is constructed, so that function must not depend on
// the object.
KVTPanoramaLayer::KVTPanoramaLayer(Private) : KVTCALayer(propertiesToForwardForClass(), false) {}

// Lists both the wrapped layer's own keys and the camera-prefixed names. A new prefixed name needs
// an entry here and a mapping in wrappedKeyPathForKeyPath(). The set is built on the first call,
// and the reference stays valid afterwards.
const KVTLayerKeySet& KVTPanoramaLayer::propertiesToForwardForClass() {
  static const KVTLayerKeySet keys = {
      "latitude",  "longitude",  "altitude",    "heading",      "pitch", "tilt",
      "roll",      "fovY",       "screenWidth", "screenHeight", "fov",   "zoom",
      "cameraFOV", "cameraZoom", "cameraPitch", "cameraHeading"};
  return keys;
}

std::shared_ptr<platform::quartzcore::Layer> KVTPanoramaLayer::makeLayerOfSameClass() const {
  return layer();
}

double KVTPanoramaLayer::cameraHeading() const {
  return wrappedValueForKey("heading").toNumber();
}
void KVTPanoramaLayer::setCameraHeading(double heading) {
  wrappedSetValue(LayerValue::number(heading), "heading");
}
double KVTPanoramaLayer::cameraPitch() const {
  // The direct accessors use the wrapped "pitch" key, which is already 0 at level, so no 90 is
  // added or taken away here. Only the "cameraPitch" key path goes through tilt.
  return wrappedValueForKey("pitch").toNumber();
}
void KVTPanoramaLayer::setCameraPitch(double pitch) {
  wrappedSetValue(LayerValue::number(pitch), "pitch");
}
float KVTPanoramaLayer::cameraZoom() const {
  return static_cast<float>(wrappedValueForKey("zoom").toNumber());
}
void KVTPanoramaLayer::setCameraZoom(float zoom) {
  wrappedSetValue(LayerValue::number(zoom), "zoom");
}
double KVTPanoramaLayer::cameraFOV() const {
  return wrappedValueForKey("fov").toNumber();
}
void KVTPanoramaLayer::setCameraFOV(double fov) {
  wrappedSetValue(LayerValue::number(fov), "fov");
}

LayerValue KVTPanoramaLayer::wrapValue(const LayerValue& value, std::string_view key) const {
  // A pitch of 10 goes to the wrapped layer as a tilt of 100. The plain "pitch" key is not
  // adjusted.
  if (key == "cameraPitch") return LayerValue::number(value.toNumber() + kTiltAdjustment);
  return value;
}

LayerValue KVTPanoramaLayer::unwrapValue(const LayerValue& value, std::string_view key) const {
  // The exact inverse of wrapValue(): a tilt of 100 reads as a pitch of 10. Both must change
  // together.
  if (key == "cameraPitch") return LayerValue::number(value.toNumber() - kTiltAdjustment);
  return value;
}

std::string KVTPanoramaLayer::wrappedKeyPathForKeyPath(std::string_view keyPath) const {
  if (keyPath == "cameraZoom") return "zoom";
  if (keyPath == "cameraHeading") return "heading";
  if (keyPath == "cameraFOV") return "fov";
  // Maps to "tilt" and not "pitch" because wrapValue() has added 90 for this key; sent to "pitch",
  // the value would be 90 too high.
  if (keyPath == "cameraPitch") return "tilt";
  // Names match only as a whole; anything else, including the wrapped layer's own keys, passes
  // through unchanged.
  return std::string(keyPath);
}
