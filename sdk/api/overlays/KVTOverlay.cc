/*
 * Stores the properties shared by map overlays and passes changes on to the map they are on. A
 * drawing-related setter checks the thread, stores the value and then calls updateOnMap, so the
 * map reads the new state when it is told. The map is held weakly, which makes notifications and
 * lookups do nothing once it is gone. Seldom used values sit in a record that is created on the
 * first real set, and reads before that go to one shared empty record. Calls that hand the overlay
 * itself to others need it to be owned by a shared_ptr already.
 */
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

#include <algorithm>

// Constant-initialised, so other static initialisers can use it whatever order they run in.
constinit const platform::foundation::ObjectClass KVTOverlay::kClass{
    "KVTOverlay", &platform::foundation::Object::kClass};

KVTOverlay::KVTOverlay() : object_instance_id_(platform::foundation::UUID::random()) {}

KVTOverlay::~KVTOverlay() = default;

const KVTOverlay::Rare& KVTOverlay::rare() const {
  // One empty record serves all overlays without their own. It is deliberately never deleted, so
  // references to it stay valid even while statics are destroyed at exit.
  static const auto* const none = new Rare();
  return rare_ != nullptr ? *rare_ : *none;
}

KVTOverlay::Rare& KVTOverlay::mutableRare() {
  if (rare_ == nullptr) rare_ = std::make_unique<Rare>();
  return *rare_;
}

std::shared_ptr<KVTAccessibilityContainer> KVTOverlay::accessibilityContainer() const {
  // The container is looked up afresh through map_, so the answer is null as soon as the map is
  // gone.
  if (map_is_accessibility_container_) {
    auto map = map_.lock();
    return map != nullptr ? map->overlayAccessibilityContainer() : nullptr;
  }
  return rare().accessibility_container.lock();
}

void KVTOverlay::setAccessibilityContainer(std::weak_ptr<KVTAccessibilityContainer> container) {
  const auto given = container.lock();
  const auto map = map_.lock();
  map_is_accessibility_container_ =
      given != nullptr && map != nullptr && map->overlayAccessibilityContainer() == given;
  // A null or expired container, or the map's own, clears what the record held, so that an earlier
  // container cannot reappear once the flag is off. No record is created just to clear it.
  if (given == nullptr || map_is_accessibility_container_) {
    if (rare_ != nullptr) rare_->accessibility_container.reset();
  } else {
    mutableRare().accessibility_container = std::move(container);
  }
}

uint32_t KVTOverlay::registrationIndex() const {
  // The largest 24-bit value marks "none kept" and is translated to the interface's own marker for
  // callers.
  return registration_index_ == kNoKeptRegistrationIndex ? kNoRegistrationIndex
                                                         : registration_index_;
}

void KVTOverlay::setRegistrationIndex(uint32_t index) {
  // Clamping stops a large index from wrapping in the 24-bit field, where 16777216 would be stored
  // as 0 and name another item. Up to 16777214 an index is kept; from 16777215 on it reads back as
  // none.
  registration_index_ = std::min(index, kNoKeptRegistrationIndex);
}

void KVTOverlay::setUserData(std::shared_ptr<void> userData) {
  // Setting null on an overlay without a record changes nothing, so no record is allocated. With a
  // record the null is stored and clears the old value. The setters below follow the same pattern.
  if (rare_ != nullptr || userData != nullptr) mutableRare().user_data = std::move(userData);
}

void KVTOverlay::setManager(const std::shared_ptr<KVTOverlayManager>& manager) {
  if (rare_ != nullptr || manager != nullptr) mutableRare().manager = manager;
}

void KVTOverlay::setAccessibilityLabel(std::optional<std::string> label) {
  if (rare_ != nullptr || label.has_value()) mutableRare().a11y_label = std::move(label);
}

void KVTOverlay::setAccessibilityHint(std::optional<std::string> hint) {
  if (rare_ != nullptr || hint.has_value()) mutableRare().a11y_hint = std::move(hint);
}

void KVTOverlay::setAccessibilityLanguage(std::optional<std::string> language) {
  if (rare_ != nullptr || language.has_value()) mutableRare().a11y_language = std::move(language);
}

void KVTOverlay::setAccessibilityValue(std::optional<std::string> value) {
  if (rare_ != nullptr || value.has_value()) mutableRare().a11y_value = std::move(value);
}

std::shared_ptr<KVTOverlay> KVTOverlay::self() const {
  // shared_from_this throws std::bad_weak_ptr when no shared_ptr owns the overlay, so this cannot
  // be used from a constructor. The const cast lets const methods hand out the mutable overlay.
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
  // Holds the overlay for the whole switch, in case the old map lets go of the last other
  // reference while removing it.
  std::shared_ptr<KVTOverlay> me = self();
  if (previous != nullptr) {
    // Forgotten first, so the old map reads a map other than itself and removes the overlay.
    map_.reset();
    previous->updateOverlay(me);
  }
  // Reset only after the old map was told, so that it can still read the ID and both flags while
  // removing the overlay. The new map then starts from cleared values.
  overlay_id_ = 0;
  tap_listed_ = false;
  placeholder_listed_ = false;
  map_ = map;
  if (map != nullptr) map->updateOverlay(me);
}

void KVTOverlay::updateOnMap() {
  if (std::shared_ptr<KVTMapViewOverlay> map = map_.lock()) map->updateOverlay(self());
}

void KVTOverlay::reportEvent(int32_t eventType) const {
  // With a map the event goes through it and the services are not consulted.
  if (std::shared_ptr<KVTMapViewOverlay> map = map_.lock()) {
    map->reportMapInstanceEvent(eventType, objectInstanceID());
    return;
  }
  std::shared_ptr<KVTServices> services = KVTServices::sharedServicesIfActive();
  if (services == nullptr) return;
  // Another kind of logger gives null in the cast, and the event is dropped.
  auto logger = std::dynamic_pointer_cast<KVTMapsSDKLogger>(services->logger());
  if (logger == nullptr) return;
  std::shared_ptr<KVTMXLogEvent> event = KVTMXLogEvent::initWithEventType(eventType);
  event->setObjectInstanceID(objectInstanceID());
  logger->addEvent(*event);
}

void KVTOverlay::performOnMainThread(std::function<void(KVTOverlay&)> block) {
  if (platform::foundation::Thread::isMainThread()) {
    block(*this);
    return;
  }
  // The queued block holds the overlay weakly, so waiting work does not prolong its life; the lock
  // inside keeps it alive while the block runs.
  std::weak_ptr<KVTOverlay> weak = self();
  KVTx_hbx_performBlock(*platform::foundation::Thread::mainThread(),
                        [weak, block = std::move(block)] {
                          if (std::shared_ptr<KVTOverlay> overlay = weak.lock()) block(*overlay);
                        });
}

// The map, the manager and the overlay ID are not carried over. The setters are virtual, so a
// subclass's overrides run on the copy, and setTitle, setTappable and setZIndex bind this to the
// main thread.
void KVTOverlay::copyOverlayPropertiesTo(KVTOverlay& copy) const {
  copy.setTitle(title_);
  copy.setTappable(tappable_);
  copy.setZIndex(z_index_);
  const Rare& rare = this->rare();
  copy.setUserData(rare.user_data);
  copy.setAccessibilityHint(rare.a11y_hint);
  // Takes the stored label, not accessibilityLabel(), which may answer the title; otherwise the
  // title would become a fixed label on the copy.
  copy.setAccessibilityLabel(rare.a11y_label);
  copy.setAccessibilityLanguage(rare.a11y_language);
  copy.setAccessibilityValue(rare.a11y_value);
}

std::string KVTOverlay::description() const {
  return Object::description() + " " + title_.value_or("(null)");
}

void KVTOverlay::setIsAccessibilityElement(bool /*isElement*/) {
  KVTRequireMainThread();
  // Throws for true as well as false, once the thread check has passed.
  throw KVTException(kInvalidArgumentException,
                     std::string("-[") + std::string(className()) +
                         " setIsAccessibilityElement:]: unrecognized selector sent to instance");
}

std::optional<std::string> KVTOverlay::accessibilityIdentifier() const {
  return std::string(className()) + "_" + platform::foundation::PointerString(this);
}

std::optional<std::string> KVTOverlay::accessibilityLabel() const {
  const std::optional<std::string>& label = rare().a11y_label;
  // The title is read at each call, so without a label of its own the answer follows later title
  // changes.
  return label.has_value() ? label : title_;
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
  // Without a path both corners passed on are (0, 0), and the container is still asked for a
  // frame.
  kvtcore::model::Rectangle2D rect(0, 0, 0, 0);
  if (path != nullptr) rect = path->bounds()->rectangle().unwrapped();
  return container->accessibilityFrameForRect(rect.min_point(), rect.max_point());
}
