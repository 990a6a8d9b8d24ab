#pragma once

// A stand-in map for overlay tests: records every call an overlay makes on its map, with what
// the overlay named as its map at that moment (the map view tells additions from removals by
// it).

#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/uikit/image.h"
#include "sdk/api/overlays/KVTMapViewOverlay.h"
#include "sdk/api/overlays/KVTOverlay.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvt_api_testing {

class RecordingMap : public KVTMapViewOverlay, public std::enable_shared_from_this<RecordingMap> {
 public:
  struct Update {
    std::shared_ptr<KVTOverlay> overlay;
    bool namesThisMap;  // the overlay's map was this map when it called
    uint64_t overlayID;
  };

  void didTapMarker(const std::shared_ptr<KVTOverlay>& marker) override { taps.push_back(marker); }
  void didTapOverlay(const std::shared_ptr<KVTOverlay>& overlay) override {
    taps.push_back(overlay);
  }
  void updateOverlay(const std::shared_ptr<KVTOverlay>& overlay) override {
    updates.push_back({overlay, overlay->map().get() == this, overlay->overlayID()});
  }
  void registerProxy(const std::shared_ptr<KVTOverlay>& proxy,
                     const std::shared_ptr<KVTOverlay>& overlay) override {
    proxies.emplace_back(proxy, overlay);
  }
  void reportMapInstanceEvent(int32_t eventType, std::string_view objectInstanceID) override {
    events.push_back(eventType);
    eventObjects.emplace_back(objectInstanceID);
  }

  std::vector<Update> updates;
  std::vector<std::shared_ptr<KVTOverlay>> taps;
  std::vector<std::pair<std::shared_ptr<KVTOverlay>, std::shared_ptr<KVTOverlay>>> proxies;
  std::vector<int32_t> events;
  std::vector<std::string> eventObjects;
};

// An opaque image of `width` x `height` points.
inline std::shared_ptr<platform::uikit::Image> SolidImage(int width, int height) {
  std::string rgba(static_cast<size_t>(width) * height * 4, '\xff');
  auto cg = platform::coregraphics::Image::create(
      width, height, 8, 32, static_cast<size_t>(width) * 4,
      platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(platform::coregraphics::ImageAlphaInfo::kLast),
      platform::foundation::Data::create(rgba));
  return platform::uikit::Image::imageWithCGImage(cg, 1, platform::uikit::ImageOrientation::kUp);
}

}  // namespace kvt_api_testing
