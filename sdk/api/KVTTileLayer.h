#pragma once

// KVTTileLayer: a raster tile layer of the host's own. The host subclasses it and delivers an
// image for each tile asked for (or `kKVTTileLayerNoTile` when it has none) to the receiver,
// on any thread, never synchronously on the asking thread while holding the asker's locks
// (the tile service asks with its own lock held). Clearing the layer's tile cache makes the
// tile service drop everything it received from the layer.
//
// Threads: any; the invalidator is held weakly behind the layer's lock.

#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>

class KVTTileInvalidator;
class KVTTileReceiver;
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

// The image meaning "this layer has no tile at these coordinates"; compared by identity.
extern const std::shared_ptr<platform::uikit::Image> kKVTTileLayerNoTile;

class KVTTileLayer : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Subclasses deliver the tile to `receiver->receiveTileWithX`. This base reports that it was
  // not overridden and delivers `kKVTTileLayerNoTile`.
  virtual void requestTileForX(uint32_t x, uint32_t y, uint32_t zoom,
                               const std::shared_ptr<KVTTileReceiver>& receiver);
  void setTileInvalidator(std::weak_ptr<KVTTileInvalidator> invalidator);
  // Records the usage event and tells the invalidator to drop the received tiles.
  void clearTileCache();

  // Tile edge in pixels; 256 unless set.
  int32_t tileSize() const;
  void setTileSize(int32_t size);

 private:
  mutable platform::foundation::Mutex mutex_;
  std::weak_ptr<KVTTileInvalidator> invalidator_ GUARDED_BY(mutex_);
  int32_t tileSize_ GUARDED_BY(mutex_) = 256;
};
