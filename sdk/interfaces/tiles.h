#pragma once

// What the kit's services call of the tile services ahead of them: the per-tile-type
// expiration table, the zoom-table quad tree and the per-map-ID custom style lookup, each
// rebuilt by the client parameters from server groups, and the server resource manager. Their makers (the class methods) go
// through the one installed `KVTTilesProvider`, which the tiles folder installs and tests
// replace (sdk/testing/tiles_stand_ins.h).
//
// Threads: the provider may be installed and read from any thread. Expiration tables are
// immutable; a quad tree and a style lookup are changed by their owner on the main thread.
// Without a provider, the class methods give null and report the miss.

#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTCacheStorage;
class KVTClientParameters;
class KVTCustomStyle;
class KVTObjectDataCache;
class KVTServerResource;
class KVTDASHConnection;
class KVTTileCoords;
class KVTTileType;
class KVTZoomTable;
struct KVTPoint2D;
class KVTMapIDRegistry;
class KVTMapID;
class KVTMapStyle;
class KVTSessionFetcherService;
class KVTTimingClock;
class KVTx_RNVCPMapsApiPaintConfig;
class KVTx_RNVTileTypeExpirationParametersProto;
class KVTx_RNVTileZoomProgressionProto;
class KVTx_RNVVectorMapsParametersProto;
class ZRCObjectArray;
class ZRCObjectDictionary;
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

// Immutable: how long each tile type's tiles stay fresh. The makers start from the table in
// which nothing expires; each `copyWith...` returns a new table with one part replaced.
class KVTTileTypeExpirations : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithVectorMapsParametersProto(ZRCRef<KVTx_RNVVectorMapsParametersProto> proto);
  // `templates`: an array of paint request templates.
  static std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates);
  static std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithExpirationsProto(ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto);

  // The per-tile duration from `pertileDurationInMinutes` (-1 when absent).
  virtual std::shared_ptr<KVTTileTypeExpirations>
  copyWithVectorMapsParametersProto(ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) const = 0;
  virtual std::shared_ptr<KVTTileTypeExpirations>
  copyWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates) const = 0;
  // Default and per-type expirations in ms, and the types that never expire.
  virtual std::shared_ptr<KVTTileTypeExpirations>
  copyWithExpirationsProto(ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) const = 0;

  // Milliseconds after which a tile of the type expires as a whole, or after which a single
  // vector tile must be refreshed; negative: never.
  virtual int64_t expirationPeriodMSForTileType(const KVTTileType& type) const = 0;
  virtual int64_t perTileExpirationPeriodMSForTileType(const KVTTileType& type) const = 0;
  // Both tables' rules, the shorter period winning; the receiver when merged with itself.
  virtual std::shared_ptr<KVTTileTypeExpirations>
  expirationsMergingExpirations(const std::shared_ptr<KVTTileTypeExpirations>& other) const = 0;
};

// The zoom-table lookup of the tile types.
class KVTZoomTableQuadTree : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTZoomTableQuadTree>
  quadTreeWithPaintTemplates(ZRCRef<ZRCObjectArray> templates, bool usePaintZoomTableForAllTypes);
  // Null when the zoom progression cannot be used.
  static std::shared_ptr<KVTZoomTableQuadTree>
  quadTreeWithProto(ZRCRef<KVTx_RNVTileZoomProgressionProto> proto,
                    ZRCRef<ZRCObjectArray> templates, bool usePaintZoomTableForAllTypes);

  virtual std::shared_ptr<KVTZoomTableQuadTree>
  copyWithPaintTemplates(ZRCRef<ZRCObjectArray> templates) const = 0;
  virtual void setUsePaintZoomTableForAllTypes(bool use) = 0;
  virtual bool usePaintZoomTableForAllTypes() const = 0;
  virtual bool isBaseZoomTableComplete() const = 0;

  // The zoom table of the type at a point (answers for one centre are cached), and at a tile's
  // centre (not cached; (0, 0) for null). Never null: the empty table when none applies.
  virtual std::shared_ptr<const KVTZoomTable> zoomTableForCenterPoint(const KVTPoint2D& point,
                                                                      const KVTTileType& type) = 0;
  virtual std::shared_ptr<const KVTZoomTable>
  zoomTableForCenterOfTileCoords(const KVTTileCoords* coords, const KVTTileType& type) = 0;
  // The child zoom of the tile's zoom in the table of the type's multi-zoom-styles type, or 21.
  virtual int32_t nextMultiZoomForCenterOfTileCoords(const KVTTileCoords& coords,
                                                     const KVTTileType& type) = 0;
  // The child zoom of the tile's zoom in the type's table, or -1.
  virtual int32_t maxTileZoomForTileCoords(const KVTTileCoords& coords,
                                           const KVTTileType& type) = 0;
};

// Paint configuration per map ID: for each map ID (by its identifier) and tile type, the
// server's paint request template. Entries are added and overwritten, never removed.
class KVTCustomStyleLookup : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using StyleMapping = std::map<const KVTTileType*, std::shared_ptr<KVTCustomStyle>>;

  // An empty lookup.
  static std::shared_ptr<KVTCustomStyleLookup> init();

  // Merges a maps-API paint configuration, with the map-ID configuration map (map ID to its
  // configuration), into the lookup.
  virtual void mergePaintConfig(ZRCRef<KVTx_RNVCPMapsApiPaintConfig> paintConfig,
                                ZRCRef<ZRCObjectDictionary> mapIdConfig) = 0;
  // Null when the map ID has no style for the tile type.
  virtual std::shared_ptr<KVTCustomStyle> customStyleForMapID(const std::string& mapID,
                                                              const KVTTileType& tileType) const = 0;
  // The map IDs with styles, and the styles of one (none for an unknown map ID).
  virtual std::vector<std::string> keyEnumerator() const = 0;
  virtual std::optional<StyleMapping> objectForKeyedSubscript(const std::string& mapID) const = 0;
};

// Posted by the services object, with the descriptor as the object, when a store it made was
// wiped or its files deleted: the caches on that store drop what they know of its rows.
inline constexpr char kKVTCacheStorageDidResetNotification[] = "kKVTCacheStorageDidReset";

// One Core Data store ("Tiles", "Objects") in a directory.
class KVTCacheStorageDescriptor : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // `modelBundle`: the bundle holding the data model; `modelName`: none for the default;
  // `resetHandler` (may be null): called at most once, after the store was reset or its files
  // deleted, with no lock held.
  static std::shared_ptr<KVTCacheStorageDescriptor>
  initWithName(std::string name, std::shared_ptr<platform::foundation::Object> modelBundle,
               std::optional<std::string> modelName, std::filesystem::path directory,
               std::function<void()> resetHandler = nullptr);

  virtual std::string name() const = 0;
  // The parent directory of the store's own directory.
  virtual std::filesystem::path storageDirectory() const = 0;
  // Deletes the store's files, so that the store is made afresh when opened.
  virtual void deleteStoreFiles() = 0;
  // The opened store, opening it on the first call; null when it could not be opened (then
  // for good).
  virtual std::shared_ptr<KVTCacheStorage> cacheStorage() = 0;
  // The store's own directory under `storageDirectory()`.
  virtual std::filesystem::path persistentStoreDirectory() const = 0;
  // Free bytes of the volume holding the store.
  virtual uint64_t fileSystemFreeSpace() const = 0;
};

class KVTTileFetcherContext;
class KVTTileService;

// Fetches tiles, keeping at most `requestMax` requests in flight at their tile services; later
// requests wait and are sent in arrival order as earlier ones end (status 1, 4 or 5).
class KVTTileFetcher : public platform::foundation::Object {
 public:
  // The tile-service callback (tiles/KVTTileRequest.h): the locked target, the service, the
  // requested coordinates, the status and the tile.
  using Callback = std::function<void(
      const std::shared_ptr<void>& target, KVTTileService* service,
      const std::shared_ptr<const KVTTileCoords>& coords, int32_t status,
      const std::shared_ptr<platform::foundation::Object>& tile)>;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTTileFetcher> initWithRequestMax(int32_t requestMax);

  // Queues a request; the context returned is the caller's handle of it. The callback reaches
  // the (weakly held) target with the coordinates as given here, also when `scrubTileParams`
  // sends them without their request parameters.
  virtual std::shared_ptr<KVTTileFetcherContext>
  requestTileCoords(std::shared_ptr<const KVTTileCoords> coords,
                    std::shared_ptr<KVTTileService> tileService, std::weak_ptr<void> target,
                    Callback callback, bool scrubTileParams) = 0;
  // A waiting request is never sent; one in flight delivers nothing more to its requester.
  virtual void dropRequest(const std::shared_ptr<KVTTileFetcherContext>& context) = 0;
};

// The registrar of the tile services of each tile type.
class KVTTileServiceRegistrar : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The kit passes no offline tile data cache.
  static std::shared_ptr<KVTTileServiceRegistrar>
  initWithFetcherService(std::shared_ptr<KVTSessionFetcherService> fetcherService,
                         std::shared_ptr<KVTDASHConnection> connection,
                         std::shared_ptr<KVTClientParameters> clientParameters,
                         std::shared_ptr<KVTCacheStorageDescriptor> tileCacheStorageDescriptor,
                         std::shared_ptr<KVTCacheStorageDescriptor> objectCacheStorageDescriptor,
                         std::shared_ptr<KVTTimingClock> timingClock,
                         std::shared_ptr<platform::foundation::Object> offlineTileDataCache,
                         std::shared_ptr<KVTMapIDRegistry> mapIDRegistry);

  // The default set of tile services.
  virtual std::shared_ptr<platform::foundation::Object> defaultTileServices() = 0;
  // Deletes every tile cache, then calls the handler (may be empty) on a background queue.
  virtual void deleteAllCachesWithCompletionHandler(std::function<void()> handler) = 0;

  // The set of tile services for a map ID (the map type is not used): its own set when the map
  // ID is cloud-styled, else the default set.
  virtual std::shared_ptr<platform::foundation::Object>
  tileServicesForMapID(const std::shared_ptr<const KVTMapID>& mapID, uint32_t mapType) = 0;
  // The set of a custom JSON style on a normal map (type 1), else the default set.
  virtual std::shared_ptr<platform::foundation::Object>
  tileServicesForMapStyle(const std::shared_ptr<const KVTMapStyle>& mapStyle, uint32_t mapType) = 0;
  // 0 no configuration, 1 configured without styles, 2 a style table URL, 3 a custom style.
  virtual uint32_t styleTypeForMapID(const KVTMapID& mapID) = 0;
  virtual int32_t styleVersionForMapID(const std::shared_ptr<const KVTMapID>& mapID) = 0;
  virtual bool templatesExistForMapID(const KVTMapID& mapID) = 0;
  virtual bool shouldNotifyStyleChangeForMapID(
      const KVTMapID& mapID, const std::optional<KVTCustomStyleLookup::StyleMapping>& styleMapping) = 0;
  // Every store the registrar knows, in the order it learned of them.
  virtual std::vector<std::shared_ptr<KVTCacheStorageDescriptor>> cacheStorageDescriptors() const = 0;
  // The default set, the navigation set if made, then the live styled sets.
  virtual std::vector<std::shared_ptr<platform::foundation::Object>> tileServiceRegistries() = 0;
  virtual std::shared_ptr<platform::foundation::Object> internalNavSDKTileServices() = 0;
  virtual std::shared_ptr<platform::foundation::Object> defaultStyleTableService() const = 0;
};

// Posted on the main queue (object: the registrar) after a maps-API parameter update, with the
// set of changed map IDs under kKVTMapStyleUpdatedMapIDsKey.
inline constexpr char kKVTMapStyleUpdatedNotification[] = "com.orbano.Maps.KVTMapStyleUpdatedNotification";
inline constexpr char kKVTMapStyleUpdatedMapIDsKey[] = "com.orbano.Maps.KVTMapStyleUpdatedMapIDsKey";

// A local source of resource images that answers before the caches and the network.
class KVTServerResourceOfflineLoader {
 public:
  virtual ~KVTServerResourceOfflineLoader() = default;
  // Null when it has none.
  virtual std::shared_ptr<platform::uikit::Image> imageForStringURL(const std::string& url,
                                                                    bool isImageLayer) = 0;
};

// What drawing code asks of the server resources: a resource by URL, or an icon composed from
// layers under a key, answered asynchronously on the caller's queue; what the memory cache holds
// under a key; and whether a resource is stale. The server resource manager is one; drawing code
// takes this alone, so that its tests can give it resources of their own.
//
// Threads: any.
class KVTServerResourceSource {
 public:
  using ResourceCallback = std::function<void(std::shared_ptr<KVTServerResource>)>;
  // Layer URL to its image → the composed image, or null.
  using CompositeIconBlock = std::function<std::shared_ptr<platform::uikit::Image>(
      const std::map<std::string, std::shared_ptr<platform::uikit::Image>>& layers)>;

  virtual ~KVTServerResourceSource() = default;

  virtual void
  requestResourceWithURLString(const std::string& url,
                               std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                               ResourceCallback callback) = 0;
  // One image composed from the layers' images, cached under `key`.
  virtual void requestLayeredResourceWithKey(
      const std::string& key, const std::vector<std::string>& layerURLStrings,
      CompositeIconBlock compositeIconBlock,
      std::shared_ptr<platform::dispatch::Queue> callbackQueue, ResourceCallback callback) = 0;
  virtual std::shared_ptr<KVTServerResource> resourceFromMemCacheForKey(const std::string& key) = 0;
  virtual bool isResourceStale(const KVTServerResource& resource) const = 0;
};

// The server resources (icons, images, style data) named by URL: from a count-limited memory
// cache, the offline loader, data URLs, the "Objects" store, or the map-data connection.
// Requests for one URL are coalesced; failures are remembered for five minutes, good
// resources for a day. Every callback runs once, asynchronously, on the queue its caller named.
// The tiles folder makes it (`KVTCoreServerResourceManagerImpl`): relative URLs are completed
// with the icon base URL of the client parameters before they go to the network.
//
// Threads: any; lookups started on the main thread move to the manager's serial work queue.
class KVTCoreServerResourceManager : public platform::foundation::Object,
                                     public KVTServerResourceSource {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The names its callers have always used for the source's callback types.
  using ResourceCallback = KVTServerResourceSource::ResourceCallback;
  using CompositeIconBlock = KVTServerResourceSource::CompositeIconBlock;

  // Through the provider. A capacity of 0 gives null; without a descriptor there is no disk
  // cache.
  static std::shared_ptr<KVTCoreServerResourceManager>
  initWithConnection(std::shared_ptr<KVTDASHConnection> connection,
                     std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
                     std::shared_ptr<KVTClientParameters> clientParameters,
                     std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor,
                     int64_t capacity, int64_t diskCapacity);

  // Starts the disk cache; the handler (may be empty) runs on the work queue once it started.
  virtual void startWithCompletionHandler(std::function<void()> handler) = 0;
  // Always asks the network; the reply still enters both caches.
  virtual void requestResourceSkippingCachesWithURLString(
      const std::string& url, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
      ResourceCallback callback) = 0;
  virtual void clearMemCache() = 0;
  // Memory first, then every disk entry; the handler (may be empty) runs when the disk is done.
  virtual void clearCachesWithCompletionHandler(std::function<void()> handler) = 0;
  // A loader replaces the current one, which is remembered; null puts the remembered one back.
  virtual void setOfflineResourceLoader(std::shared_ptr<KVTServerResourceOfflineLoader> loader) = 0;
  virtual std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader() const = 0;
  // Runs the block on the work queue after the work queued before it.
  virtual void flushPendingOperationsWithHandler(std::function<void()> handler) = 0;
  virtual bool isUsingDirectToPaint() const = 0;
  virtual std::shared_ptr<KVTObjectDataCache> objectCache() const = 0;
  virtual const std::shared_ptr<platform::dispatch::Queue>& sendQueue() const = 0;
  virtual const std::shared_ptr<platform::dispatch::Queue>& receiveQueue() const = 0;
};

namespace kvtcore::cachestorage {
// The tile de-obfuscation key used when tiles are decoded.
class KVTTileCrypt {
 public:
  static void LoadKey(const uint8_t* key, size_t length);
};
}  // namespace kvtcore::cachestorage

// What only the tiles folder can make. Installed once it exists; tests install stand-ins.
class KVTTilesProvider {
 public:
  virtual ~KVTTilesProvider() = default;
  virtual std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithVectorMapsParametersProto(ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) = 0;
  virtual std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates) = 0;
  virtual std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithExpirationsProto(ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) = 0;
  virtual std::shared_ptr<KVTZoomTableQuadTree>
  quadTreeWithPaintTemplates(ZRCRef<ZRCObjectArray> templates,
                             bool usePaintZoomTableForAllTypes) = 0;
  virtual std::shared_ptr<KVTZoomTableQuadTree>
  quadTreeWithProto(ZRCRef<KVTx_RNVTileZoomProgressionProto> proto,
                    ZRCRef<ZRCObjectArray> templates, bool usePaintZoomTableForAllTypes) = 0;
  virtual std::shared_ptr<KVTCustomStyleLookup> makeCustomStyleLookup() = 0;
  virtual std::shared_ptr<KVTCacheStorageDescriptor>
  makeCacheStorageDescriptor(std::string name,
                             std::shared_ptr<platform::foundation::Object> modelBundle,
                             std::optional<std::string> modelName, std::filesystem::path directory,
                             std::function<void()> resetHandler) = 0;
  virtual std::shared_ptr<KVTTileFetcher> makeTileFetcher(int32_t requestMax) = 0;
  virtual std::shared_ptr<KVTTileServiceRegistrar>
  makeTileServiceRegistrar(std::shared_ptr<KVTSessionFetcherService> fetcherService,
                           std::shared_ptr<KVTDASHConnection> connection,
                           std::shared_ptr<KVTClientParameters> clientParameters,
                           std::shared_ptr<KVTCacheStorageDescriptor> tileCacheStorageDescriptor,
                           std::shared_ptr<KVTCacheStorageDescriptor> objectCacheStorageDescriptor,
                           std::shared_ptr<KVTTimingClock> timingClock,
                           std::shared_ptr<platform::foundation::Object> offlineTileDataCache,
                           std::shared_ptr<KVTMapIDRegistry> mapIDRegistry) = 0;
  virtual void loadTileKey(const uint8_t* key, size_t length) = 0;
  virtual std::shared_ptr<KVTCoreServerResourceManager>
  makeServerResourceManager(std::shared_ptr<KVTDASHConnection> connection,
                            std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
                            std::shared_ptr<KVTClientParameters> clientParameters,
                            std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor,
                            int64_t capacity, int64_t diskCapacity) = 0;
};

// Installs the provider and returns the previous one (null: none).
std::shared_ptr<KVTTilesProvider> KVTSetTilesProvider(std::shared_ptr<KVTTilesProvider> provider);
std::shared_ptr<KVTTilesProvider> KVTInstalledTilesProvider();
