#pragma once

// KVTTileServiceRegistrarImpl: the kit's one registrar of tile-service sets and style-table
// services. It owns the default set and the default style-table service, the navigation
// layer's set (made on first use) and, held weakly so they live only while a map view holds
// them, one set per custom JSON style and one per cloud-styled map ID. Every set beyond the
// default keeps its tiles in a store of its own under the "Tiles" store's directory
// ("StyledMap-<map ID>", the style's cache name, "KVTNavSDKTileCacheName"); each map ID's style
// tables live in "Styles-<map ID>" under the "Objects" store's directory.
//
// At construction, StyledMap stores whose newest file is more than 30 days old are removed:
// map IDs the host stopped using would otherwise keep their tiles on disk for ever.
//
// Threads: any thread. The registrar's lock guards the styled sets' tables and the list of
// stores; sets are built under it (building makes no callbacks). Style-change notifications
// are posted on the main queue; the delete-all handler runs on a background global queue.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTTileServices.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTMapIDRegistry;
class KVTSDKTileServices;
class KVTSessionFetcherService;
class KVTStyleTableService;

// A store named `name` beside `base` (same model and directory).
std::shared_ptr<KVTCacheStorageDescriptor>
KVTCustomCacheStorageDescriptor(const std::shared_ptr<KVTCacheStorageDescriptor>& base,
                                std::string name);

class KVTTileServiceRegistrarImpl final : public KVTTileServiceRegistrar {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  struct Configuration {
    std::shared_ptr<KVTSessionFetcherService> fetcherService;
    std::shared_ptr<KVTDASHConnection> connection;
    std::shared_ptr<KVTClientParameters> clientParameters;
    std::shared_ptr<KVTCacheStorageDescriptor> tileCacheStorageDescriptor;
    std::shared_ptr<KVTCacheStorageDescriptor> objectCacheStorageDescriptor;
    std::shared_ptr<KVTTimingClock> timingClock;
    std::shared_ptr<KVTOfflineTileDataCache> offlineTileDataCache;
    std::shared_ptr<KVTMapIDRegistry> mapIDRegistry;
    // How each set makes its services and persistent caches (KVTTileServices.h).
    KVTTileServiceMaker serviceMaker;
    KVTTileDataCacheMaker tileDataCacheMaker;
  };

  static std::shared_ptr<KVTTileServiceRegistrarImpl>
  initWithConfiguration(Configuration configuration);
  KVTTileServiceRegistrarImpl(Private, Configuration configuration);
  ~KVTTileServiceRegistrarImpl() override;

  std::shared_ptr<platform::foundation::Object> defaultTileServices() override;
  void deleteAllCachesWithCompletionHandler(std::function<void()> handler) override;
  std::shared_ptr<platform::foundation::Object>
  tileServicesForMapID(const std::shared_ptr<const KVTMapID>& mapID, uint32_t mapType) override;
  std::shared_ptr<platform::foundation::Object>
  tileServicesForMapStyle(const std::shared_ptr<const KVTMapStyle>& mapStyle,
                          uint32_t mapType) override;
  uint32_t styleTypeForMapID(const KVTMapID& mapID) override;
  int32_t styleVersionForMapID(const std::shared_ptr<const KVTMapID>& mapID) override;
  bool templatesExistForMapID(const KVTMapID& mapID) override;
  bool shouldNotifyStyleChangeForMapID(
      const KVTMapID& mapID,
      const std::optional<KVTCustomStyleLookup::StyleMapping>& styleMapping) override;
  std::vector<std::shared_ptr<KVTCacheStorageDescriptor>> cacheStorageDescriptors() const override;
  std::vector<std::shared_ptr<platform::foundation::Object>> tileServiceRegistries() override;
  std::shared_ptr<platform::foundation::Object> internalNavSDKTileServices() override;
  std::shared_ptr<platform::foundation::Object> defaultStyleTableService() const override;

  // Typed forms of the above.
  const std::shared_ptr<KVTSDKTileServices>& defaultSDKTileServices() const {
    return defaultTileServices_;
  }
  std::vector<std::shared_ptr<KVTSDKTileServices>> sdkTileServiceRegistries();
  std::vector<std::shared_ptr<KVTTileService>> activeTileServices();

  // Reacts to a client-parameter update that lists the maps-API group (147).
  void handleClientParametersUpdatedNotification(const platform::foundation::Notification& note);

 private:
  mutable platform::foundation::Mutex mutex_;

  void clearStaleTileDataCaches();
  // Builders run under the lock, so no two callers build one set (and two sets never share a
  // store); building calls nothing that comes back to the registrar.
  std::shared_ptr<KVTStyleTableService>
  buildStyleTableServiceForMapIdentifier(const std::optional<std::string>& identifier)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  std::shared_ptr<KVTSDKTileServices>
  buildTileServicesForMapStyle(const std::shared_ptr<const KVTMapStyle>& mapStyle)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  std::shared_ptr<KVTSDKTileServices>
  buildTileServicesForMapID(const std::shared_ptr<const KVTMapID>& mapID)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  std::shared_ptr<KVTSDKTileServices> makeSet(std::shared_ptr<KVTCacheStorageDescriptor> store,
                                              std::shared_ptr<KVTStyleTableService> styles,
                                              std::shared_ptr<const KVTMapID> mapID,
                                              std::shared_ptr<const KVTMapStyle> mapStyle,
                                              bool flattenBuildings);
  std::shared_ptr<KVTCacheStorageDescriptor>
  addStore(const std::shared_ptr<KVTCacheStorageDescriptor>& parent, std::string name)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const Configuration configuration_;
  std::vector<std::shared_ptr<KVTCacheStorageDescriptor>>
      cacheStorageDescriptors_ GUARDED_BY(mutex_);
  std::shared_ptr<KVTSDKTileServices> internalNavSDKTileServices_ GUARDED_BY(mutex_);
  // Set once at construction.
  std::shared_ptr<KVTStyleTableService> defaultStyleTableService_;
  std::shared_ptr<KVTSDKTileServices> defaultTileServices_;
  // Held weakly: a set lives while a map view holds it, and is rebuilt on the next request.
  std::map<uint64_t, std::weak_ptr<KVTSDKTileServices>> jsonStylingTileServices_ GUARDED_BY(mutex_);
  std::map<std::string, std::weak_ptr<KVTSDKTileServices>>
      cloudStylingTileServices_ GUARDED_BY(mutex_);
  platform::foundation::NotificationCenter::Token observer_;
};
