#pragma once

// KVTRenderTile: a tile ready to draw, as the tile overlays and the tiles provider hold it. It
// is made from a model tile on the thread that delivered the tile, gets its renderer entities
// once (`buildEntitiesWithEntityResources`, on an overlay's background queue), and is then added
// to and removed from the renderer by the tiles provider on the rendering thread.
//
// `hasBeenDisplayed`: set on the first add; a tile that replaces a cached one starts displayed,
// so that only a first showing fades in. `shouldRefetch`: the content is stale; the overlay asks
// for the tile again while it keeps drawing this one. Both flags are atomic: the overlay sets
// them under its own lock on tile-service threads, the provider reads them on the main thread.
//
// KVTRenderTileConsumer: what binds an overlay (the tiles provider); it gives the UI scale.
//
// The vector render tile (`KVTUWFRenderTile`) is made through the installed
// `KVTRenderTileProvider`: vector tile building installs one, tests install stand-ins. Without a
// provider no vector render tile is made (the makers answer none).

#include "Vector/styling/KVTUWFRenderTile.h"
#include "platform_messages/zrc_object.h"
#include "renderer/math/matrix4f.h"
#include "renderer/reffed_ptr.h"
#include "sdk/features/feature_id.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTEntityResources;
class KVTServerResourceManager;
class KVTx_LQVCMapsMetadataContainer;
class KVTStyleTableInternals;
class KVTTileCoords;
class KVTTileExpirationState;
class KVTTileType;
class KVTVectorTile;

namespace kvtcore::model {
class TriangleList2D;
}  // namespace kvtcore::model
namespace kvtcore::renderer {
class Behavior;
class EntityRenderer;
}  // namespace kvtcore::renderer
namespace kvtcore::vector {
class Camera;
class LabelSource;
}  // namespace kvtcore::vector

namespace vuvizar::labeler {
class LabelCandidates;
}  // namespace vuvizar::labeler

// The same alias as the vector tile's (Vector/base/KVTVectorTile.h), declared again here so
// that render tiles need not see the vector tile's names.
using KVTLabelCandidatesFactory =
    std::function<std::shared_ptr<vuvizar::labeler::LabelCandidates>()>;

class KVTRenderTile {
 public:
  virtual ~KVTRenderTile() = default;

  // Once, off the rendering thread; the tile may stay without entities (nothing to draw).
  virtual void buildEntitiesWithEntityResources(
      const std::shared_ptr<KVTEntityResources>& entityResources,
      const std::shared_ptr<KVTServerResourceManager>& resourceManager) = 0;
  // Rendering thread.
  virtual void addToRenderer(kvtcore::renderer::EntityRenderer* renderer,
                             kvtcore::renderer::Behavior* behavior, bool animate) = 0;
  virtual void removeFromRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                  kvtcore::renderer::Behavior* behavior, bool animate) = 0;
  virtual void applyTransform(const kvtcore::math::Matrix4f& transform,
                              const kvtcore::vector::Camera* camera) = 0;
  // Render-update flags (0: nothing changed).
  virtual uint32_t updateWithRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                      kvtcore::renderer::Behavior* behavior,
                                      const kvtcore::vector::Camera* camera, bool animate,
                                      bool reduceMotion) = 0;

  // An empty tile draws nothing and is not kept by the overlays.
  virtual bool isEmpty() const = 0;
  virtual bool isTileStoreTile() const = 0;
  virtual bool contributesLabels() const = 0;
  virtual int32_t indoorFilterOption() const = 0;
  // Builds the tile's label candidates on the labeling thread; empty for tiles that offer none.
  virtual const KVTLabelCandidatesFactory& labelCandidatesFactory() const;
  virtual const KVTTileType* sourceTileType() const = 0;
  virtual int32_t sourceTileDataVersion() const = 0;
  virtual std::vector<std::string> copyrights() const = 0;
  virtual std::vector<std::string> imageryCopyrights() const = 0;
  virtual int32_t copyrightYear() const = 0;
  virtual std::shared_ptr<KVTTileExpirationState> expirationState() const = 0;
  // The maps metadata the tile's features carry, for viewport logging; none by default.
  virtual std::vector<ZRCRef<KVTx_LQVCMapsMetadataContainer>> mapsMetadataContainers() const;
  virtual bool hasMapsMetadataContainers() const { return false; }

  std::shared_ptr<const KVTTileCoords> coords() const { return std::atomic_load(&coords_); }
  void setCoords(std::shared_ptr<const KVTTileCoords> coords) {
    std::atomic_store(&coords_, std::move(coords));
  }
  bool hasBeenDisplayed() const { return displayed_.load(std::memory_order_acquire); }
  void setHasBeenDisplayed(bool displayed) {
    displayed_.store(displayed, std::memory_order_release);
  }
  bool shouldRefetch() const { return refetch_.load(std::memory_order_acquire); }
  void setShouldRefetch(bool refetch) { refetch_.store(refetch, std::memory_order_release); }

 private:
  std::shared_ptr<const KVTTileCoords> coords_;
  std::atomic<bool> displayed_{false};
  std::atomic<bool> refetch_{false};
};

// A vector render tile: what the overlays read of it beyond the protocol. It is also the tile
// the client styler and the annotation applier follow (`styleTable`, features, annotations), and
// their refetch mark is the overlay's own, so a restyle reaches the overlay's next frame.
class KVTVectorRenderTile : public KVTRenderTile, public KVTUWFRenderTile {
 public:
  virtual bool usesGlobalStyles() const = 0;
  bool shouldRefetch() const override { return KVTRenderTile::shouldRefetch(); }
  void setShouldRefetch(bool refetch) override { KVTRenderTile::setShouldRefetch(refetch); }
  // The footprints of the tile's indoor levels (world units); none for tiles without levels.
  virtual std::vector<std::shared_ptr<const kvtcore::model::TriangleList2D>> indoorBounds() const {
    return {};
  }
};

class KVTRenderTileConsumer {
 public:
  virtual ~KVTRenderTileConsumer() = default;
  virtual float uiScale() const = 0;
};

// The inputs of a vector render tile, as an overlay computes them.
struct KVTVectorRenderTileArgs {
  std::shared_ptr<KVTVectorTile> vectorTile;
  std::shared_ptr<KVTStyleTableInternals> styleTable;
  int32_t nextMultiZoom = 0;
  float uiScale = 1.0f;
  // Render-tile flags: 0x01 labels, 0x02 overlay mode, 0x04 indoor metadata for labels, 0x08 /
  // 0x10 level below / above the default, 0x20 no buildings, 0x40 no building growth on zoom,
  // 0x80 building fog.
  uint32_t flags = 0;
  std::shared_ptr<kvtcore::vector::LabelSource> labelSource;
  int32_t tileMaxZoom = 0;
  // Plain vector tiles: the indoor filter option and level (invalid id: none).
  int32_t filterFeatures = 0;
  KVTFeatureID indoorLevelID = kKVTFeatureIDInvalid;
  // Hybrid roads tiles only.
  bool useLabelsOnly = false;
};

class KVTRenderTileProvider {
 public:
  virtual ~KVTRenderTileProvider() = default;
  // None when the tile cannot be made.
  virtual std::shared_ptr<KVTVectorRenderTile>
  renderTileWithVectorTile(const KVTVectorRenderTileArgs& args) = 0;
  virtual std::shared_ptr<KVTVectorRenderTile>
  hybridRoadsTileWithVectorTile(const KVTVectorRenderTileArgs& args) = 0;
};

// Installs the provider and returns the previous one (null: none). Any thread.
std::shared_ptr<KVTRenderTileProvider>
KVTSetRenderTileProvider(std::shared_ptr<KVTRenderTileProvider> provider);
std::shared_ptr<KVTRenderTileProvider> KVTInstalledRenderTileProvider();
