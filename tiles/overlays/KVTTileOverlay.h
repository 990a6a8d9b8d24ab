#pragma once

// KVTTileOverlay: the per-layer tile engine of a map view. Each frame the tiles provider asks it
// for the render tiles of the camera; it lists the camera's tiles with its coordinate generator,
// answers from its render-tile cache, requests what is missing from its tile service through a
// tile fetcher (or from the service's caches only), stands cached ancestors in for tiles that
// failed, and turns each arriving model tile into a render tile through a build hook that the
// subclasses implement (KVTVectorTileOverlay.h, KVTImageTileOverlay.h). Entities are built on
// the overlay's own foreground queue, and the finished tile goes into the render-tile cache.
//
// States of one coordinate, as a caller sees them: needed (a request is out: through the fetcher,
// or cache-only), cached (a render tile is in the cache; `shouldRefetch` when stale), dead (it
// failed; not asked again until its mark runs out, 300 s or 1,200 s, or the marks are cleared),
// pending style epoch (a cache-only miss that waits for style tables). Every change that should
// make the provider ask again advances the change token (`overlayState`).
//
// Threads and locks: one recursive monitor per overlay guards the needed requests, the
// coordinate sets, the tombstones, the render-tile cache, the map style, the network and
// blocking flags, the consumer and the entity resources. It is held while the fetcher and the
// tile service are asked, so the lock order is overlay, fetcher, tile service. The per-frame
// calls and binding run on the main (rendering) thread; tile-service callbacks arrive on the
// services' queues; entity building runs on the foreground queue, several tiles at once. The
// change token is atomic and may be advanced from any thread.
//
// Bad input: a build hook that throws is reported ("%@: Exception building GLTile for coords:
// %@") and the tile is treated as unavailable; coordinates for which no tile service is chosen
// fail at once, so they hold neither a fetcher slot nor a needed entry.

#include "Vector/styling/KVTMapClientStyler.h"
#include "Vector/styling/KVTRenderTile.h"
#include "corelib/base/thread_annotations.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "platform/foundation/recursive_mutex.h"
#include "renderer/reffed_ptr.h"
#include "sdk/resources/KVTLRUCache.h"
#include "tiles/KVTTile.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileCoordsTombstoneTracker.h"
#include "tiles/KVTTileMemCache.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class KVTCoreClientParameters;
class KVTEntityResources;
class KVTForegroundDispatchQueue;
class KVTServerResourceManager;
class KVTTileCoordsGenerator;
class KVTTileFetcher;
class KVTTileFetcherContext;
class KVTTileService;

namespace kvtcore::renderer {
class EntityRenderer;
}  // namespace kvtcore::renderer
namespace kvtcore::vector {
class Camera;
class GeometryAnnotationApplier;
class LabelSource;
class LabelSourceSet;
class MutableState;
}  // namespace kvtcore::vector

// Posted (object: the overlay) when the base map's set of tiles changes between two cameras.
inline constexpr char kKVTTileOverlayBaseTileSetChanged[] = "KVTTileOverlayBaseTileSetChanged";

using KVTRenderTilePtr = std::shared_ptr<KVTRenderTile>;
using KVTRenderTileLRUCache = KVTLRUCache<KVTTileCoordsKey, KVTRenderTilePtr>;

// Results of the build hook.
enum KVTRenderTileBuildResult : int32_t {
  // Built (the render tile may still be empty).
  KVTRenderTileBuildResultBuilt = 0,
  // Cannot be built: the tile service drops its copy.
  KVTRenderTileBuildResultDrop = 1,
  // Cannot be built now: the tile service keeps its copy.
  KVTRenderTileBuildResultKeep = 2,
};

// The render-tile cache's capacity for a screen of `width` x `height` points and a cell edge of
// `cellEdge` points (bounded below by 1): the cells across and down, each plus 2, times 8 for
// indoor overlays and 4 otherwise.
uint64_t KVTTileOverlayRenderTileCacheCapacity(double width, double height, int64_t cellEdge,
                                               bool indoor);

// The overlay that draws a client styler's tiles is that styler's delegate: a restyle drops the
// tiles off screen and makes the provider ask again.
class KVTTileOverlay : public platform::foundation::Object, public KVTMapClientStylerDelegate {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using BuildHandler = std::function<void(KVTRenderTilePtr renderTile, int32_t result)>;

  // The base overlay builds no render tiles (its hook throws); subclasses have their own
  // makers. Every maker calls `start()` once the object is shared.
  static std::shared_ptr<KVTTileOverlay>
  initWithName(std::string name, std::shared_ptr<KVTTileService> tileService,
               std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
               std::shared_ptr<KVTTileFetcher> tileFetcher,
               std::shared_ptr<KVTServerResourceManager> resourceManager,
               std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier,
               std::shared_ptr<KVTMapClientStyler> mapClientStyler, bool contributesLabels);

  KVTTileOverlay(Private, std::string name, std::shared_ptr<KVTTileService> tileService,
                 std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
                 std::shared_ptr<KVTTileFetcher> tileFetcher,
                 std::shared_ptr<KVTServerResourceManager> resourceManager,
                 std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier,
                 std::shared_ptr<KVTMapClientStyler> mapClientStyler, bool contributesLabels);
  ~KVTTileOverlay() override;

  // ----- Binding and the renderer (main thread)
  void bindConsumer(const std::shared_ptr<KVTRenderTileConsumer>& consumer);
  // Waits until the render tiles handed to the render queue so far are built and cached. Not
  // from a block of that queue. Tests call it before tearing down what the building reaches.
  void waitForRenderWork();
  void unbind();
  virtual void didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                 std::shared_ptr<KVTEntityResources> entityResources);
  virtual void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer);
  virtual void collectLabelSources(kvtcore::vector::LabelSourceSet* sources);
  virtual std::shared_ptr<kvtcore::vector::LabelSource>
  labelSourceForTileCoords(const KVTTileCoordsPtr& coords);
  std::shared_ptr<kvtcore::vector::LabelSource> defaultLabelSource() const;
  std::shared_ptr<kvtcore::vector::LabelSource>
  labelSourceForTileService(const KVTTileService& tileService, bool unlimited,
                            uint64_t differentiator) const;
  // Sizes (and when the size changes, replaces) the render-tile cache.
  void configureTileCacheWithUIScale(float uiScale);

  // ----- Per frame (main thread)
  // Null when the camera covers no tile; `missing` receives what is not drawn yet.
  virtual std::shared_ptr<std::vector<KVTRenderTilePtr>>
  tilesForCamera(const kvtcore::vector::Camera& camera, bool isNavigation,
                 std::vector<KVTTileCoordsPtr>* missing);
  // The step after the generator, for a list of coordinates (empty: no tile).
  std::shared_ptr<std::vector<KVTRenderTilePtr>>
  tilesForCoords(const std::vector<KVTTileCoordsPtr>& coords, bool isNavigation,
                 std::vector<KVTTileCoordsPtr>* missing);
  // Virtual, like `tilesForCamera`, so that the tiles provider's tests can stand in for an overlay.
  virtual KVTRenderTilePtr bestTileForCoords(const KVTTileCoordsPtr& coords,
                                             int32_t startingAtZoom);
  virtual void prefetchTiles(const std::vector<KVTTileCoordsPtr>& coords);
  virtual bool isExpectingTileReloads();
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> overlayState() const;
  std::vector<KVTRenderTilePtr> visibleTiles();
  std::vector<KVTRenderTilePtr> allTiles();
  KVTRenderTilePtr cachedTileForCoords(const KVTTileCoordsPtr& coords);
  void addFallbackVisibleTilesFromOverlay(KVTTileOverlay& other);

  // ----- Invalidation and network state
  void initiateTileRefresh();
  void removeTilesFromTileCacheKeepingVisibleTiles(bool keepVisible);
  void clearTombstones();
  void networkWasLost();
  void networkWasFound();
  void setBlockNetworkFetchesPendingStyleTables(bool block);
  bool blockNetworkFetchesPendingStyleTables();
  void setMapStyle(int32_t mapStyle);
  int32_t mapStyle();
  void setBuildingsEnabled(bool enabled);
  bool buildingsEnabled() const { return buildingsEnabled_.load(); }
  void stylerDidUpdateHandler(KVTMapClientStyler& styler) override;
  void didReceiveMemoryWarning();
  void tileServiceCachesWereInvalidated();

  // ----- Tile-service callbacks (any thread)
  void tileServiceDidRequestCoords(KVTTileService* service, const KVTTileCoordsPtr& coords,
                                   int32_t status, const KVTModelTile& tile);
  void tileServiceDidRequestCachedCoords(KVTTileService* service, const KVTTileCoordsPtr& coords,
                                         int32_t status, const KVTModelTile& tile);
  void tileServicePrefetchCoords(KVTTileService* service, const KVTTileCoordsPtr& coords,
                                 int32_t status, const KVTModelTile& tile);

  // ----- Hooks
  // Calls the handler once with the render tile (or none) and a build result. The base throws.
  virtual void buildRenderTileFromModelTile(const KVTModelTile& tile,
                                            const KVTTileCoordsPtr& coords, BuildHandler handler);
  // Null: no tile service serves the coordinates (they then fail at once).
  virtual std::shared_ptr<KVTTileService> tileServiceForTileCoords(const KVTTileCoordsPtr& coords);
  // 1: requests go out without the coordinates' request parameters.
  virtual int32_t scrubTileParamsForTileService(const KVTTileService* service) { return 0; }
  virtual void didGenerateTileCoordsWithGenerator(KVTTileCoordsGenerator& generator) {}
  virtual bool renderTileStillUsable(const KVTRenderTilePtr& renderTile) { return true; }

  // Blocks until the preparation queued so far has finished.
  void waitForForegroundQueue();

  // ----- Properties
  const std::string& name() const { return name_; }
  bool contributesLabels() const { return contributesLabels_; }
  const std::shared_ptr<KVTTileCoordsGenerator>& tileCoordsGenerator() const { return generator_; }
  const std::shared_ptr<KVTTileService>& tileService() const { return tileService_; }
  const std::shared_ptr<KVTTileFetcher>& tileFetcher() const { return fetcher_; }
  const std::shared_ptr<KVTMapClientStyler>& mapClientStyler() const { return styler_; }
  std::shared_ptr<KVTRenderTileConsumer> consumer();
  std::shared_ptr<KVTEntityResources> entityResources();
  std::optional<KVTTileRequestParams> requestParams() const;
  void setRequestParams(std::optional<KVTTileRequestParams> params);
  // The render-tile cache's capacity; 0 before binding.
  uint64_t tileCacheCapacity();

  bool extractIndoorMetadataForLabels = false;
  bool growBuildingsOnZoomDisabled = false;
  bool labelSourceUnlimited = false;
  // Set before the overlay is bound. Dead coordinates are replaced by an ancestor tile; tiles
  // come from caches only, never the network; vector render tiles filter indoor features; the
  // lowest zoom looked at for substitute tiles.
  bool tileFallbackForDeadCoords() const { return tileFallbackForDeadCoords_; }
  void setTileFallbackForDeadCoords(bool fallback) { tileFallbackForDeadCoords_ = fallback; }
  bool tileServicesCacheOnly() const { return tileServicesCacheOnly_; }
  void setTileServicesCacheOnly(bool cacheOnly) { tileServicesCacheOnly_ = cacheOnly; }
  bool indoorFilteringEnabled() const { return indoorFilteringEnabled_; }
  void setIndoorFilteringEnabled(bool enabled) { indoorFilteringEnabled_ = enabled; }
  int32_t tileFallbackLowerLimit() const { return tileFallbackLowerLimit_; }
  void setTileFallbackLowerLimit(int32_t zoom) { tileFallbackLowerLimit_ = zoom; }
  uint64_t labelSourceDifferentiator = 0;

  // Snapshots for tests and diagnostics.
  bool isCoordsNeeded(const KVTTileCoordsPtr& coords);
  size_t neededCount();
  size_t prefetchNeededCount();
  bool isCoordsPendingStyleEpoch(const KVTTileCoordsPtr& coords);
  bool isDeadCoord(const KVTTileCoordsPtr& coords);
  size_t activeCount();

  // "<Class> 0x...: { <service name>, <generator class> }".
  std::string description() const override;

 protected:
  // Registers the observers that need the shared object; every maker calls it once.
  virtual void start();
  // True when network fetches wait for style tables (never with a client styler).
  bool shouldBlockNetworkFetchesPendingStyleTables() EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void advanceChangeToken();
  std::weak_ptr<KVTTileOverlay> weakSelf() {
    return std::static_pointer_cast<KVTTileOverlay>(shared_from_this());
  }

  mutable platform::foundation::RecursiveMutex monitor_;
  int32_t mapStyle_ GUARDED_BY(monitor_) = 0;

 private:
  bool tileFallbackForDeadCoords_ = false;
  bool tileServicesCacheOnly_ = false;
  bool indoorFilteringEnabled_ = false;
  int32_t tileFallbackLowerLimit_ = 0;
  struct TilePreppingInfo {
    KVTTileCoordsPtr coords;
    std::shared_ptr<KVTTileService> tileService;
    bool wasPrefetch = false;
    bool willRefresh = false;
  };
  using NeededMap = std::unordered_map<KVTTileCoordsPtr, std::shared_ptr<KVTTileFetcherContext>,
                                       KVTTileCoordsHash, KVTTileCoordsEqual>;

  // `list`, when given, is the generator's answer that `coordsList` holds: a still camera hands
  // the same answer again, and then the active set and its reservation stand as they are.
  std::shared_ptr<std::vector<KVTRenderTilePtr>>
  tilesForCoordsList(const std::vector<KVTTileCoordsPtr>& coordsList,
                     const std::shared_ptr<const std::vector<KVTTileCoordsPtr>>& list,
                     bool isNavigation, std::vector<KVTTileCoordsPtr>* missing);
  void requestTile(const KVTTileCoordsPtr& coords) EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void requestThroughFetcher(const KVTTileCoordsPtr& coords,
                             const std::shared_ptr<KVTTileService>& service, int32_t scrub)
      EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  KVTRenderTilePtr findOrRequestParentForCoords(const KVTTileCoordsPtr& coords, bool isNavigation,
                                                KVTTileCoordsPtr* fallbackCoords)
      EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void checkForBasemapChangeCoords(const std::vector<KVTTileCoordsPtr>& coords)
      EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void reserveActiveCoords() EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  KVTRenderTilePtr cachedTileLocked(const KVTTileCoordsPtr& coords)
      EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void removeCachedTileLocked(const KVTTileCoordsPtr& coords) EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void removeTilesLocked(bool keepVisible) EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void addTileToRenderTileCache(const KVTModelTile& tile, TilePreppingInfo info);
  void handleUnavailableTile(const TilePreppingInfo& info, bool removeFromTileService);
  void handleBuiltRenderTile(KVTRenderTilePtr renderTile, const TilePreppingInfo& info,
                             std::shared_ptr<platform::foundation::Object> timer);
  // False when no renderer is bound to build for.
  bool buildEntitiesForRenderTile(const KVTRenderTilePtr& renderTile, const TilePreppingInfo& info);
  void cachePreppedRenderTile(const KVTRenderTilePtr& renderTile, const TilePreppingInfo& info);
  void removeNeededTrackingForTile(const TilePreppingInfo& info, bool markDead);

  const std::string name_;
  const std::shared_ptr<KVTTileService> tileService_;
  const std::shared_ptr<KVTTileCoordsGenerator> generator_;
  const std::shared_ptr<KVTTileFetcher> fetcher_;
  const std::shared_ptr<KVTServerResourceManager> resourceManager_;
  const std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier_;
  const std::shared_ptr<KVTMapClientStyler> styler_;
  const bool contributesLabels_;
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> overlayState_;
  const std::shared_ptr<KVTForegroundDispatchQueue> renderForegroundDispatchQueue_;
  std::atomic<bool> buildingsEnabled_{true};

  std::shared_ptr<kvtcore::vector::LabelSource> defaultLabelSource_ GUARDED_BY(monitor_);
  std::shared_ptr<KVTRenderTileLRUCache> tileCache_ GUARDED_BY(monitor_);
  std::weak_ptr<KVTRenderTileConsumer> consumer_ GUARDED_BY(monitor_);
  std::shared_ptr<KVTEntityResources> entityResources_ GUARDED_BY(monitor_);
  kvtcore::renderer::EntityRenderer* renderer_ GUARDED_BY(monitor_) = nullptr;
  NeededMap coordsNeeded_ GUARDED_BY(monitor_);
  KVTTileCoordsSet prefetchCoordsNeeded_ GUARDED_BY(monitor_);
  KVTTileCoordsSet activeCoords_ GUARDED_BY(monitor_);
  // The generator's answer whose coordinates are all and only the active set, reserved in the
  // render-tile cache; null once either changed otherwise. Needed requests then lie inside the
  // active set, as the frame that set this left them.
  std::shared_ptr<const std::vector<KVTTileCoordsPtr>> reservedList_ GUARDED_BY(monitor_);
  KVTTileCoordsSet coordsPendingStyleEpoch_ GUARDED_BY(monitor_);
  KVTTileCoordsTombstoneTracker coordTombstones_ GUARDED_BY(monitor_);
  bool networkGone_ GUARDED_BY(monitor_) = false;
  bool blockNetworkFetchesPendingStyleTables_ GUARDED_BY(monitor_) = false;

  platform::foundation::NotificationCenter::Token memoryWarningToken_;
  platform::foundation::NotificationCenter::Token cachesInvalidatedToken_;
};
