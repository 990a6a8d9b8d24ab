/*
 * Keeps the map camera and the user's location as numeric layer keys and turns them into engine
 * camera positions when the layer displays. A key change may get an implicit animation from
 * actionForKey; addAnimation then adjusts it, so explicit animations receive the same treatment.
 * display() takes the camera from the view's provider if there is one, otherwise from the
 * presented key values, and passes it through setRendererCameraPosition, which clamps it for the
 * view. Performance modes travel from the transaction to the animation and on to the view. The raw
 * view pointer is shared by these steps and may be null.
 */
#include "mapview/KVTVectorMapLayer.h"

#include "mapview/KVTCameraConstraints.h"
#include "mapview/KVTCoreAnimationExtensions.h"
#include "platform/additions/thread_blocks_additions.h"
#include "platform/foundation/thread.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <cmath>

using kvtcore::vector::CameraPosition;
using platform::quartzcore::Animation;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::LayerValue;
using platform::quartzcore::Transaction;

namespace kvt_vector_map_layer {

constexpr double kRadiansPerDegree = M_PI / 180.0;
// 30 degrees, as the single-precision radian value the engine holds, in degrees.
constexpr double kDefaultVerticalFOVDegrees = 30.000000834826057;
constexpr float kDefaultZoom = 14;
// Single-precision 2π and π, as the radian bearings are stored.
constexpr double kTwoPiFloat = 6.2831854820251465;
constexpr double kPiFloat = 3.1415927410125732;

constexpr std::array<std::string_view, 15> kPropertyKeys = {"userLatitude",
                                                            "userLongitude",
                                                            "userAltitude",
                                                            "userBearing",
                                                            "userAccuracy",
                                                            "cameraLatitude",
                                                            "cameraLongitude",
                                                            "cameraBearing",
                                                            "cameraZoomLevel",
                                                            "cameraViewingAngle",
                                                            "cameraCenterOffsetRatioX",
                                                            "cameraLookAhead",
                                                            "cameraVerticalFOVAngle",
                                                            "cameraTargetAltitude",
                                                            "cameraTargetAltitudeStrength"};
// Each key here also stands in kPropertyKeys, and must: actionForKey tests isPropertyKey before
// isCameraKey, so a camera key missing there would get no implicit animation from this class, nor
// its default of 0. Both array sizes are repeated in the header's return types.
constexpr std::array<std::string_view, 10> kCameraKeys = {
    "cameraLatitude",       "cameraLongitude",
    "cameraBearing",        "cameraZoomLevel",
    "cameraViewingAngle",   "cameraCenterOffsetRatioX",
    "cameraLookAhead",      "cameraVerticalFOVAngle",
    "cameraTargetAltitude", "cameraTargetAltitudeStrength"};

// Brings a value into [0, period). C++ fmod keeps the sign of its first argument, hence the added
// period: Wrap(-10, 360) goes -10, 350, 350. The outer fmod takes positive input back down: 370
// goes 10, 370, 10. NaN fails the range test and comes out as NaN.
double Wrap(double value, double period) {
  if (value >= 0 && value < period) return value;
  return std::fmod(std::fmod(value, period) + period, period);
}

// Expects both ends already wrapped into one period of 2 * half, so that a single shift is enough.
// From 350 to 10 the gap is 340, above 180, and from becomes -10, a turn of 20. A gap of exactly
// half is left alone, so 0 to 180 stays as it is. The shifted end may lie outside the wrapped
// range.
void SetShortestArc(BasicAnimation& animation, double from, double to, double half) {
  if (std::abs(to - from) > half) {
    if (from > to) {
      from -= 2 * half;
    } else {
      to -= 2 * half;
    }
  }
  animation.setFromValue(LayerValue::number(from));
  animation.setToValue(LayerValue::number(to));
}

// Works on the model layer and on a presentation layer alike, which is how cameraPosition() and
// display() share it. The angles change from degrees to radians here. Nothing is clamped, so
// out-of-range or NaN key values pass into the result.
CameraPosition PositionFromLayer(const platform::quartzcore::Layer& layer) {
  const auto n = [&layer](std::string_view key) { return layer.valueForKey(key).toNumber(); };
  CameraPosition position;
  position.target =
      kvtcore::model::Point2D::MakeWithLatLong(n("cameraLatitude"), n("cameraLongitude"));
  position.zoom = static_cast<float>(n("cameraZoomLevel"));
  position.viewing_angle = n("cameraViewingAngle") * kRadiansPerDegree;
  position.bearing = n("cameraBearing") * kRadiansPerDegree;
  position.center_offset_ratio_x = static_cast<float>(n("cameraCenterOffsetRatioX"));
  position.look_ahead = static_cast<float>(n("cameraLookAhead"));
  position.vertical_fov = n("cameraVerticalFOVAngle") * kRadiansPerDegree;
  position.target_altitude = n("cameraTargetAltitude");
  position.target_altitude_strength = static_cast<float>(n("cameraTargetAltitudeStrength"));
  return position;
}

// The number may be held signed or unsigned, depending on how it was stored. The signed case keeps
// its bit pattern, so -1 becomes all 64 bits set. An absent value or one of another type reads as
// 0, no modes.
uint64_t ModesFromValue(const platform::foundation::Value& value) {
  if (const auto* u = value.getIf<uint64_t>()) return *u;
  if (const auto* i = value.getIf<int64_t>()) return static_cast<uint64_t>(*i);
  return 0;
}

}  // namespace kvt_vector_map_layer

namespace kvml = kvt_vector_map_layer;

// Wrapping first lets callers pass angles of any number of turns: 370 to -10 becomes 10 to 350,
// then 10 to -10.
void KVTSetBearingAnimationAnglesForAngles(BasicAnimation& animation, double from, double to) {
  kvml::SetShortestArc(animation, kvml::Wrap(from, 360), kvml::Wrap(to, 360), 180);
}

void KVTSetBearingRadiansAnimationAnglesForAngles(BasicAnimation& animation, double from,
                                                  double to) {
  // The period is exactly twice kPiFloat, so the amount SetShortestArc takes off matches the range
  // Wrap produced.
  kvml::SetShortestArc(animation, kvml::Wrap(from, kvml::kTwoPiFloat),
                       kvml::Wrap(to, kvml::kTwoPiFloat), kvml::kPiFloat);
}

// The wrapped range has its seam at the 180th meridian: 170 to -170 is 340 apart and becomes -190
// to -170, crossing the seam in 20 degrees.
void KVTSetLongitudeAnimationAnglesForAngles(BasicAnimation& animation, double from, double to) {
  kvml::SetShortestArc(animation, KVTWrapDegrees180(from), KVTWrapDegrees180(to), 180);
}

uint64_t kvt_performanceModes() {
  return kvml::ModesFromValue(Transaction::valueForKey(kKVTPerformanceModeKey));
}
void kvt_setPerformanceModes(uint64_t modes) {
  Transaction::setValueForKey(kKVTPerformanceModeKey, modes);
}
uint64_t kvt_performanceModes(const Animation& animation) {
  return kvml::ModesFromValue(animation.valueForKey(kKVTPerformanceModeKey));
}
void kvt_setPerformanceModes(Animation& animation, uint64_t modes) {
  animation.setValueForKey(kKVTPerformanceModeKey, modes);
}

std::shared_ptr<const platform::quartzcore::MediaTimingFunction>
CAMediaTimingFunctionForUIAnimationCurve(int curve) {
  using platform::quartzcore::MediaTimingFunction;
  switch (curve) {
  case 1:
    return MediaTimingFunction::functionWithName(platform::quartzcore::kMediaTimingFunctionEaseIn);
  case 2:
    return MediaTimingFunction::functionWithName(platform::quartzcore::kMediaTimingFunctionEaseOut);
  case 3:
    return MediaTimingFunction::functionWithName(platform::quartzcore::kMediaTimingFunctionLinear);
  default:
    return MediaTimingFunction::functionWithName(
        platform::quartzcore::kMediaTimingFunctionEaseInEaseOut);
  }
}

void kvt_setAnimationCurve(int curve) {
  Transaction::setAnimationTimingFunction(CAMediaTimingFunctionForUIAnimationCurve(curve));
}
void kvt_setAnimationCurve(Animation& animation, int curve) {
  animation.setTimingFunction(CAMediaTimingFunctionForUIAnimationCurve(curve));
}

const std::array<std::string_view, 15>& KVTVectorMapLayer::propertyKeys() {
  return kvml::kPropertyKeys;
}
const std::array<std::string_view, 10>& KVTVectorMapLayer::animatableCameraGestureKeys() {
  return kvml::kCameraKeys;
}
bool KVTVectorMapLayer::isPropertyKey(std::string_view key) {
  return std::find(kvml::kPropertyKeys.begin(), kvml::kPropertyKeys.end(), key) !=
         kvml::kPropertyKeys.end();
}
bool KVTVectorMapLayer::isCameraKey(std::string_view key) {
  return std::find(kvml::kCameraKeys.begin(), kvml::kCameraKeys.end(), key) !=
         kvml::kCameraKeys.end();
}

// The layer has to be owned by a shared_ptr, because display() calls weak_from_this() and
// shared_from_this(), and the latter throws on an unowned object.
std::shared_ptr<KVTVectorMapLayer> KVTVectorMapLayer::create() {
  return std::make_shared<KVTVectorMapLayer>();
}

std::shared_ptr<platform::quartzcore::Layer> KVTVectorMapLayer::makeLayerOfSameClass() const {
  return create();
}

void KVTVectorMapLayer::setRenderCamera(
    kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) {
  renderCamera_ = std::move(camera);
}

// The cast requires the model to be a KVTVectorMapLayer. The copy shares the view pointer and the
// last camera position, but gets neither the render camera nor the provider flag.
void KVTVectorMapLayer::initWithLayer(const platform::quartzcore::Layer& model) {
  KVTEntityRendererLayer::initWithLayer(model);
  const auto& source = static_cast<const KVTVectorMapLayer&>(model);
  view_ = source.view_;
  presentationCameraPosition_ = source.presentationCameraPosition_;
}

bool KVTVectorMapLayer::needsDisplayForKey(std::string_view key) const {
  return isPropertyKey(key) || Layer::needsDisplayForKey(key);
}

// The two special keys come first because isPropertyKey would match them as well and give 0. A new
// layer thus starts at zoom 14 with a usable field of view.
LayerValue KVTVectorMapLayer::defaultValueForKey(std::string_view key) const {
  if (key == "cameraZoomLevel") return LayerValue::number(kvml::kDefaultZoom);
  if (key == "cameraVerticalFOVAngle") return LayerValue::number(kvml::kDefaultVerticalFOVDegrees);
  if (isPropertyKey(key)) return LayerValue::number(0);
  return Layer::defaultValueForKey(key);
}

// Changes the model value through the ordinary key path, so inside a layer tree it can start an
// implicit animation; performUpdates with animated false prevents that.
void KVTVectorMapLayer::setNumber(std::string_view key, double value) {
  setValueForKey(key, LayerValue::number(value));
}

// Makes the implicit animation for a changed key. An action from the base class wins. A layer
// outside a tree gets none, and while the view has a camera provider the camera keys get none
// either, since display() would ignore their values; user keys still animate.
std::shared_ptr<Animation> KVTVectorMapLayer::actionForKey(std::string_view key) {
  std::shared_ptr<Animation> inherited = Layer::actionForKey(key);
  if (inherited != nullptr || !isPropertyKey(key)) return inherited;
  if (superlayer() == nullptr) return nullptr;
  if (view_ != nullptr && view_->hasCameraPositionProvider() && isCameraKey(key)) return nullptr;
  auto animation = BasicAnimation::animationWithKeyPath(std::string(key));
  // Starting from the presented value lets a change made in the middle of an animation continue
  // from what is on screen. No to-value is set here; for bearings and longitudes addAnimation
  // fills it in from the model.
  animation->setFromValue(presentationLayer()->valueForKey(key));
  if (view_ != nullptr) animation->setDelegate(view_->cameraAnimationDelegate());
  animation->setDuration(Transaction::animationDuration() * KVTAnimationDragCoefficient());
  // Copied onto the animation because addAnimation reads the modes from there, not from the
  // transaction.
  kvt_setPerformanceModes(*animation, kvt_performanceModes());
  return animation;
}

void KVTVectorMapLayer::addAnimation(const std::shared_ptr<Animation>& animation,
                                     std::string_view key) {
  if (animation == nullptr) return;
  if (auto* basic = dynamic_cast<BasicAnimation*>(animation.get())) {
    const platform::foundation::Value flag =
        basic->valueForKey(kKVTVectorMapLayerDontUseShortestArc);
    const bool* dont = flag.getIf<bool>();
    // A missing flag, or one that is not a bool, counts as permission to take the short way.
    const bool shortest = dont == nullptr || !*dont;
    const bool bearing = key == "cameraBearing" || key == "userBearing";
    const bool longitude = key == "cameraLongitude" || key == "userLongitude";
    if (shortest && (bearing || longitude)) {
      // Either end may be unset on the animation. The missing target is the model value and the
      // missing start is the presented one; the helpers below then write both ends explicitly.
      const double to = basic->toValue().has_value() ? basic->toValue()->toNumber() : number(key);
      const double from = basic->fromValue().has_value()
                              ? basic->fromValue()->toNumber()
                              : presentationLayer()->valueForKey(key).toNumber();
      if (bearing) {
        KVTSetBearingAnimationAnglesForAngles(*basic, from, to);
      } else {
        KVTSetLongitudeAnimationAnglesForAngles(*basic, from, to);
      }
    }
  }
  if (view_ != nullptr && isCameraKey(key)) view_->resetGestureState();
  // Backwards fill shows the from-value until the animation begins, so a delayed one does not
  // first flash the new model value.
  animation->setFillMode(platform::quartzcore::FillMode::kBackwards);
  if (view_ != nullptr) view_->enablePerformanceModes(kvt_performanceModes(*animation));
  Layer::addAnimation(animation, key);
}

CameraPosition KVTVectorMapLayer::cameraPosition() const {
  return kvml::PositionFromLayer(*this);
}

void KVTVectorMapLayer::display() {
  if (!platform::foundation::Thread::isMainThread()) {
    // A weak reference keeps the queued block from prolonging the layer's life; if the layer is
    // gone by then, the block does nothing.
    std::weak_ptr<Layer> weak = weak_from_this();
    KVTx_hbx_performBlock(*platform::foundation::Thread::mainThread(), [weak] {
      if (auto layer = weak.lock()) layer->display();
    });
    return;
  }
  std::shared_ptr<Layer> presented =
      hasAnimations() ? presentationLayer() : std::static_pointer_cast<Layer>(shared_from_this());
  if (view_ == nullptr || !view_->rendererIsReady()) return;

  CameraPosition position;
  if (std::optional<CameraPosition> provided = view_->providedCameraPosition()) {
    position = *provided;
    // Remembered so that the first display after the provider stops can be told apart from later
    // ones.
    usingCameraPositionProvider_ = true;
  } else {
    position = kvml::PositionFromLayer(*presented);
    if (usingCameraPositionProvider_) {
      usingCameraPositionProvider_ = false;
      // Runs once, on the first display without the provider. If the last position shown already
      // equals the model, the model is used, so an animation still on the layer cannot pull that
      // frame away from where the provider left the camera.
      const CameraPosition model = cameraPosition();
      if (presentationCameraPosition_ == model) position = model;
    }
  }
  // Stored before clamping, so that it compares with cameraPosition(), which is not clamped
  // either.
  presentationCameraPosition_ = position;
  setRendererCameraPosition(position);

  const auto n = [&presented](std::string_view key) {
    return presented->valueForKey(key).toNumber();
  };
  view_->setUserPosition(
      kvtcore::model::Point2D::MakeWithLatLong(n("userLatitude"), n("userLongitude")),
      n("userAccuracy"), n("userAltitude"), n("userBearing"), n("userBearingAccuracy"),
      n("userBearingCalibrated") != 0);
  view_->layerDidUpdateCameraPosition();
}

// Checks the view and renderer again because callers can reach it without going through display().
// Limits are fetched at each call, so a changed constraint applies to the next position.
void KVTVectorMapLayer::setRendererCameraPosition(const CameraPosition& position) {
  if (view_ == nullptr || !view_->rendererIsReady()) return;
  view_->setRenderCameraPosition(view_->cameraConstraints().clampedRendererPosition(position));
}

void KVTVectorMapLayer::performUpdates(const std::function<void()>& updates, bool animated) {
  Transaction::begin();
  // Set after begin(), so that disabling actions covers just this transaction and not an enclosing
  // one.
  if (!animated) Transaction::setDisableActions(true);
  updates();
  Transaction::commit();
}
