#pragma once

// How things drawn on the map (markers, point-of-interest labels, the my-location dot, client
// shapes, callouts) take part in taps and in accessibility. A tappable item tells the map its
// tap ordering, whether a tap region hits it and whether another item stands for the same
// thing; an accessible item gives the system a label and a frame. The map view is the
// handler both register with and the container accessible items ask for their frames.
// The tap-class status set says which tap classes take part in taps at the moment.
//
// Main thread only.

#include "model/geometry/point2d.h"
#include "model/geometry/wrapped_frustum2d.h"
#include "platform/coregraphics/geometry.h"

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvtcore::KVTx_base {
template <typename T>
class reffed_ptr;
}  // namespace kvtcore::KVTx_base
namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector
namespace platform::uikit {
class View;
}  // namespace platform::uikit

// The view whose camera answers the map's geometry questions (the gesture handler view): a copy
// of that camera, which the caller may move freely; null before the map has set it up.
class KVTViewCameraSource {
 public:
  virtual ~KVTViewCameraSource() = default;
  virtual kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> viewCameraCopy() const = 0;
};

// Passed as one 32-bit value, the class in the low half.
struct KVTEntityTapPriority {
  uint16_t tapClass = 0;
  uint16_t relativePriority = 0;

  static KVTEntityTapPriority fromValue(uint32_t value) {
    return {static_cast<uint16_t>(value & 0xffff), static_cast<uint16_t>(value >> 16)};
  }
  uint32_t value() const { return tapClass + (uint32_t{relativePriority} << 16); }
  friend bool operator==(const KVTEntityTapPriority&, const KVTEntityTapPriority&) = default;
};

// Compared field by field in declaration order: the tap class decides first, the rank last.
struct KVTEntityTapOrdering {
  KVTEntityTapPriority tapPriority;
  std::pair<int32_t, uint32_t> zOrder{0, 0};
  int16_t rank = 0;

  friend auto operator<=>(const KVTEntityTapOrdering& a, const KVTEntityTapOrdering& b) {
    if (auto c = a.tapPriority.tapClass <=> b.tapPriority.tapClass; c != 0) return c;
    if (auto c = a.tapPriority.relativePriority <=> b.tapPriority.relativePriority; c != 0) {
      return c;
    }
    if (auto c = a.zOrder <=> b.zOrder; c != 0) return c;
    return a.rank <=> b.rank;
  }
  friend bool operator==(const KVTEntityTapOrdering& a, const KVTEntityTapOrdering& b) {
    return (a <=> b) == 0;
  }
};

// An allow-list activates exactly its classes; a deny-list all the others. The empty
// deny-list activates every class.
struct KVTEntityTapClassStatusSet {
  bool is_allowlist_ = false;
  std::set<uint16_t> classes_;

  bool isActive(uint16_t tapClass) const { return classes_.contains(tapClass) == is_allowlist_; }
};

class KVTEntityTappableUIItem {
 public:
  virtual ~KVTEntityTappableUIItem() = default;
  // Must not change while the item is registered: the queue finds it by it.
  virtual KVTEntityTapOrdering tapOrdering() const = 0;
  virtual bool shouldMoveToEndOnTap() const = 0;
  // `region`: the tap's square on the ground; `rectanglePx`: the same square on screen in
  // pixels; `coords`: the tap point in points.
  virtual bool isHitByTap(const kvtcore::model::WrappedFrustum2D& region,
                          const platform::coregraphics::Rect& rectanglePx,
                          platform::coregraphics::Point coords,
                          const kvtcore::vector::Camera& camera) = 0;
  virtual void wasTapped() = 0;
  // Whether `other` stands for the same thing (true for the item itself).
  virtual bool matchesTappableUIItem(const KVTEntityTappableUIItem& other) const = 0;
  // Optional: items that do not say count as enabled.
  virtual bool implementsIsEnabled() const { return false; }
  virtual bool isEnabled() const { return true; }
};

// Enabled when the item does not answer isEnabled or answers true.
inline bool KVTTappableUIItemIsEnabled(const KVTEntityTappableUIItem& item) {
  return !item.implementsIsEnabled() || item.isEnabled();
}

class KVTAccessibilityContainer;

// What an item shows to accessibility; the frame is in window coordinates. The texts are absent
// (not empty) when the item has none, so that a fallback can tell "not set" from "set empty".
//
// Memory: a map may register a hundred thousand items (one a marker), so the item itself holds
// nothing. The container it is given is kept, weakly, in one table of the process beside the
// item unless a subclass keeps it itself (an overlay reads its map's); the table may be used
// from any thread, since items may go away on another.
class KVTEntityAccessibleUIItem {
 public:
  virtual ~KVTEntityAccessibleUIItem();
  virtual void accessibilityElementDidBecomeFocused() {}
  virtual void accessibilityElementDidLoseFocus() {}
  // Null once the container went away or was cleared.
  virtual std::shared_ptr<KVTAccessibilityContainer> accessibilityContainer() const;
  virtual void setAccessibilityContainer(std::weak_ptr<KVTAccessibilityContainer> container);
  virtual std::optional<std::string> accessibilityIdentifier() const { return std::nullopt; }
  virtual std::optional<std::string> accessibilityLabel() const { return std::nullopt; }
  virtual std::optional<std::string> accessibilityValue() const { return std::nullopt; }
  virtual platform::coregraphics::Rect accessibilityFrame() const = 0;
  virtual uint64_t accessibilityTraits() const { return 0; }

  // Where the handler it registered with last keeps it, so that taking it away needs no
  // search through every item; kNoRegistrationIndex when it keeps none. The handler sets it and
  // checks it before trusting it. Items that keep no room for it answer kNoRegistrationIndex
  // and are searched for.
  static constexpr uint32_t kNoRegistrationIndex = UINT32_MAX;
  virtual uint32_t registrationIndex() const { return kNoRegistrationIndex; }
  virtual void setRegistrationIndex(uint32_t index) { (void)index; }
};

// What the map gives its accessible items: focus tracking and frames of world geometry in
// window coordinates, from the map's view camera.
class KVTAccessibilityContainer {
 public:
  virtual ~KVTAccessibilityContainer() = default;
  virtual void accessibilityElementDidBecomeFocused(
      const std::shared_ptr<KVTEntityAccessibleUIItem>& element) = 0;
  virtual void
  accessibilityElementDidLoseFocus(const std::shared_ptr<KVTEntityAccessibleUIItem>& element) = 0;
  // The world rectangle's four corners, as accessibilityFrameForPoints.
  virtual platform::coregraphics::Rect
  accessibilityFrameForRect(const kvtcore::model::Point2D& min,
                            const kvtcore::model::Point2D& max) = 0;
  // A 20 x 20 square centred on the point's place on screen.
  virtual platform::coregraphics::Rect
  accessibilityFrameForPoint(const kvtcore::model::Point2D& point) = 0;
  // The points' bounding box on screen grown by 10 on every side.
  virtual platform::coregraphics::Rect
  accessibilityFrameForPoints(const std::vector<kvtcore::model::Point2D>& points) = 0;
  // For items that measure themselves with the map's camera: the gesture handler view (none
  // when the container is not a map) and the view its measures are in.
  virtual const KVTViewCameraSource* gestureHandlerView() const { return nullptr; }
  virtual const platform::uikit::View* hostView() const { return nullptr; }
};

// Where tappable and accessible items register: the map view.
class KVTEntityUIHandler {
 public:
  virtual ~KVTEntityUIHandler() = default;
  virtual void addTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>& item) = 0;
  virtual void removeTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>& item) = 0;
  // The new item is selected when the old one was.
  virtual void replaceTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>& old,
                                     const std::shared_ptr<KVTEntityTappableUIItem>& item) = 0;
  virtual void addAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>& item) = 0;
  virtual void removeAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>& item) = 0;
  virtual void replaceAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>& old,
                                       const std::shared_ptr<KVTEntityAccessibleUIItem>& item) = 0;
  // Between start and commit, registrations rebuild the visible items only once, at commit.
  virtual void startAccessibleUIItemTransaction() = 0;
  virtual void commitAccessibleUIItemTransaction() = 0;
};
