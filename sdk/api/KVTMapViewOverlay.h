#pragma once

// What an overlay calls on the map it is shown on, and what the map's accessibility support
// answers for it. The map view implements both; until it exists, tests stand in a recording
// map. Every change an overlay makes ends in updateOverlay: the map tells adding or updating
// (the overlay's map is this map) from removal (it is another map or none) by reading the
// overlay's map.
//
// Threads: main thread only.

#include "model/geometry/kvt_point2d.h"
#include "platform/coregraphics/geometry.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class KVTOverlay;
namespace kvtcore::model {
class Rectangle2D;
}  // namespace kvtcore::model

class KVTMapViewOverlay {
 public:
  virtual ~KVTMapViewOverlay() = default;

  virtual void didTapMarker(const std::shared_ptr<KVTOverlay>& marker) = 0;
  virtual void didTapOverlay(const std::shared_ptr<KVTOverlay>& overlay) = 0;
  virtual void updateOverlay(const std::shared_ptr<KVTOverlay>& overlay) = 0;
  // Taps on `overlay` are reported as taps on `proxy` (a circle's internal polygon).
  virtual void registerProxy(const std::shared_ptr<KVTOverlay>& proxy,
                             const std::shared_ptr<KVTOverlay>& overlay) = 0;
  // A usage event of one of the map's overlays (overlays send no metadata).
  virtual void reportMapInstanceEvent(int32_t eventType, std::string_view objectInstanceID) = 0;
};

// The map view's accessibility support as overlays use it: focus changes of overlay elements
// and their on-screen frames from world geometry.
class KVTOverlayAccessibilityContainer {
 public:
  virtual ~KVTOverlayAccessibilityContainer() = default;

  virtual void accessibilityElementDidBecomeFocused(const std::shared_ptr<KVTOverlay>& element) = 0;
  virtual void accessibilityElementDidLoseFocus(const std::shared_ptr<KVTOverlay>& element) = 0;
  virtual platform::coregraphics::Rect
  accessibilityFrameForRect(const kvtcore::model::Rectangle2D& rect) const = 0;
  virtual platform::coregraphics::Rect accessibilityFrameForPoint(KVTPoint2D point) const = 0;
  virtual platform::coregraphics::Rect
  accessibilityFrameForPoints(const std::vector<KVTPoint2D>& points) const = 0;
};
