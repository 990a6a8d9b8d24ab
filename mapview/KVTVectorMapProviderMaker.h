#pragma once

// Where a vector map view gets the providers it makes for itself: labels, client vector
// operations, tiles, my-location, points, the indoor dimmer and the callout manager. The
// folders that own them install one maker for the process; tests install recording stand-ins.
// Without an installed maker the view uses this base, which makes the real providers of every
// kind and the callout manager. A maker may give null for any of them (a test's stand-in that
// leaves one out): the view runs on without a provider it was not given.
//
// The tiles and labels providers are seen through KVTVectorMapTiles and KVTVectorMapLabels,
// what of them the map view drives (modes, stability inputs, performance modes, labeling
// state); the base maker adapts the real tiles and labels providers to them.
//
// Install and read from any thread; the makers are called on the main thread.

#include "Vector/base/KVTMapEntityProviders.h"
#include "Vector/labeling/labeler_timing.h"
#include "model/geometry/kvt_coordinate.h"
#include "platform/coregraphics/geometry.h"
#include "sdk/features/feature_id.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class KVTCoreClientParameters;
class KVTCoreIndoorBuilding;
class KVTIndoorState;
class KVTLabelsEntityProvider;
class KVTServerResourceManager;
class KVTStyleTableService;
class KVTTileCounterfactualLogger;
class KVTTileFetcher;
class KVTTileObserver;
class KVTTileOverlay;
class KVTTileServiceRegistry;
class KVTTileType;
class KVTVectorMapView;
namespace kvtcore::renderer {
class EntityRenderer;
}  // namespace kvtcore::renderer
namespace kvtcore::vector {
class GeometryAnnotationApplier;
class LabelSnapshot;
}  // namespace kvtcore::vector
namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

// What became of a placeholder label (a label that reserves room for what the host draws, named
// by its placeholder id) in a labeling pass: the map view reads them from the labels' snapshot.
struct KVTPlaceholderUpdate {
  enum State : int32_t { kPlaced = 0, kGone = 1, kUnchanged = 2 };
  uint64_t placeholderId = 0;
  State state = kPlaced;
};

// What the labeling behaviour reports to whoever listens, on the rendering thread or any other.
class KVTLabelingBehaviorListener {
 public:
  virtual ~KVTLabelingBehaviorListener() = default;
  virtual void LabelingBehaviorStateUpdate(bool running, bool stable, bool labelingDeferred,
                                           bool delayedRendering, bool rendererHadUpdates) = 0;
  // Labeling settled on new labels; `lastStableSnapshot` is the behaviour's snapshot of them
  // (null when it has none), which also says what became of each placeholder label.
  virtual void LabelingBehaviorFinishedLabeling(
      std::shared_ptr<const kvtcore::vector::LabelSnapshot> lastStableSnapshot) = 0;
  // `timing`: the summed durations of the job's passes.
  virtual void LabelingBehaviorLabelingJobCompleted(const kvtcore::vector::LabelerTiming& timing,
                                                    const std::set<int32_t>& tags,
                                                    int64_t labelCount,
                                                    bool selectPinDidRender) = 0;
};

// What the map view drives of its labels provider; the labeling bridge's provider implements
// it beside what the tiles provider asks of it.
class KVTVectorMapLabels : public KVTEntityProvider {
 public:
  virtual void addLabelingBehaviorListener(std::shared_ptr<KVTLabelingBehaviorListener>) = 0;
  virtual void
  removeLabelingBehaviorListener(const std::shared_ptr<KVTLabelingBehaviorListener>&) = 0;
  virtual void updateMapStyle(int mapStyle) = 0;
  virtual void setNavigating(bool navigating) = 0;
  virtual void setCameraMoving(bool moving) = 0;
  virtual void setShouldAnimateLabels(bool animate) = 0;
  virtual bool isCameraFollowingUser() const = 0;
  virtual void setCameraFollowingUser(bool following) = 0;
  virtual bool isLabelingEnabled() const = 0;
  virtual void setLabelingEnabled(bool enabled) = 0;
  // The same object as the tiles provider takes it; null for stand-ins without one.
  virtual std::shared_ptr<KVTLabelsEntityProvider> labelsForTiles() { return nullptr; }
  // Whether labels of client operations wait to be handed to the labeler.
  virtual bool hasLabelsAwaitingLabeler() const { return false; }
  // Frames of the map's own controls, in the map view's points: no label is placed where it
  // would meet one. Stand-ins place no labels.
  virtual void setLabelExclusionFrames(const std::vector<platform::coregraphics::Rect>& frames) {
    (void)frames;
  }
};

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

  // What the map view passes through to its tiles. Stand-ins that draw no tiles keep the
  // defaults: nothing changes and nothing is known.
  virtual bool preferHighContrastDrivingStyle() const { return false; }
  virtual void setPreferHighContrastDrivingStyle(bool prefer) { (void)prefer; }
  virtual bool preferHighDetailNavigationStyle() const { return false; }
  virtual void setPreferHighDetailNavigationStyle(bool prefer) { (void)prefer; }
  virtual void setMapImageMode(int imageMode, int vectorMode) { (void)imageMode, (void)vectorMode; }
  virtual bool isBuildingsEnabled() const { return false; }
  virtual void setBuildingsEnabled(bool enabled) { (void)enabled; }
  virtual bool shouldMakePOIsTappable() const { return false; }
  virtual void setMakePOIsTappable(bool tappable) { (void)tappable; }
  virtual const KVTTileType* baseTileType() const { return nullptr; }
  virtual void addTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) { (void)overlay; }
  virtual void removeTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) { (void)overlay; }
  // The overlays the tiles come from, base map first.
  virtual std::vector<std::shared_ptr<KVTTileOverlay>> tileOverlays() const { return {}; }
  virtual std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier>
  geometryAnnotationApplier() const {
    return nullptr;
  }
  virtual void setTileServiceRegistry(std::shared_ptr<KVTTileServiceRegistry> registry) {
    (void)registry;
  }
  // Indoor maps: the state the tiles draw by (null while indoor display is off), the building
  // with focus, the observers that read buildings from base tiles, and the indoor level under
  // a coordinate (invalid when none is known).
  virtual std::shared_ptr<KVTIndoorState> indoorState() const { return nullptr; }
  virtual void setIndoorState(std::shared_ptr<KVTIndoorState> indoorState) { (void)indoorState; }
  virtual void setFocusedBuilding(std::shared_ptr<KVTCoreIndoorBuilding> building) {
    (void)building;
  }
  virtual void addTileObserver(const std::shared_ptr<KVTTileObserver>& observer) { (void)observer; }
  virtual void removeTileObserver(const std::shared_ptr<KVTTileObserver>& observer) {
    (void)observer;
  }
  virtual KVTFeatureID levelIDForCoordinate(const KVTCoordinate& coordinate) {
    (void)coordinate;
    return kKVTFeatureIDInvalid;
  }
};

class KVTVectorMapProviderMaker {
 public:
  virtual ~KVTVectorMapProviderMaker() = default;
  // The base makes the real providers; the points provider draws through the map's client
  // vector operations, and the callout manager files callouts with the labels provider it is
  // given (null without one).
  virtual std::shared_ptr<KVTVectorMapLabels> createLabelsEntityProviderWithStyleTableService(
      const std::shared_ptr<KVTStyleTableService>& styleTableService,
      const std::shared_ptr<KVTCoreClientParameters>& clientParameters, uint32_t mapFlags,
      const std::shared_ptr<KVTTileCounterfactualLogger>& tileCounterfactualLogger,
      const std::shared_ptr<KVTServerResourceManager>& resourceManager,
      const std::shared_ptr<platform::foundation::Thread>& renderingThread);
  virtual std::shared_ptr<KVTClientVectorOpsEntityProvider> createClientVectorOpsEntityProvider(
      const std::shared_ptr<KVTServerResourceManager>& resourceManager,
      const std::shared_ptr<KVTStyleTableService>& styleTableService,
      const std::shared_ptr<KVTVectorMapLabels>& labels);
  virtual std::shared_ptr<KVTVectorMapTiles> createTilesEntityProviderWithMap(
      KVTVectorMapView& map, const std::shared_ptr<KVTTileServiceRegistry>& tileServiceRegistry,
      const std::shared_ptr<KVTStyleTableService>& styleTableService,
      const std::shared_ptr<KVTTileFetcher>& tileFetcher,
      const std::shared_ptr<KVTCoreClientParameters>& clientParameters,
      const std::shared_ptr<KVTServerResourceManager>& resourceManager,
      const std::shared_ptr<KVTTileCounterfactualLogger>& tileCounterfactualLogger,
      uint32_t mapFlags, const std::shared_ptr<KVTVectorMapLabels>& labels);
  virtual std::shared_ptr<KVTMyLocationEntityProvider>
  createMyLocationEntityProvider(bool navMapColors2Enabled);
  virtual std::shared_ptr<KVTDimmingEntityProvider>
  createColoredOverlayEntityProvider(uint32_t argb, int passID, bool stencilCheck);
  virtual std::shared_ptr<KVTPointsEntityProvider>
  createPointsEntityProvider(KVTVectorMapView& map,
                             const std::shared_ptr<KVTCoreClientParameters>& clientParameters);
  virtual std::shared_ptr<KVTLegacyCalloutManager>
  createCalloutManager(const std::shared_ptr<KVTVectorMapLabels>& labels);
};

// Installs the maker and returns the previous one (null: none).
std::shared_ptr<KVTVectorMapProviderMaker>
KVTSetVectorMapProviderMaker(std::shared_ptr<KVTVectorMapProviderMaker> maker);
std::shared_ptr<KVTVectorMapProviderMaker> KVTInstalledVectorMapProviderMaker();
