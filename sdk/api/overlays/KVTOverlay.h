#pragma once

// KVTOverlay: the common base of everything a host draws on a map through the public
// interface: markers, ground overlays, polylines, polygons and circles. An overlay is a plain
// object the host owns; it keeps its properties, knows the map it is on and announces every
// change to that map (updateOverlay), which does all the drawing. The base holds what all
// kinds share (map, z-index, tappability, title, user data, accessibility), the change
// notification, usage-event reporting and the identity the map keeps for it.
//
// Life cycle: detached after creation (no map, overlay ID 0); setting a map attaches it, the
// map assigns the overlay ID while it draws it; setting no map, or the map going away, detaches
// it. Copies start detached with an object instance ID of their own.
//
// Only subclasses are made: the base class has no maker of its own.
//
// Memory: a host may hold a hundred thousand markers, so what few overlays set (user data, a
// manager, accessibility strings) lives in one record made on its first set.
//
// Threads: main thread only.

#include "Vector/base/KVTEntityUIHandler.h"
#include "platform/coregraphics/geometry.h"
#include "platform/foundation/object.h"
#include "platform/foundation/uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class KVTMapViewOverlay;
class KVTPath;
namespace platform::quartzcore {
class Layer;
}  // namespace platform::quartzcore

// Receives taps on the overlays it manages instead of the map's delegate.
class KVTOverlayManager {
 public:
  virtual ~KVTOverlayManager() = default;
  virtual void overlayTapped(const std::shared_ptr<class KVTOverlay>& overlay) = 0;
};

// Overlay kinds as `type` answers them.
inline constexpr uint32_t kKVTOverlayTypeMarker = 1;
inline constexpr uint32_t kKVTOverlayTypeAdvancedMarker = 2;
inline constexpr uint32_t kKVTOverlayTypeGroundOverlay = 3;
inline constexpr uint32_t kKVTOverlayTypePolyline = 4;
inline constexpr uint32_t kKVTOverlayTypePolygon = 5;

// An accessible item of the map it is on: the map registers it while it draws it and is its
// accessibility container then.
class KVTOverlay : public platform::foundation::Object, public KVTEntityAccessibleUIItem {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  ~KVTOverlay() override;

  virtual uint32_t type() const { return 0; }

  const std::optional<std::string>& title() const { return title_; }
  virtual void setTitle(std::optional<std::string> title);
  virtual std::shared_ptr<KVTMapViewOverlay> map() const { return map_.lock(); }
  // Detaches from the current map (which is told after the overlay forgot it), then attaches
  // to `map` (told after the overlay names it). Setting the current map again does nothing.
  virtual void setMap(const std::shared_ptr<KVTMapViewOverlay>& map);
  bool isTappable() const { return tappable_; }
  virtual void setTappable(bool tappable);
  int32_t zIndex() const { return z_index_; }
  virtual void setZIndex(int32_t zIndex);
  // Free for the host; never read by the kit.
  const std::shared_ptr<void>& userData() const { return rare().user_data; }
  void setUserData(std::shared_ptr<void> userData);
  // The drawing providers' identifier of the overlay; 0 while not drawn.
  uint64_t overlayID() const { return overlay_id_; }
  void setOverlayID(uint64_t overlayID) { overlay_id_ = overlayID; }
  std::shared_ptr<KVTOverlayManager> manager() const { return rare().manager.lock(); }
  void setManager(const std::shared_ptr<KVTOverlayManager>& manager);
  // Set by the map while an optional advanced marker waits for label placement.
  bool pending() const { return pending_; }
  void setPending(bool pending) { pending_ = pending; }
  // Kept by the map the overlay is on, in room the overlay has to spare: whether the map listed
  // it among its tap targets, and whether it counts the marker under its placeholder number.
  // Both are cleared whenever the overlay changes maps, so a map that went away without
  // detaching it leaves nothing behind for the next.
  bool tapListed() const { return tap_listed_; }
  void setTapListed(bool listed) { tap_listed_ = listed; }
  bool placeholderListed() const { return placeholder_listed_; }
  void setPlaceholderListed(bool listed) { placeholder_listed_ = listed; }
  // Fresh for every overlay; names it in usage events. Kept as the identifier's 16 bytes and
  // written out when asked.
  std::string objectInstanceID() const { return object_instance_id_.uuidString(); }

  // Tells the map about a change that affects drawing; nothing without a map.
  virtual void updateOnMap();
  // The layer whose values describe the overlay right now; none for kinds without a layer.
  virtual std::shared_ptr<platform::quartzcore::Layer> effectiveLayer() const { return nullptr; }
  // Through the map when there is one, else straight to the active services' logger (nothing
  // when no services are active).
  void reportEvent(int32_t eventType) const;

  // A detached overlay of the same kind with the same properties.
  virtual std::shared_ptr<KVTOverlay> copy() const = 0;
  // "<class: address> title".
  std::string description() const override;

  // Accessibility. Overlays are always accessibility elements; the host cannot turn that off.
  bool isAccessibilityElement() const { return true; }
  [[noreturn]] void setIsAccessibilityElement(bool isElement);
  // "<class name>_<address>".
  std::optional<std::string> accessibilityIdentifier() const override;
  // The label the host set, else the title.
  std::optional<std::string> accessibilityLabel() const override;
  // The stored strings, as the host set them.
  const std::optional<std::string>& storedAccessibilityLabel() const { return rare().a11y_label; }
  virtual void setAccessibilityLabel(std::optional<std::string> label);
  virtual const std::optional<std::string>& accessibilityHint() const { return rare().a11y_hint; }
  virtual void setAccessibilityHint(std::optional<std::string> hint);
  virtual const std::optional<std::string>& accessibilityLanguage() const {
    return rare().a11y_language;
  }
  virtual void setAccessibilityLanguage(std::optional<std::string> language);
  std::optional<std::string> accessibilityValue() const override { return rare().a11y_value; }
  virtual void setAccessibilityValue(std::optional<std::string> value);
  // Passed on to the container as this overlay.
  void accessibilityElementDidBecomeFocused() override;
  void accessibilityElementDidLoseFocus() override;
  // The map's container, which nearly every registered overlay has, is read through the map
  // and costs a flag; another container goes in the record.
  std::shared_ptr<KVTAccessibilityContainer> accessibilityContainer() const override;
  void setAccessibilityContainer(std::weak_ptr<KVTAccessibilityContainer> container) override;
  // In room the flags leave; a place beyond what that room counts is not kept.
  uint32_t registrationIndex() const override;
  void setRegistrationIndex(uint32_t index) override;
  // From the subclasses; zero and none here.
  platform::coregraphics::Rect accessibilityFrame() const override { return {}; }
  uint64_t accessibilityTraits() const override { return 0; }

 protected:
  KVTOverlay();
  std::shared_ptr<KVTOverlay> self() const;
  // Runs `block` with this overlay at once on the main thread; from another thread it is queued
  // there without waiting, and dropped when the overlay is gone by then. Layer redraws arrive
  // this way.
  void performOnMainThread(std::function<void(KVTOverlay&)> block);
  // Gives `copy` this overlay's title, tappability, z-index, user data and accessibility
  // strings through its setters.
  void copyOverlayPropertiesTo(KVTOverlay& copy) const;
  // The screen frame of the path's bounds (of a zero rectangle without a path) as the
  // accessibility container answers it; zero without a container.
  platform::coregraphics::Rect accessibilityFrameOfPathBounds(const KVTPath* path) const;

 private:
  static constexpr uint32_t kNoKeptRegistrationIndex = (1u << 24) - 1;
  struct Rare {
    std::shared_ptr<void> user_data;
    std::weak_ptr<KVTOverlayManager> manager;
    std::weak_ptr<KVTAccessibilityContainer> accessibility_container;
    std::optional<std::string> a11y_label, a11y_hint, a11y_language, a11y_value;
  };
  // The record, or empty defaults before the first set.
  const Rare& rare() const;
  Rare& mutableRare();

  bool tappable_ : 1 = false;
  bool pending_ : 1 = false;
  bool tap_listed_ : 1 = false;
  bool placeholder_listed_ : 1 = false;
  // The accessibility container is the map's (map()->overlayAccessibilityContainer()).
  bool map_is_accessibility_container_ : 1 = false;
  uint32_t registration_index_ : 24 = kNoKeptRegistrationIndex;
  int32_t z_index_ = 0;
  std::optional<std::string> title_;
  std::weak_ptr<KVTMapViewOverlay> map_;
  uint64_t overlay_id_ = 0;
  const platform::foundation::UUID object_instance_id_;
  std::unique_ptr<Rare> rare_;
};
