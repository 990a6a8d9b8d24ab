#pragma once

// Where a vector map view gets the providers it makes for itself: labels, client vector
// operations, tiles, my-location, points, the indoor dimmer and the callout manager. The
// folders that own them install one maker for the process; tests install recording stand-ins.
// Without a maker the view has none of these providers and runs on without them.
//
// The tiles provider is seen through KVTVectorMapTiles, the part of it the map view drives
// (modes, stability inputs, performance modes); the maker adapts the real provider to it.
//
// Install and read from any thread; the makers are called on the main thread.

#include "Vector/KVTMapEntityProviders.h"

#include <cstdint>
#include <memory>

class KVTCoreClientParameters;
class KVTServerResourceManager;
class KVTStyleTableService;
class KVTTileCounterfactualLogger;
class KVTTileFetcher;
class KVTTileServiceRegistry;
class KVTVectorMapView;
namespace kvtcore::renderer {
class EntityRenderer;
}  // namespace kvtcore::renderer
namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

class KVTVectorMapTiles : public KVTEntityProvider {
 public:
  virtual bool isDarkMode() const = 0;
  virtual void setDarkMode(bool dark) = 0;
  virtual bool isNightMode() const = 0;
  virtual void setNightMode(bool night) = 0;
  virtual int mapImageMode() const = 0;
  virtual int mapVectorMode() const = 0;
  // The style the labels and client vector operations draw with.
  virtual int mapStyleForCurrentMode() const = 0;
  virtual void setNavigating(bool navigating) = 0;
  virtual void networkWasLost() = 0;
  virtual void networkWasFound() = 0;
  virtual uint32_t GLVectorTilePerformanceMode() const = 0;
  virtual void setGLVectorTilePerformanceMode(uint32_t mode,
                                              kvtcore::renderer::EntityRenderer* renderer) = 0;
  virtual void setFetchOnlyRequiredBaseTiles(bool only) = 0;
  virtual void setAllowTilePrefetch(bool allow) = 0;
  // Stability inputs.
  virtual bool lastTileUpdateHadAllTiles() const = 0;
  virtual bool lastTileUpdateHadNoTiles() const = 0;
  virtual bool lastTileUpdateHadRequestsInFlight() const = 0;
  virtual bool updatePending() const = 0;
  virtual bool startupFirstBasemapTileDidRender() const = 0;
  virtual bool startupAllBasemapTilesDidRender() const = 0;
  virtual bool startupAllIdealTilesDidRender() const = 0;
};

class KVTVectorMapProviderMaker {
 public:
  virtual ~KVTVectorMapProviderMaker() = default;
  virtual std::shared_ptr<KVTLabelsEntityProvider> createLabelsEntityProvider(
      const std::shared_ptr<KVTStyleTableService>& styleTableService,
      const std::shared_ptr<KVTCoreClientParameters>& clientParameters, uint32_t mapFlags,
      const std::shared_ptr<KVTTileCounterfactualLogger>& tileCounterfactualLogger,
      const std::shared_ptr<KVTServerResourceManager>& resourceManager,
      const std::shared_ptr<platform::foundation::Thread>& renderingThread) = 0;
  virtual std::shared_ptr<KVTClientVectorOpsEntityProvider> createClientVectorOpsEntityProvider(
      const std::shared_ptr<KVTServerResourceManager>& resourceManager,
      const std::shared_ptr<KVTStyleTableService>& styleTableService,
      const std::shared_ptr<KVTLabelsEntityProvider>& labels) = 0;
  virtual std::shared_ptr<KVTVectorMapTiles> createTilesEntityProvider(
      KVTVectorMapView& map, const std::shared_ptr<KVTTileServiceRegistry>& tileServiceRegistry,
      const std::shared_ptr<KVTStyleTableService>& styleTableService,
      const std::shared_ptr<KVTTileFetcher>& tileFetcher,
      const std::shared_ptr<KVTCoreClientParameters>& clientParameters,
      const std::shared_ptr<KVTServerResourceManager>& resourceManager,
      const std::shared_ptr<KVTTileCounterfactualLogger>& tileCounterfactualLogger,
      uint32_t mapFlags, const std::shared_ptr<KVTLabelsEntityProvider>& labels) = 0;
  virtual std::shared_ptr<KVTMyLocationEntityProvider>
  createMyLocationEntityProvider(bool navMapColors2Enabled) = 0;
  virtual std::shared_ptr<KVTColoredOverlayEntityProvider>
  createColoredOverlayEntityProvider(uint32_t argb, int passID, bool stencilCheck) = 0;
  virtual std::shared_ptr<KVTPointsEntityProvider>
  createPointsEntityProvider(KVTVectorMapView& map,
                             const std::shared_ptr<KVTCoreClientParameters>& clientParameters) = 0;
  virtual std::shared_ptr<KVTLegacyCalloutManager>
  createCalloutManager(const std::shared_ptr<KVTLabelsEntityProvider>& labels) = 0;
};

// Installs the maker and returns the previous one (null: none).
std::shared_ptr<KVTVectorMapProviderMaker>
KVTSetVectorMapProviderMaker(std::shared_ptr<KVTVectorMapProviderMaker> maker);
std::shared_ptr<KVTVectorMapProviderMaker> KVTInstalledVectorMapProviderMaker();
