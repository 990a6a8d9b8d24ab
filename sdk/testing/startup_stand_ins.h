#pragma once

// Stand-ins for the collaborators the services start-up reaches through sdk/interfaces: the
// GPU resource cache and GL recovery, the display link, map-ID registry and my-location
// provider, the panorama choice and photo service, and (made by the network and tiles
// stand-in providers) the hybrid fetcher, reset controller, resource manager, cache storage
// descriptors, tile fetchers, tile service registrar and tile key. Each records what built it
// and what it was told.
//
// - A cache storage descriptor's `deleteStoreFiles` removes its store directory,
//   "<directory>/KVTCacheStorage-<name>", as the real store's files would go.
// - The resource cache picks GL unless Metal is asked for and the test offers Metal.
//
// Threads: every member may be called from any thread.

#include "platform/foundation/mutex.h"
#include "sdk/interfaces/gpu.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/interfaces/network.h"
#include "sdk/interfaces/panorama.h"
#include "sdk/interfaces/tiles.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// ----- GPU

class KVTTestSharedResourceCache final : public KVTVectorMapSharedResourceCache {
 public:
  KVTTestSharedResourceCache(bool metalRequested, bool metalActive)
      : metalRequested(metalRequested), metalActive(metalActive) {}
  bool isMetalActive() const override { return metalActive; }
  const bool metalRequested;
  const bool metalActive;
};

class KVTTestGPUProvider final : public KVTGPUProvider {
 public:
  std::shared_ptr<KVTVectorMapSharedResourceCache> makeSharedResourceCache(bool metal) override;
  void recoverGLStateResources() override { ++glRecoveries; }

  std::atomic<bool> offerMetal{false};
  std::atomic<int> glRecoveries{0};
  std::atomic<int> cachesMade{0};
};

// ----- Map view

class KVTTestDisplayLink final : public KVTDisplayLink {
 public:
  KVTTestDisplayLink(platform::uikit::Screen* screen,
                     std::shared_ptr<platform::foundation::Thread> renderingThread)
      : screen_(screen), renderingThread(std::move(renderingThread)) {}
  void addToRunLoop() override { ++addedToRunLoop; }
  // Start-up only makes the link; clients and ticks belong to the map view's own tests.
  void addClient(const std::shared_ptr<KVTDisplayLinkClient>&) override {}
  void addClientForRunLoopModes(const std::shared_ptr<KVTDisplayLinkClient>&,
                                std::vector<std::string>) override {}
  void removeClient(const KVTDisplayLinkClient*) override {}
  void updateFrameRate() override {}
  platform::uikit::Screen* screen() const override { return screen_; }
  std::shared_ptr<KVTScreenInfo> screenInfo() const override { return nullptr; }
  std::shared_ptr<platform::foundation::Thread> thread() const override {
    return renderingThread;
  }
  uint64_t frameNumber() const override { return 0; }
  double timestamp() const override { return 0; }
  double targetTimestamp() const override { return 0; }
  std::shared_ptr<platform::quartzcore::DisplayLink> displayLinkForTesting() const override {
    return nullptr;
  }

  platform::uikit::Screen* const screen_;
  const std::shared_ptr<platform::foundation::Thread> renderingThread;
  std::atomic<int> addedToRunLoop{0};
};

// Answers what a test set: tiers by map-ID identifier, background colours by identifier and
// map style, and the map IDs the next change reports.
class KVTTestMapIDRegistry final : public KVTMapIDRegistry {
 public:
  explicit KVTTestMapIDRegistry(std::shared_ptr<KVTClientParameters> clientParameters)
      : clientParameters(std::move(clientParameters)) {}
  const std::shared_ptr<KVTClientParameters> clientParameters;

  void setTier(const std::string& identifier, uint32_t tier);
  // The map-facts types the map ID enables for data-driven styling; describes the map ID (at
  // tier 0) when it had no tier.
  void setStylingMapFactsTypes(const std::string& identifier, std::set<int32_t> types);
  void setChangedMapIDs(std::vector<std::shared_ptr<const KVTMapID>> mapIDs);
  // The colour the map ID gives maps drawn in the engine map style `mapStyle`.
  void setBackgroundColor(const std::string& identifier, int32_t mapStyle,
                          std::shared_ptr<platform::uikit::Color> color);

  using KVTMapIDRegistry::parametersForMapID;
  // Null for a map ID never described.
  std::shared_ptr<const KVTMapIDParameters>
  parametersForMapID(const KVTMapID* mapID) const override;
  std::vector<std::shared_ptr<const KVTMapID>>
  changedMapIDsForMapsAPIParameters(const KVTx_RNVCPMapsApiParameters* parameters) override;
  // The rest knows nothing: no change, no cloud style.
  bool updateMapIdConfig(const KVTx_RNVCPMapsApiParameters_MapIdConfig*,
                         const std::shared_ptr<const KVTMapID>&) override {
    return false;
  }
  std::vector<std::shared_ptr<const KVTMapID>>
  changedMapIDsForMapIdConfig(const ZRCObjectDictionary*, bool) override {
    return {};
  }
  // Null without a map ID or a colour set for it and the style.
  std::shared_ptr<platform::uikit::Color> backgroundColorForMapID(const KVTMapID* mapID,
                                                                  int32_t mapType) const override;
  bool hasCloudStyleForMapID(const KVTMapID*, int32_t) const override { return false; }

 private:
  mutable platform::foundation::Mutex mutex_;
  std::map<std::string, uint32_t> tiers_ GUARDED_BY(mutex_);
  std::map<std::string, std::set<int32_t>> stylingTypes_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<const KVTMapID>> changed_ GUARDED_BY(mutex_);
  std::map<std::pair<std::string, int32_t>, std::shared_ptr<platform::uikit::Color>>
      backgroundColors_ GUARDED_BY(mutex_);
};

// Remembers what it is told; delivers nothing.
class KVTTestMyLocationProvider final : public KVTMyLocationProvider {
 public:
  bool isEnabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  std::shared_ptr<KVTMyLocationProviderDelegate> delegate() const override {
    return delegate_.lock();
  }
  void setDelegate(std::weak_ptr<KVTMyLocationProviderDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }
  std::optional<platform::corelocation::Location> lastLocation() const override {
    return std::nullopt;
  }
  double lastDeviceHeading() const override { return -1; }

 private:
  bool enabled_ = false;
  std::weak_ptr<KVTMyLocationProviderDelegate> delegate_;
};

class KVTTestMapViewProvider final : public KVTMapViewProvider {
 public:
  std::shared_ptr<KVTDisplayLink>
  makeDisplayLink(platform::uikit::Screen* screen,
                  std::shared_ptr<platform::foundation::Thread> renderingThread) override;
  std::shared_ptr<KVTMapIDRegistry>
  makeMapIDRegistry(std::shared_ptr<KVTClientParameters> clientParameters) override;
  std::shared_ptr<KVTMyLocationProvider> makeMyLocationProvider() override;

  std::vector<std::shared_ptr<KVTTestDisplayLink>> displayLinks() const;

 private:
  mutable platform::foundation::Mutex mutex_;
  std::vector<std::shared_ptr<KVTTestDisplayLink>> displayLinks_ GUARDED_BY(mutex_);
};

// ----- Panorama

class KVTTestPhotoService final : public KVTMobileMapsPhotoService {
 public:
  explicit KVTTestPhotoService(std::shared_ptr<KVTHybridFetcher> fetcher)
      : fetcher(std::move(fetcher)) {}
  const std::shared_ptr<KVTHybridFetcher> fetcher;
};

class KVTTestPanoramaProvider final : public KVTPanoramaProvider {
 public:
  int32_t lastStoredPanoramaMetalFlagValue() override { return storedMetalFlagValue; }
  std::shared_ptr<KVTMobileMapsPhotoService>
  makePhotoService(std::shared_ptr<KVTHybridFetcher> fetcher) override {
    return std::make_shared<KVTTestPhotoService>(std::move(fetcher));
  }

  std::atomic<int32_t> storedMetalFlagValue{0};
};

// ----- Network objects of the start-up (made by KVTTestNetworkProvider)

class KVTTestHybridFetcher final : public KVTHybridFetcher {
 public:
  std::shared_ptr<KVTDASHConnection> connection;
  std::shared_ptr<KVTDASHClientDescription> clientDescription_;
  std::shared_ptr<KVTDASHClientState> clientState_;
  std::shared_ptr<KVTCellularInfo> cellularInfo;
  std::optional<std::string> GRPCAPIKey;

  // The start-up tests only see how the fetcher was made; it makes no requests.
  bool shouldDisableConnections() const override { return false; }
  std::shared_ptr<KVTNetworkFetcherRequest>
  requestWithProto(ZRCRef<KVTx_ZRCMessage>, int32_t, const ZRCClass*, std::string,
                   KVTDASHProtobufferRequest::Handler,
                   std::shared_ptr<platform::foundation::Object>) override {
    return nullptr;
  }
  std::shared_ptr<KVTDASHConnection> dashConnection() const override { return connection; }
  std::shared_ptr<KVTDASHClientDescription> clientDescription() const override {
    return clientDescription_;
  }
  std::shared_ptr<KVTDASHClientState> clientState() const override { return clientState_; }
  std::shared_ptr<KVTRequestAllowlist> GRPCServerAllowlist() const override { return nullptr; }
  std::shared_ptr<KVTRequestAllowlist> GRPCZevAllowlist() const override { return nullptr; }
};

class KVTTestServerResetController final : public KVTServerResetController {
 public:
  KVTTestServerResetController(std::shared_ptr<KVTClientParameters> clientParameters,
                               std::shared_ptr<KVTMapsRavelogClient> logger)
      : clientParameters(clientParameters), logger(std::move(logger)) {}
  void setResetActionEnabled(bool enabled) override { actionEnabled = enabled; }
  bool resetActionEnabled() const override { return actionEnabled.load(); }
  // Signals are not evaluated: the start-up tests only see how the controller was made.
  void setLogger(std::shared_ptr<KVTServerResetLogging>) override {}
  bool shouldEvaluateResetSignal(const KVTx_RNVRResetSignal* signal) const override {
    return signal != nullptr;
  }
  void resetPersistedClientParametersIfNeededWithResetSignal(const KVTx_RNVRResetSignal*) override {
  }
  void
  resetPersistedClientParametersIfNeededWithResetSignal(const KVTx_RNVRResetSignal*,
                                                        const AllowedResetTimeBlock&) override {}
  void resetPersistedClientParametersIfNeededWithTimestamp(int64_t,
                                                           const AllowedResetTimeBlock&) override {}

  const std::weak_ptr<KVTClientParameters> clientParameters;
  const std::shared_ptr<KVTMapsRavelogClient> logger;
  std::atomic<bool> actionEnabled{false};
};

// Records how it was made and started; it holds no resources (requests answer nothing).
class KVTTestServerResourceManager final : public KVTCoreServerResourceManager {
 public:
  void startWithCompletionHandler(std::function<void()> handler) override;
  void requestResourceWithURLString(const std::string&, std::shared_ptr<platform::dispatch::Queue>,
                                    ResourceCallback) override {}
  void requestLayeredResourceWithKey(const std::string&, const std::vector<std::string>&,
                                     CompositeIconBlock, std::shared_ptr<platform::dispatch::Queue>,
                                     ResourceCallback) override {}
  void requestResourceSkippingCachesWithURLString(const std::string&,
                                                  std::shared_ptr<platform::dispatch::Queue>,
                                                  ResourceCallback) override {}
  std::shared_ptr<KVTServerResource> resourceFromMemCacheForKey(const std::string&) override {
    return nullptr;
  }
  bool isResourceStale(const KVTServerResource&) const override { return false; }
  void clearMemCache() override {}
  void clearCachesWithCompletionHandler(std::function<void()> handler) override {
    if (handler) handler();
  }
  void setOfflineResourceLoader(std::shared_ptr<KVTServerResourceOfflineLoader>) override {}
  std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader() const override {
    return nullptr;
  }
  void flushPendingOperationsWithHandler(std::function<void()> handler) override {
    if (handler) handler();
  }
  bool isUsingDirectToPaint() const override { return false; }
  std::shared_ptr<KVTObjectDataCache> objectCache() const override { return nullptr; }
  const std::shared_ptr<platform::dispatch::Queue>& sendQueue() const override { return queue_; }
  const std::shared_ptr<platform::dispatch::Queue>& receiveQueue() const override {
    return queue_;
  }

  std::shared_ptr<KVTDASHConnection> connection;
  std::shared_ptr<KVTClientParameters> clientParameters;
  std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor;
  int64_t capacity = 0;
  int64_t diskCapacity = 0;
  std::atomic<int> starts{0};

 private:
  const std::shared_ptr<platform::dispatch::Queue> queue_;
};

// ----- Tile objects of the start-up (made by KVTTestTilesProvider)

class KVTTestCacheStorageDescriptor final : public KVTCacheStorageDescriptor {
 public:
  KVTTestCacheStorageDescriptor(std::string name, std::filesystem::path directory)
      : name_(std::move(name)), directory_(std::move(directory)) {}
  std::string name() const override { return name_; }
  std::filesystem::path storageDirectory() const override { return directory_; }
  void deleteStoreFiles() override;
  // "<directory>/KVTCacheStorage-<name>".
  std::filesystem::path storeDirectory() const;
  // No store is ever opened.
  std::shared_ptr<KVTCacheStorage> cacheStorage() override { return nullptr; }
  std::filesystem::path persistentStoreDirectory() const override { return storeDirectory(); }
  uint64_t fileSystemFreeSpace() const override { return 0; }

  std::atomic<int> deletions{0};

 private:
  const std::string name_;
  const std::filesystem::path directory_;
};

class KVTTestTileFetcher final : public KVTTileFetcher {
 public:
  explicit KVTTestTileFetcher(int32_t requestMax) : requestMax(requestMax) {}
  // Start-up tests only check how the fetcher was made: it fetches nothing.
  std::shared_ptr<KVTTileFetcherContext> requestTileCoords(std::shared_ptr<const KVTTileCoords>,
                                                           std::shared_ptr<KVTTileService>,
                                                           std::weak_ptr<void>, Callback,
                                                           bool) override {
    return nullptr;
  }
  void dropRequest(const std::shared_ptr<KVTTileFetcherContext>&) override {}
  const int32_t requestMax;
};

class KVTTestTileServiceRegistrar final : public KVTTileServiceRegistrar {
 public:
  std::shared_ptr<platform::foundation::Object> defaultTileServices() override {
    return defaultServices;
  }
  void deleteAllCachesWithCompletionHandler(std::function<void()> handler) override;
  // Every map ID gets the default set; a map style gets `styledServices` when a test set them,
  // else the default set too.
  std::shared_ptr<platform::foundation::Object>
  tileServicesForMapID(const std::shared_ptr<const KVTMapID>&, uint32_t) override {
    return defaultServices;
  }
  std::shared_ptr<platform::foundation::Object>
  tileServicesForMapStyle(const std::shared_ptr<const KVTMapStyle>& mapStyle, uint32_t) override {
    return mapStyle != nullptr && styledServices != nullptr ? styledServices : defaultServices;
  }
  uint32_t styleTypeForMapID(const KVTMapID&) override { return 0; }
  int32_t styleVersionForMapID(const std::shared_ptr<const KVTMapID>&) override { return 1; }
  bool templatesExistForMapID(const KVTMapID&) override { return false; }
  bool shouldNotifyStyleChangeForMapID(
      const KVTMapID&, const std::optional<KVTCustomStyleLookup::StyleMapping>&) override {
    return false;
  }
  std::vector<std::shared_ptr<KVTCacheStorageDescriptor>> cacheStorageDescriptors() const override {
    return {tileCacheStorageDescriptor, objectCacheStorageDescriptor};
  }
  std::vector<std::shared_ptr<platform::foundation::Object>> tileServiceRegistries() override {
    return {defaultServices};
  }
  std::shared_ptr<platform::foundation::Object> internalNavSDKTileServices() override {
    return nullptr;
  }
  std::shared_ptr<platform::foundation::Object> defaultStyleTableService() const override {
    return nullptr;
  }

  std::shared_ptr<KVTSessionFetcherService> fetcherService;
  std::shared_ptr<KVTDASHConnection> connection;
  std::shared_ptr<KVTClientParameters> clientParameters;
  std::shared_ptr<KVTCacheStorageDescriptor> tileCacheStorageDescriptor;
  std::shared_ptr<KVTCacheStorageDescriptor> objectCacheStorageDescriptor;
  std::shared_ptr<KVTTimingClock> timingClock;
  std::shared_ptr<platform::foundation::Object> offlineTileDataCache;
  std::shared_ptr<KVTMapIDRegistry> mapIDRegistry;
  std::shared_ptr<platform::foundation::Object> defaultServices =
      std::make_shared<platform::foundation::Object>();
  std::shared_ptr<platform::foundation::Object> styledServices;
  std::atomic<int> cacheDeletions{0};
};

// Installs the GPU, map view and panorama stand-in providers for its lifetime, then the
// previous ones again.
class KVTScopedStartupProviders {
 public:
  KVTScopedStartupProviders();
  ~KVTScopedStartupProviders();
  KVTScopedStartupProviders(const KVTScopedStartupProviders&) = delete;
  KVTScopedStartupProviders& operator=(const KVTScopedStartupProviders&) = delete;

  KVTTestGPUProvider& gpu() { return *gpu_; }
  KVTTestMapViewProvider& mapView() { return *mapView_; }
  KVTTestPanoramaProvider& panorama() { return *panorama_; }

 private:
  const std::shared_ptr<KVTTestGPUProvider> gpu_ = std::make_shared<KVTTestGPUProvider>();
  const std::shared_ptr<KVTTestMapViewProvider> mapView_ =
      std::make_shared<KVTTestMapViewProvider>();
  const std::shared_ptr<KVTTestPanoramaProvider> panorama_ =
      std::make_shared<KVTTestPanoramaProvider>();
  std::shared_ptr<KVTGPUProvider> previousGPU_;
  std::shared_ptr<KVTMapViewProvider> previousMapView_;
  std::shared_ptr<KVTPanoramaProvider> previousPanorama_;
};
