/*
 * Carries camera values from a message into layer keys and, on each display, writes the values
 * then shown back into the message before telling the delegate. Setters go through setValueForKey,
 * where the base layer asks actionForKey for an implicit animation. Heading takes a detour:
 * actionForKey only records a pending action, and setValueForKey runs it once the new value is
 * stored, because the shorter way round depends on both ends. The pending fields are therefore
 * meaningful only within a single setValueForKey call.
 */
#include "panorama/services/camera_layer.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/thread.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"

#include <cmath>
#include <limits>

namespace qc = platform::quartzcore;

namespace {

constexpr char kHeadingKey[] = "heading";
constexpr char kForceUpdateKey[] = "ivForceUpdate";
// Long enough to be seen by one frame, short enough to end with it.
constexpr double kForceUpdateDuration = 0.001;

}  // namespace

// Falls back to the layer itself when it has no model layer; that path needs the layer to be owned
// by a shared_ptr.
std::shared_ptr<qc::Layer> iv_currentlyDisplayedLayer(qc::Layer& layer) {
  if (!layer.animationKeys().empty()) return layer.presentationLayer();
  if (auto model = layer.modelLayer()) return model;
  return layer.shared_from_this();
}

void iv_copyPresentationValueToModelForKey(qc::Layer& layer, std::string_view key) {
  if (layer.animationKeys().empty()) return;
  const qc::LayerValue shown = layer.presentationLayer()->valueForKey(key);
  layer.modelLayer()->setValueForKey(key, shown);
}

// A negative heading is first brought above zero: -30 becomes 330. The second fmod is still needed
// after that, because -720 leaves a remainder of 0 and becomes 360, which must end as 0.
double IVNormalizeHeading(double heading) {
  if (heading < 0) heading = std::fmod(heading, 360.0) + 360.0;
  return std::fmod(heading, 360.0);
}

// Must run after the new value is stored, since the model value is read as the target.
void IVSlerpAction::runActionForKey(std::string_view key, qc::Layer& layer,
                                    const qc::LayerValue& presented) const {
  const qc::LayerValue model = layer.valueForKey(key);
  if (model.kind() != qc::LayerValue::Kind::kNumber ||
      presented.kind() != qc::LayerValue::Kind::kNumber) {
    return;
  }
  // Both ends pass through float, the precision the camera message has for headings, before they
  // are compared.
  double to = IVNormalizeHeading(static_cast<float>(model.toNumber()));
  const double from = IVNormalizeHeading(static_cast<float>(presented.toNumber()));
  // Shown 350 and target 10 give 340, so the target becomes 370 and the heading runs up through
  // 360. Shown 10 and target 350 give -340, so the target becomes -10. A difference of exactly 180
  // is left alone. Only the animation's end is moved; the model keeps its normalised value.
  const double d = from - to;
  if (d < -180) {
    to -= 360;
  } else if (d > 180) {
    to += 360;
  }
  auto animation = iv_animationWithKeyPath<qc::BasicAnimation>(std::string(key), layer);
  animation->setTimingFunction(timingFunction_);
  animation->setDuration(duration_);
  animation->setToValue(qc::LayerValue::number(to));
  animation->setFromValue(qc::LayerValue::number(from));
  layer.addAnimation(animation, key);
}

std::shared_ptr<IVCameraLayer> IVCameraLayer::layer() {
  return std::make_shared<IVCameraLayer>();
}

std::shared_ptr<IVCameraLayer>
IVCameraLayer::initWithCamera(maps_shared::geom::Camera* camera,
                              std::weak_ptr<IVCameraLayerDelegate> delegate) {
  auto layer = std::make_shared<IVCameraLayer>();
  layer->attachCamera(camera, std::move(delegate));
  return layer;
}

void IVCameraLayer::attachCamera(maps_shared::geom::Camera* camera,
                                 std::weak_ptr<IVCameraLayerDelegate> delegate) {
  // Read before the members are set: on a newly made layer, a display during the copy would have
  // no message to write and no delegate to call.
  copyFromProto(camera);
  camera_ = camera;
  delegate_ = std::move(delegate);
}

const std::set<std::string, std::less<>>& IVCameraLayer::animatedPropertyKeys() const {
  // Allocated once and never freed, so the returned reference stays valid until the process ends.
  // The transparent comparator lets string_view keys be looked up without building a string.
  static const auto* keys = new std::set<std::string, std::less<>>{
      "latitude", "longitude", "altitude",    "heading",     "tilt",
      "roll",     "fovY",      "screenWidth", "screenHeight"};
  return *keys;
}

bool IVCameraLayer::needsDisplayForKey(std::string_view key) const {
  // The force key is tested apart from the set because keys in the set also get implicit
  // animations from actionForKey.
  if (key == kForceUpdateKey || animatedPropertyKeys().contains(key)) return true;
  return Layer::needsDisplayForKey(key);
}

std::shared_ptr<qc::Animation> IVCameraLayer::actionForKey(std::string_view key) {
  // An action supplied by the base layer wins, and then no heading action is recorded either.
  if (auto action = Layer::actionForKey(key)) return action;
  // Read now, at the change, as the transaction stands.
  const double duration = qc::Transaction::animationDuration();
  std::shared_ptr<const qc::MediaTimingFunction> timing =
      qc::Transaction::animationTimingFunction();
  if (key == kHeadingKey) {
    // Runs once the new value is set (setValueForKey); the shown value is taken now, before it.
    pendingSlerp_ = IVSlerpAction::initWithAnimationDuration(duration, std::move(timing));
    pendingSlerpFrom_ = presentationLayer()->valueForKey(key);
    // Null keeps the base layer from adding a plain animation, which would run from 350 to 10 the
    // long way round.
    return nullptr;
  }
  if (!animatedPropertyKeys().contains(key)) return nullptr;
  auto animation = iv_animationWithKeyPath<qc::BasicAnimation>(std::string(key), *this);
  // Only the start is given, so the animation runs towards the model value, which is the new value
  // once it has been set.
  animation->setFromValue(presentationLayer()->valueForKey(key));
  animation->setDuration(duration);
  animation->setTimingFunction(std::move(timing));
  return animation;
}

void IVCameraLayer::setValueForKey(std::string_view key, const qc::LayerValue& value) {
  if (key != kHeadingKey) {
    Layer::setValueForKey(key, value);
    return;
  }
  const double heading = IVNormalizeHeading(static_cast<float>(value.toNumber()));
  // Drops any leftover action. If the base layer does not ask for an action this time, as when
  // actions are disabled, nothing may run below.
  pendingSlerp_.reset();
  Layer::setValueForKey(key, qc::LayerValue::number(heading));
  // Moving empties the member first, so an action runs once for the change that created it.
  if (std::shared_ptr<IVSlerpAction> slerp = std::move(pendingSlerp_)) {
    slerp->runActionForKey(key, *this, pendingSlerpFrom_);
  }
}

void IVCameraLayer::display() {
  if (!platform::foundation::Thread::isMainThread()) {
    // The shared pointer keeps the layer alive until the block runs. The shutdown flag is tested
    // then, on the main thread, so a display posted before shutdown still stays silent after it.
    auto self = std::static_pointer_cast<IVCameraLayer>(shared_from_this());
    platform::dispatch::Queue::main()->async([self] { self->display(); });
    return;
  }
  if (shutdown_) return;
  // Written first, so the delegate reads the new values.
  copyToProto(camera_);
  if (auto delegate = delegate_.lock()) delegate->cameraDidUpdate(camera_);
}

void IVCameraLayer::copyFromProto(const maps_shared::geom::Camera* camera) {
  if (camera == nullptr) return;
  qc::Transaction::begin();
  // Values from a message take effect at once; the surrounding transaction limits the disabled
  // actions to this block.
  qc::Transaction::setDisableActions(true);
  if (camera->has_field_of_view_y()) setFovY(camera->field_of_view_y());
  if (camera->has_rotation()) {
    setHeading(camera->rotation().heading());
    setTilt(camera->rotation().tilt());
    setRoll(camera->rotation().roll());
  }
  if (camera->has_location()) {
    setLongitude(camera->location().longitude());
    setLatitude(camera->location().latitude());
    setAltitude(camera->location().altitude());
  }
  if (camera->has_screen_size()) {
    setScreenWidth(camera->screen_size().width());
    setScreenHeight(camera->screen_size().height());
  }
  qc::Transaction::commit();
  // Requested even when no value changed or the message was empty.
  setNeedsDisplay();
}

void IVCameraLayer::copyToProto(maps_shared::geom::Camera* camera) {
  if (camera == nullptr) return;
  // Taken once for all keys, so the message describes a single moment of the animation.
  const std::shared_ptr<qc::Layer> shown = iv_currentlyDisplayedLayer(*this);
  auto value = [&](std::string_view key) { return shown->valueForKey(key).toNumber(); };
  maps_shared::geom::Rotation* rotation = camera->mutable_rotation();
  // Not normalised: halfway from 350 to 10 the message holds 360.
  rotation->set_heading(static_cast<float>(value("heading")));
  rotation->set_tilt(static_cast<float>(value("tilt")));
  rotation->set_roll(static_cast<float>(value("roll")));
  maps_shared::geom::Location* location = camera->mutable_location();
  location->set_altitude(value("altitude"));
  location->set_longitude(value("longitude"));
  location->set_latitude(value("latitude"));
  camera->set_field_of_view_y(static_cast<float>(value("fovY")));
  // Whole pixels, truncated; values beyond int32 are clamped rather than left undefined.
  auto pixels = [](double v) {
    // The negated comparisons matter for NaN, which fails every comparison and so returns the
    // minimum here instead of reaching the undefined cast.
    if (!(v > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (!(v < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
  };
  maps_shared::geom::Size* size = camera->mutable_screen_size();
  size->set_width(pixels(value("screenWidth")));
  size->set_height(pixels(value("screenHeight")));
}

void IVCameraLayer::shutdown() {
  // Presentation copies never display here, so the flag on the model layer is enough.
  shutdown_ = true;
}

// Nothing reads the animated key. Its presence alone makes needsDisplayForKey answer true, which
// brings the display.
void IVCameraLayer::forcePresentationLayerUpdate() {
  auto animation = qc::PropertyAnimation::animationWithKeyPath(kForceUpdateKey);
  animation->setDuration(kForceUpdateDuration);
  addAnimation(animation, kForceUpdateKey);
}

void IVCameraLayer::initWithLayer(const qc::Layer& model) {
  Layer::initWithLayer(model);
  // A source of another class leaves the message null, and copyToProto then writes nothing.
  if (const auto* source = dynamic_cast<const IVCameraLayer*>(&model)) {
    camera_ = source->camera_;
    delegate_ = source->delegate_;
  }
}

// A subclass has to override this, or its copies would be plain camera layers without its own
// keys.
std::shared_ptr<qc::Layer> IVCameraLayer::makeLayerOfSameClass() const {
  return std::make_shared<IVCameraLayer>();
}
