#pragma once

// The two small protocols through which a host tile layer (sdk/api/values/KVTTileLayer.h) and the
// tile service serving it (tiles/) meet: the layer hands images to a `KVTTileReceiver`, and
// tells its `KVTTileInvalidator` when the host clears the layer's tiles. Declared here, below
// both, so that neither library links the other back.

#include <cstdint>
#include <memory>

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

class KVTTileInvalidator {
 public:
  virtual ~KVTTileInvalidator() = default;
  virtual void invalidateReceivedTiles() = 0;
};

class KVTTileReceiver {
 public:
  virtual ~KVTTileReceiver() = default;
  // `image`: the tile, null when the layer delivers none, or the layer's no-tile sentinel.
  virtual void receiveTileWithX(uint32_t x, uint32_t y, uint32_t zoom,
                                std::shared_ptr<platform::uikit::Image> image) = 0;
};
