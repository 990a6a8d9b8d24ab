#pragma once

// What an overlay calls on the map it is shown on. The map view implements it; tests stand in a
// recording map. Every change an overlay makes ends in updateOverlay: the map tells adding or
// updating (the overlay's map is this map) from removal (it is another map or none) by reading the
// overlay's map.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string_view>

class KVTAccessibilityContainer;
class KVTOverlay;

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
  // The accessibility container the map registers its overlays with; none by default.
  virtual std::shared_ptr<KVTAccessibilityContainer> overlayAccessibilityContainer() const {
    return nullptr;
  }
};
