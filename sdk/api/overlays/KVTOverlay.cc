#include "sdk/api/overlays/KVTOverlay.h"

#include "model/geometry/rectangle2d.h"
#include "platform/additions/thread_blocks_additions.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/uuid.h"
#include "sdk/api/overlays/KVTMapViewOverlay.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTPath.h"
#include "sdk/errors/main_thread.h"
#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/logging/mx_log_event.h"
#include "sdk/startup/KVTServices.h"

constinit const platform::foundation::ObjectClass KVTOverlay::kClass{
    "KVTOverlay", &platform::foundation::Object::kClass};

KVTOverlay::KVTOverlay() : object_instance_id_(platform::foundation::UUID::random().uuidString()) {}

KVTOverlay::~KVTOverlay() = default;

std::shared_ptr<KVTOverlay> KVTOverlay::self() const {
  return std::const_pointer_cast<KVTOverlay>(
      std::static_pointer_cast<const KVTOverlay>(shared_from_this()));
}

void KVTOverlay::setTitle(std::optional<std::string> title) {
  KVTRequireMainThread();
  title_ = std::move(title);
  updateOnMap();
}

void KVTOverlay::setTappable(bool tappable) {
  KVTRequireMainThread();
  tappable_ = tappable;
  updateOnMap();
}

void KVTOverlay::setZIndex(int32_t zIndex) {
  KVTRequireMainThread();
  z_index_ = zIndex;
  updateOnMap();
}

void KVTOverlay::setMap(const std::shared_ptr<KVTMapViewOverlay>& map) {
  KVTRequireMainThread();
  std::shared_ptr<KVTMapViewOverlay> previous = map_.lock();
  if (previous == map) return;
  std::shared_ptr<KVTOverlay> me = self();
  if (previous != nullptr) {
    // Forgotten first, so the old map reads a map other than itself and removes the overlay.
    map_.reset();
    previous->updateOverlay(me);
  }
  overlay_id_ = 0;
  map_ = map;
  if (map != nullptr) map->updateOverlay(me);
}

void KVTOverlay::updateOnMap() {
  if (std::shared_ptr<KVTMapViewOverlay> map = map_.lock()) map->updateOverlay(self());
}

void KVTOverlay::reportEvent(int32_t eventType) const {
  if (std::shared_ptr<KVTMapViewOverlay> map = map_.lock()) {
    map->reportMapInstanceEvent(eventType, object_instance_id_);
    return;
  }
  std::shared_ptr<KVTServices> services = KVTServices::sharedServicesIfActive();
  if (services == nullptr) return;
  auto logger = std::dynamic_pointer_cast<KVTMapsSDKLogger>(services->logger());
  if (logger == nullptr) return;
  std::shared_ptr<KVTMXLogEvent> event = KVTMXLogEvent::initWithEventType(eventType);
  event->setObjectInstanceID(object_instance_id_);
  logger->addEvent(*event);
}

void KVTOverlay::performOnMainThread(std::function<void(KVTOverlay&)> block) {
  if (platform::foundation::Thread::isMainThread()) {
    block(*this);
    return;
  }
  std::weak_ptr<KVTOverlay> weak = self();
  KVTx_hbx_performBlock(*platform::foundation::Thread::mainThread(),
                        [weak, block = std::move(block)] {
                          if (std::shared_ptr<KVTOverlay> overlay = weak.lock()) block(*overlay);
                        });
}

void KVTOverlay::copyOverlayPropertiesTo(KVTOverlay& copy) const {
  copy.setTitle(title_);
  copy.setTappable(tappable_);
  copy.setZIndex(z_index_);
  copy.setUserData(user_data_);
  copy.setAccessibilityHint(a11y_hint_);
  copy.setAccessibilityLabel(a11y_label_);
  copy.setAccessibilityLanguage(a11y_language_);
  copy.setAccessibilityValue(a11y_value_);
}

std::string KVTOverlay::description() const {
  return Object::description() + " " + title_.value_or("(null)");
}

void KVTOverlay::setIsAccessibilityElement(bool /*isElement*/) {
  KVTRequireMainThread();
  throw KVTException(kInvalidArgumentException,
                     std::string("-[") + std::string(className()) +
                         " setIsAccessibilityElement:]: unrecognized selector sent to instance");
}

std::optional<std::string> KVTOverlay::accessibilityIdentifier() const {
  return std::string(className()) + "_" + platform::foundation::PointerString(this);
}

std::optional<std::string> KVTOverlay::accessibilityLabel() const {
  return a11y_label_.has_value() ? a11y_label_ : title_;
}

void KVTOverlay::accessibilityElementDidBecomeFocused() {
  if (auto container = accessibilityContainer()) {
    container->accessibilityElementDidBecomeFocused(self());
  }
}

void KVTOverlay::accessibilityElementDidLoseFocus() {
  if (auto container = accessibilityContainer()) {
    container->accessibilityElementDidLoseFocus(self());
  }
}

platform::coregraphics::Rect KVTOverlay::accessibilityFrameOfPathBounds(const KVTPath* path) const {
  std::shared_ptr<KVTAccessibilityContainer> container = accessibilityContainer();
  if (container == nullptr) return {};
  kvtcore::model::Rectangle2D rect(0, 0, 0, 0);
  if (path != nullptr) rect = path->bounds()->rectangle().unwrapped();
  return container->accessibilityFrameForRect(rect.min_point(), rect.max_point());
}
