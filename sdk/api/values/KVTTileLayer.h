#pragma once

// Host tile layers: raster tiles of the host's own drawn over the map.
//
// KVTTileLayer is the abstract base. It holds the layer's presentation (z-index, tile size,
// opacity, fade-in) and answers tile requests through a receiver. A layer is not an overlay:
// attaching it to a map sends the map `updateTileLayer` (once to the map it leaves, once to
// the map it joins); the map builds an image tile overlay and a tile service for it and hands
// the overlay back with `setTileOverlay`. A new z-index or tile size re-attaches the layer so
// the map rebuilds the overlay; a new opacity or fade-in goes straight to the overlay.
//
// Answers: a subclass calls the receiver's `receiveTileWithX` exactly once per request, from
// any thread but never synchronously while the asker waits on its own locks, with the tile's
// image, `kKVTTileLayerNoTile` (nothing exists there; the tile is not asked for again) or null
// (nothing now; it may be asked for again).
//
// Two ready-made layers: KVTSyncTileLayer draws each tile synchronously on a global queue;
// KVTURLTileLayer downloads each tile from a URL the host computes.
//
// Threads: setters on the main thread; requests and answers on any thread. Each layer guards
// its fields with its own lock, never held while it calls the map, the overlay or a receiver.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class KVTTileInvalidator;
class KVTTileLayer;
class KVTTileReceiver;
class KVTx_HBXSessionFetcherService;
class WZRPMapEventMetadata;
namespace platform::foundation {
class URL;
}  // namespace platform::foundation
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

// The image meaning "this layer has no tile at these coordinates"; compared by identity.
extern const std::shared_ptr<platform::uikit::Image> kKVTTileLayerNoTile;

// What a tile layer calls of the map it is on (the map view implements it).
class KVTTileLayerMap {
 public:
  virtual ~KVTTileLayerMap() = default;
  // The layer joined (its map is this one) or left (its map is another or none) the map.
  virtual void updateTileLayer(const std::shared_ptr<KVTTileLayer>& layer) = 0;
  // A usage event of an object on the map.
  virtual void reportMapInstanceEvent(int32_t eventType, const std::string& objectInstanceID,
                                      const WZRPMapEventMetadata* metadata) = 0;
};

// What a tile layer sets on the image tile overlay that draws it.
class KVTTileLayerOverlay {
 public:
  virtual ~KVTTileLayerOverlay() = default;
  virtual void setAlpha(float alpha) = 0;
  virtual void setFadeIn(bool fadeIn) = 0;
};

class KVTTileLayer : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The base is abstract: making it raises (subclasses are made with std::make_shared).
  static std::shared_ptr<KVTTileLayer> init();

  // This base reports that it was not overridden and answers `kKVTTileLayerNoTile`.
  virtual void requestTileForX(uint32_t x, uint32_t y, uint32_t zoom,
                               const std::shared_ptr<KVTTileReceiver>& receiver);
  // Usage event 701, then the invalidator drops the tiles received from the layer.
  void clearTileCache();

  // Null while not on a map.
  std::shared_ptr<KVTTileLayerMap> map() const;
  void setMap(const std::shared_ptr<KVTTileLayerMap>& map);

  // Drawing order among overlays; 0 unless set.
  int32_t zIndex() const;
  void setZIndex(int32_t zIndex);
  // Tile edge in points; 256 unless set. Any value is taken.
  int32_t tileSize() const;
  void setTileSize(int32_t size);
  // 1 unless set; stored as given (usage event 704).
  float opacity() const;
  void setOpacity(float opacity);
  // True unless set: new tiles fade in (usage event 705).
  bool fadeIn() const;
  void setFadeIn(bool fadeIn);

  std::shared_ptr<KVTTileLayerOverlay> tileOverlay() const;
  // Held weakly; the layer's opacity and fade-in are pushed to it at once.
  void setTileOverlay(const std::shared_ptr<KVTTileLayerOverlay>& overlay);
  std::shared_ptr<KVTTileInvalidator> tileInvalidator() const;
  // Held weakly.
  void setTileInvalidator(std::weak_ptr<KVTTileInvalidator> invalidator);

  // A fresh UUID string per layer, naming it in usage events.
  const std::string& objectInstanceID() const { return objectInstanceID_; }
  // Through the map while on one, else to the active services' logger (nothing without them).
  void reportEvent(int32_t eventType);

 protected:
  KVTTileLayer();

 private:
  // Leaves the map and joins it again, so that it rebuilds the layer's overlay.
  void rebindMap();

  const std::string objectInstanceID_;
  mutable platform::foundation::Mutex mutex_;
  std::weak_ptr<KVTTileInvalidator> invalidator_ GUARDED_BY(mutex_);
  std::weak_ptr<KVTTileLayerOverlay> tileOverlay_ GUARDED_BY(mutex_);
  std::weak_ptr<KVTTileLayerMap> map_ GUARDED_BY(mutex_);
  bool fadeIn_ GUARDED_BY(mutex_) = true;
  int32_t zIndex_ GUARDED_BY(mutex_) = 0;
  float opacity_ GUARDED_BY(mutex_) = 1;
  int32_t tileSize_ GUARDED_BY(mutex_) = 256;
};

// A layer whose subclass draws each tile synchronously; the drawing runs on the global queue
// of default priority, holding the layer weakly: a layer gone by then answers
// `kKVTTileLayerNoTile`.
class KVTSyncTileLayer : public KVTTileLayer {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Abstract too: making it raises.
  static std::shared_ptr<KVTSyncTileLayer> init();

  // The tile, `kKVTTileLayerNoTile` or null (see KVTTileLayer).
  virtual std::shared_ptr<platform::uikit::Image> tileForX(uint32_t x, uint32_t y,
                                                           uint32_t zoom) = 0;
  void requestTileForX(uint32_t x, uint32_t y, uint32_t zoom,
                       const std::shared_ptr<KVTTileReceiver>& receiver) override;

 protected:
  KVTSyncTileLayer() = default;
};

// A layer that downloads each tile with a plain GET of the URL its constructor block gives for
// the tile; "http" and "file" URLs and the local host are allowed. No URL: no tile, without a
// request. HTTP 404: no tile; any other failure (a time-out included): null, to be asked again;
// a body that is not an image: null. Not to be subclassed.
class KVTURLTileLayer final : public KVTTileLayer {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using URLConstructor = std::function<std::optional<platform::foundation::URL>(
      uint32_t x, uint32_t y, uint32_t zoom)>;

  // Null for a null block.
  static std::shared_ptr<KVTURLTileLayer> tileLayerWithURLConstructor(URLConstructor constructor);
  // Without a constructor: every answer is `kKVTTileLayerNoTile`.
  static std::shared_ptr<KVTURLTileLayer> init();

  std::optional<std::string> userAgent() const;
  void setUserAgent(std::optional<std::string> userAgent);
  // The layer's own fetcher service (its configuration sets time-outs).
  const std::shared_ptr<KVTx_HBXSessionFetcherService>& fetcherService() const {
    return fetcherService_;
  }

  void requestTileForX(uint32_t x, uint32_t y, uint32_t zoom,
                       const std::shared_ptr<KVTTileReceiver>& receiver) override;

  struct Private {};
  explicit KVTURLTileLayer(Private);

 private:
  const std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService_;
  URLConstructor urlConstructor_;
};
