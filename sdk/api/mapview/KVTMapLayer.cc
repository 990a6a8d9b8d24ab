/*
 * Routes camera keys set on a public layer to a wrapped layer, and keeps an animation on the two
 * sides in step. A set passes through wrappedSetValue, which first ends running motion when the
 * set is unanimated, then converts the value and gives it to the wrapped layer or its delegate
 * view. addAnimation puts a rewritten copy on the wrapped layer and the original on this one; when
 * the copy stops early, animationDidStop uses their shared identifier to take the original off.
 * While `wrapped_` is null, forwarded sets are dropped and reads give an empty value.
 */
#include "sdk/api/mapview/KVTMapLayer.h"

#include "mapview/KVTCoreAnimationExtensions.h"
#include "mapview/KVTEntityRendererView.h"
#include "mapview/KVTGestureHandlerView.h"
#include "mapview/KVTVectorMapLayer.h"
#include "platform/foundation/notification_center.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/device.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"
#include "sdk/api/values/KVTUsageEvents.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/logging/map_instance_event_logger.h"

#include <atomic>
#include <vector>

namespace kvt_map_layer {

using platform::quartzcore::Animation;
using platform::quartzcore::AnimationGroup;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::KeyframeAnimation;
using platform::quartzcore::LayerValue;
using platform::quartzcore::PropertyAnimation;

// Rendering the map layer into a bitmap: the host takes a picture of the map.
constexpr int32_t kRenderInContextEvent = 2000;

// Identifies each forwarding across all forwarding layers of the process, so a layer never
// mistakes another forwarding's animation for its own.
int64_t NextAnimationId() {
  static std::atomic<int64_t> counter{0};
  // fetch_add gives the old count, so the first identifier is 1 and 0 stays free to mean none.
  // Relaxed order is enough, as the number only has to be unique.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// An animation of a forwarded key given under a key is now the receiver's twin of the copy on
// the wrapped layer; the identifier is how the twins find each other later.
int64_t AnimationId(const Animation& animation) {
  const platform::foundation::Value value = animation.valueForKey(kKVTAnimationIdKey);
  const int64_t* id = value.getIf<int64_t>();
  // A missing value, or one that is not an int64_t, reads as 0, which animationDidStop never takes
  // as a match.
  return id == nullptr ? 0 : *id;
}

}  // namespace kvt_map_layer

namespace kml = kvt_map_layer;

const KVTLayerKeySet& kKVTLayerCameraGestureKeys() {
  // Allocated and never deleted, so no destructor at process exit can pull the set from under code
  // still using the reference.
  static const KVTLayerKeySet* const keys = new KVTLayerKeySet{
      kKVTLayerCameraLatitudeKey, kKVTLayerCameraLongitudeKey, kKVTLayerCameraBearingKey,
      kKVTLayerCameraZoomLevelKey, kKVTLayerCameraViewingAngleKey};
  return *keys;
}

// ----- KVTCALayer

std::shared_ptr<KVTCALayer> KVTCALayer::init() {
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                         "-[KVTCALayer init]: unrecognized selector sent to instance");
  return nullptr;
}

KVTCALayer::KVTCALayer(KVTLayerKeySet propertiesToForward, bool assignToDelegate)
    : propertiesToForward_(std::move(propertiesToForward)), assignToDelegate_(assignToDelegate) {}

KVTCALayer::~KVTCALayer() = default;

// An override needs a matching unwrapValue: sets and animation values pass through this one, reads
// come back through the other.
KVTCALayer::LayerValue KVTCALayer::wrapValue(const LayerValue& value, std::string_view key) const {
  (void)key;
  return value;
}

KVTCALayer::LayerValue KVTCALayer::unwrapValue(const LayerValue& value,
                                               std::string_view key) const {
  (void)key;
  return value;
}

std::string KVTCALayer::wrappedKeyPathForKeyPath(std::string_view keyPath) const {
  return std::string(keyPath);
}

void KVTCALayer::setValueForKey(std::string_view key, const LayerValue& value) {
  if (propertiesToForward_.contains(key)) {
    wrappedSetValue(value, key);
  } else {
    Layer::setValueForKey(key, value);
  }
}

KVTCALayer::LayerValue KVTCALayer::valueForKey(std::string_view key) const {
  return propertiesToForward_.contains(key) ? wrappedValueForKey(key) : Layer::valueForKey(key);
}

void KVTCALayer::wrappedSetValue(const LayerValue& value, std::string_view key) {
  platform::quartzcore::LayerDelegate* delegate =
      wrapped_ == nullptr ? nullptr : wrapped_->delegate();
  using platform::quartzcore::Transaction;
  // With actions on and a duration of 0.25 this block is skipped and running motion is left alone;
  // a duration of 0, or actions off, enters it.
  if (Transaction::disableActions() || Transaction::animationDuration() <= 0) {
    // An immediate set wins over whatever moves the camera now: a running animation of the key
    // and any gesture under way.
    if (auto* view = dynamic_cast<KVTGestureHandlerView*>(delegate)) view->resetGestureState();
    // Only this key's animation goes, so an unanimated latitude leaves a zoom animation running,
    // while the gesture reset above is not tied to a key.
    if (wrapped_ != nullptr) wrapped_->removeAnimationForKey(key);
    kvt_hintDidChangeValueForDisplayKey(*this);
  }
  const LayerValue wrappedValue = wrapValue(value, key);
  // In delegate mode a missing delegate means the value is dropped; it is not written to the
  // wrapped layer instead.
  if (assignToDelegate_) {
    if (delegate != nullptr) setDelegateValueForKey(*delegate, key, wrappedValue);
  } else if (wrapped_ != nullptr) {
    wrapped_->setValueForKey(key, wrappedValue);
  }
}

KVTCALayer::LayerValue KVTCALayer::wrappedValueForKey(std::string_view key) const {
  if (wrapped_ == nullptr) return {};
  return unwrapValue(wrapped_->valueForKey(key), key);
}

void KVTCALayer::setDelegateValueForKey(platform::quartzcore::LayerDelegate& delegate,
                                        std::string_view key, const LayerValue& value) {
  (void)delegate, (void)key, (void)value;
}

void KVTCALayer::removeAnimationForKey(std::string_view key) {
  // The key may be the stopped animation's own string: keep a copy past the first removal.
  const std::string name(key);
  // Both sides go, or the camera would keep moving after the host had removed its animation.
  if (wrapped_ != nullptr) wrapped_->removeAnimationForKey(name);
  Layer::removeAnimationForKey(name);
}

void KVTCALayer::removeAllAnimations() {
  if (wrapped_ != nullptr) wrapped_->removeAllAnimations();
  Layer::removeAllAnimations();
}

std::shared_ptr<KVTCALayer::Animation>
KVTCALayer::forwardedPropertyAnimation(const Animation& animation) const {
  const auto* property = dynamic_cast<const kml::PropertyAnimation*>(&animation);
  // Null tells the caller there is nothing to forward: the animation has no key path, or animates
  // a key such as opacity that stays on this layer.
  if (property == nullptr || !propertiesToForward_.contains(property->keyPath())) return nullptr;
  std::shared_ptr<Animation> copy = animation.copy();
  const std::string key = property->keyPath();
  switch (copy->kind()) {
  case Animation::Kind::kBasic: {
    auto& basic = static_cast<kml::BasicAnimation&>(*copy);
    basic.setKeyPath(wrappedKeyPathForKeyPath(key));
    auto wrap = [&](const std::optional<LayerValue>& v) -> std::optional<LayerValue> {
      // An absent end stays absent: Core Animation gives a missing from, by or to value a meaning
      // of its own, such as starting from the current value.
      if (!v.has_value()) return std::nullopt;
      return wrapValue(*v, key);
    };
    basic.setFromValue(wrap(basic.fromValue()));
    basic.setByValue(wrap(basic.byValue()));
    basic.setToValue(wrap(basic.toValue()));
    // Runs after the conversion, so it sees values in the wrapped side's terms. `wrapped_` is not
    // tested here; addAnimation does that before any copy is made.
    KVTPrefillCABasicAnimation(*wrapped_, basic);
    break;
  }
  case Animation::Kind::kKeyframe: {
    auto& keyframe = static_cast<kml::KeyframeAnimation&>(*copy);
    std::vector<LayerValue> values;
    values.reserve(keyframe.values().size());
    // One value out for each one in, in the same order, so key times set on the animation still
    // line up.
    for (const LayerValue& v : keyframe.values()) values.push_back(wrapValue(v, key));
    keyframe.setValues(std::move(values));
    break;
  }
  default:
    break;
  }
  return copy;
}

std::shared_ptr<KVTCALayer::Animation>
KVTCALayer::forwardedAnimation(const Animation& animation) const {
  if (animation.kind() != Animation::Kind::kGroup) return forwardedPropertyAnimation(animation);
  const auto& group = static_cast<const kml::AnimationGroup&>(animation);
  std::vector<std::shared_ptr<Animation>> members;
  for (const std::shared_ptr<Animation>& member : group.animations()) {
    if (member == nullptr) continue;
    // Members that animate no forwarded key are left out: a group of cameraZoomLevel and opacity
    // gives a copy holding the zoom alone. A group of opacity alone gives null below.
    if (std::shared_ptr<Animation> forwarded = forwardedPropertyAnimation(*member)) {
      members.push_back(std::move(forwarded));
    }
  }
  if (members.empty()) return nullptr;
  std::shared_ptr<Animation> copy = group.copy();
  static_cast<kml::AnimationGroup&>(*copy).setAnimations(std::move(members));
  return copy;
}

std::shared_ptr<platform::quartzcore::AnimationDelegate>
KVTCALayer::wrappedAnimationDelegate() const {
  if (wrapped_ == nullptr) return nullptr;
  auto* view = dynamic_cast<platform::uikit::View*>(wrapped_->delegate());
  if (view == nullptr) return nullptr;
  // Locking the view's weak pointer gives a delegate with shared ownership. The result is null if
  // the view has no shared owner or is not an animation delegate.
  return std::dynamic_pointer_cast<platform::quartzcore::AnimationDelegate>(
      view->weak_from_this().lock());
}

void KVTCALayer::addAnimation(const std::shared_ptr<Animation>& animation, std::string_view key) {
  // A presentation copy is a snapshot whose `wrapped_` is itself a presentation layer, so nothing
  // is forwarded from it.
  if (animation != nullptr && wrapped_ != nullptr && !isPresentationCopy()) {
    if (std::shared_ptr<Animation> forwarded = forwardedAnimation(*animation)) {
      kvt_setPerformanceModes(*forwarded, kvt_performanceModes());
      // With a key the animation can be found again by animationForKey, so this layer becomes the
      // copy's delegate and stamps both twins. Without one no later lookup is possible, and the
      // copy reports straight to the wrapped layer's view.
      if (!key.empty()) {
        forwarded->setDelegate(std::shared_ptr<platform::quartzcore::AnimationDelegate>(
            shared_from_this(), static_cast<platform::quartzcore::AnimationDelegate*>(this)));
        const int64_t id = kml::NextAnimationId();
        // Stamped before Layer::addAnimation below, so that the animation this layer holds carries
        // the identifier even if adding takes a copy.
        animation->setValueForKey(kKVTAnimationIdKey, id);
        forwarded->setValueForKey(kKVTAnimationIdKey, id);
        // The stop callback receives the animation but not its key, so the copy has to carry it.
        forwarded->setValueForKey(kKVTAnimationKeyKey, std::string(key));
      } else {
        forwarded->setDelegate(wrappedAnimationDelegate());
      }
      wrapped_->addAnimation(forwarded, key);
    }
  }
  // The host's layer shows the animation as well.
  Layer::addAnimation(animation, key);
}

void KVTCALayer::display() {
  Layer::display();
  if (wrapped_ != nullptr) wrapped_->display();
}

bool KVTCALayer::needsDisplayForKey(std::string_view key) const {
  return kvt_needsDisplayForKey(key, Layer::needsDisplayForKey(key));
}

void KVTCALayer::initWithLayer(const platform::quartzcore::Layer& model) {
  Layer::initWithLayer(model);
  const auto& forwarding = static_cast<const KVTCALayer&>(model);
  // Values read from a presentation copy are the animated ones of the wrapped layer.
  wrapped_ = forwarding.wrapped_ == nullptr ? nullptr : forwarding.wrapped_->presentationLayer();
}

std::shared_ptr<void> KVTCALayer::screenshotObject() const {
  if (wrapped_ == nullptr) return nullptr;
  auto* view = dynamic_cast<platform::uikit::View*>(wrapped_->delegate());
  if (view == nullptr) return nullptr;
  std::shared_ptr<platform::uikit::Window> window = view->window();
  if (window == nullptr) return nullptr;
  // The address is read before the next line moves `window` away. The returned pointer names the
  // screen but owns the window, which stays alive while a notification carries it.
  platform::uikit::Screen* screen = &window->screen();
  return std::shared_ptr<void>(std::move(window), screen);
}

void KVTCALayer::renderInContext(platform::coregraphics::BitmapContext& context) {
  // Looked up once, so both notifications carry the same object even if drawing changes the view's
  // window.
  const std::shared_ptr<void> screen = screenshotObject();
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  center->postNotification(kKVTWillTakeScreenshotNotification, screen);
  Layer::renderInContext(context);
  center->postNotification(kKVTDidTakeScreenshotNotification, screen);
}

void KVTCALayer::animationDidStart(const Animation& animation) {
  if (auto* delegate = dynamic_cast<platform::quartzcore::AnimationDelegate*>(
          wrapped_ == nullptr ? nullptr : wrapped_->delegate())) {
    delegate->animationDidStart(animation);
  }
}

void KVTCALayer::animationDidStop(const Animation& animation, bool finished) {
  // Keeps the receiver alive while it drops its twin, which may hold the last reference.
  const std::shared_ptr<Layer> keep = shared_from_this();
  if (auto* delegate = dynamic_cast<platform::quartzcore::AnimationDelegate*>(
          wrapped_ == nullptr ? nullptr : wrapped_->delegate())) {
    delegate->animationDidStop(animation, finished);
  }
  // A copy that ran to its end needs no clean-up here, as the twin has the same timing and ends by
  // itself.
  if (finished) return;
  const platform::foundation::Value keyValue = animation.valueForKey(kKVTAnimationKeyKey);
  const std::string* key = keyValue.getIf<std::string>();
  if (key == nullptr) return;
  const std::shared_ptr<Animation> own = animationForKey(*key);
  const int64_t id = kml::AnimationId(animation);
  // The key may by now hold a newer animation: if copy 7 stops after 8 was added under the same
  // key, the identifiers differ and 8 stays. The test for 0 keeps two unstamped animations from
  // matching each other.
  if (own != nullptr && id != 0 && kml::AnimationId(*own) == id) removeAnimationForKey(*key);
}

// ----- KVTMapLayer

std::shared_ptr<KVTMapLayer> KVTMapLayer::create() {
  return std::make_shared<KVTMapLayer>(Private{});
}

// True selects delegate mode: sets go through the view's setters, yet reads still come from the
// wrapped layer's keys.
KVTMapLayer::KVTMapLayer(Private) : KVTCALayer(kKVTLayerCameraGestureKeys(), true) {}

KVTMapLayer::~KVTMapLayer() = default;

std::shared_ptr<platform::quartzcore::Layer> KVTMapLayer::makeLayerOfSameClass() const {
  return create();
}

void KVTMapLayer::setDelegateValueForKey(platform::quartzcore::LayerDelegate& delegate,
                                         std::string_view key, const LayerValue& value) {
  // Another kind of delegate gets nothing. A key added to kKVTLayerCameraGestureKeys needs a
  // branch below too, or its sets are lost without a sign while reads still go to the wrapped
  // layer.
  auto* view = dynamic_cast<KVTGestureHandlerView*>(&delegate);
  if (view == nullptr) return;
  const double v = value.toNumber();
  if (key == kKVTLayerCameraLatitudeKey) {
    view->setCameraLatitude(v);
  } else if (key == kKVTLayerCameraLongitudeKey) {
    view->setCameraLongitude(v);
  } else if (key == kKVTLayerCameraBearingKey) {
    view->setCameraBearing(v);
  } else if (key == kKVTLayerCameraZoomLevelKey) {
    view->setCameraZoomLevel(static_cast<float>(v));
  } else if (key == kKVTLayerCameraViewingAngleKey) {
    view->setCameraViewingAngle(v);
  }
}

double KVTMapLayer::cameraLatitude() const {
  return wrappedValueForKey(kKVTLayerCameraLatitudeKey).toNumber();
}
// Takes the same path as a set by key, so an unanimated call also ends a gesture under way.
void KVTMapLayer::setCameraLatitude(double latitude) {
  wrappedSetValue(LayerValue::number(latitude), kKVTLayerCameraLatitudeKey);
}
double KVTMapLayer::cameraLongitude() const {
  return wrappedValueForKey(kKVTLayerCameraLongitudeKey).toNumber();
}
void KVTMapLayer::setCameraLongitude(double longitude) {
  wrappedSetValue(LayerValue::number(longitude), kKVTLayerCameraLongitudeKey);
}
double KVTMapLayer::cameraBearing() const {
  return wrappedValueForKey(kKVTLayerCameraBearingKey).toNumber();
}
void KVTMapLayer::setCameraBearing(double bearing) {
  wrappedSetValue(LayerValue::number(bearing), kKVTLayerCameraBearingKey);
}
float KVTMapLayer::cameraZoomLevel() const {
  return static_cast<float>(wrappedValueForKey(kKVTLayerCameraZoomLevelKey).toNumber());
}
// A zoom of 14.1 goes on as about 14.1000004, the nearest float, so compare zooms as floats.
void KVTMapLayer::setCameraZoomLevel(float zoomLevel) {
  // The zoom travels as a single-precision value, as the camera layer keeps it.
  wrappedSetValue(LayerValue::number(static_cast<double>(zoomLevel)), kKVTLayerCameraZoomLevelKey);
}
double KVTMapLayer::cameraViewingAngle() const {
  return wrappedValueForKey(kKVTLayerCameraViewingAngleKey).toNumber();
}
void KVTMapLayer::setCameraViewingAngle(double viewingAngle) {
  wrappedSetValue(LayerValue::number(viewingAngle), kKVTLayerCameraViewingAngleKey);
}

void KVTMapLayer::renderInContext(platform::coregraphics::BitmapContext& context) {
  // This is the delegate of the layer itself, not of `wrapped_`; for a KVTMapView the event then
  // carries the map's instance ID.
  if (auto* logger = dynamic_cast<KVTMapInstanceEventLogger*>(delegate())) {
    logger->reportMapInstanceEvent(kml::kRenderInContextEvent);
  } else {
    KVTReportUsageEventToActiveServices(kml::kRenderInContextEvent);
  }
  KVTCALayer::renderInContext(context);
}
