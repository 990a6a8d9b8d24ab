/*
 * Keeps the one provider maker installed for the process and builds the real providers when the
 * base maker is used. A mutex-guarded slot holds the installed maker, which a map view copies out
 * and then calls to create its providers. The base maker wraps the real tiles and labels providers
 * in adapters that forward the view's calls and add only what the providers lack: remembered style
 * preferences, wrapped labeling listeners and a level lookup. Labels have to be made first,
 * because the client operations, tiles and callout creators take the labels adapter and reach the
 * real provider through labelsForTiles().
 */
#include "mapview/KVTVectorMapProviderMaker.h"

#include "Vector/indoor/KVTColoredOverlayEntityProvider.h"
#include "Vector/labeling/KVTClientVectorOpsEntityProviderImpl.h"
#include "Vector/labeling/KVTLabelsEntityProviderImpl.h"
#include "Vector/labeling/KVTLegacyCalloutManagerImpl.h"
#include "Vector/labeling/placed_label_snapshot.h"
#include "Vector/labels/callout_shared_state.h"
#include "Vector/my_location/KVTMyLocationEntityProviderImpl.h"
#include "Vector/poi/KVTPointsEntityProviderImpl.h"
#include "Vector/tiles_provider/KVTTilesEntityProvider.h"
#include "mapview/KVTVectorMapView.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "platform/foundation/mutex.h"
#include "tiles/overlays/KVTVectorTileOverlay.h"

#include <utility>
#include <vector>

namespace {

// A function-local static is built on first use, and the language makes that thread-safe, so a
// maker can be installed even from another file's static initialiser.
platform::foundation::Mutex& MakerMutex() {
  static platform::foundation::Mutex mutex;
  return mutex;
}

// Hands out a reference to the shared slot itself, so callers must hold MakerMutex() for as long
// as they use it. The slot starts out null.
std::shared_ptr<KVTVectorMapProviderMaker>& MakerSlot() {
  static std::shared_ptr<KVTVectorMapProviderMaker> maker;
  return maker;
}

}  // namespace

// Passing null uninstalls the maker. With A installed, installing B leaves B in the slot and
// returns A, which a caller can pass back later to restore it.
std::shared_ptr<KVTVectorMapProviderMaker>
KVTSetVectorMapProviderMaker(std::shared_ptr<KVTVectorMapProviderMaker> maker) {
  platform::foundation::MutexLock lock(MakerMutex());
  // Swapping leaves the previous maker in the parameter, which then becomes the return value. The
  // old maker is therefore not destroyed while the mutex is held, and its destructor may itself
  // call these functions.
  std::swap(MakerSlot(), maker);
  return maker;
}

// Null means nothing is installed, and the caller falls back to a plain KVTVectorMapProviderMaker.
std::shared_ptr<KVTVectorMapProviderMaker> KVTInstalledVectorMapProviderMaker() {
  platform::foundation::MutexLock lock(MakerMutex());
  // The pointer is copied before the lock is released, so the caller's maker stays alive even if
  // another thread replaces it straight afterwards.
  return MakerSlot();
}

namespace {

// The real tiles provider as the map view drives it.
class TilesAdapter final : public KVTVectorMapTiles {
 public:
  // Needs a non-null provider, since every forwarding method dereferences it unchecked.
  // createTilesEntityProviderWithMap() tests for null before it wraps.
  explicit TilesAdapter(std::shared_ptr<KVTTilesEntityProvider> tiles) : tiles_(std::move(tiles)) {}

  // Resources and camera are moved on because the adapter keeps neither; the renderer is a plain
  // pointer that is only passed through.
  void didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                         std::shared_ptr<KVTEntityResources> resources,
                         kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) override {
    tiles_->didCreateRenderer(renderer, std::move(resources), std::move(camera));
  }
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override {
    tiles_->willDestroyRenderer(renderer);
  }
  // The view asks this before handing over a renderer that is not OpenGL, so the real provider's
  // answer decides whether the tiles take part in such a renderer's life cycle.
  bool supportsMetal() const override { return tiles_->supportsMetal(); }
  void wasBoundToEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override {
    tiles_->wasBoundToEntityUIHandler(handler);
  }
  void wasReleasedFromEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override {
    tiles_->wasReleasedFromEntityUIHandler(handler);
  }
  void willPauseRenderer(kvtcore::renderer::EntityRenderer* renderer) override {
    tiles_->willPauseRenderer(renderer);
  }
  void didResumeRenderer(kvtcore::renderer::EntityRenderer* renderer) override {
    tiles_->didResumeRenderer(renderer);
  }

  // The modes are read back from the provider on each call and not cached here, so a change the
  // provider makes by itself shows at once.
  bool isDarkMode() const override { return tiles_->isDarkMode(); }
  void setDarkMode(bool dark) override { tiles_->setDarkMode(dark); }
  bool isNightMode() const override { return tiles_->isNightMode(); }
  void setNightMode(bool night) override { tiles_->setNightMode(night); }
  int mapImageMode() const override { return tiles_->mapImageMode(); }
  int mapVectorMode() const override { return tiles_->mapVectorMode(); }
  int mapStyleForCurrentMode() const override { return tiles_->mapStyleForCurrentMode(); }
  void setNavigating(bool navigating) override { tiles_->setNavigating(navigating); }
  void networkWasLost() override { tiles_->networkWasLost(); }
  void networkWasFound() override { tiles_->networkWasFound(); }
  uint32_t GLVectorTilePerformanceMode() const override {
    return tiles_->GLVectorTilePerformanceMode();
  }
  void setGLVectorTilePerformanceMode(uint32_t mode,
                                      kvtcore::renderer::EntityRenderer* renderer) override {
    tiles_->setGLVectorTilePerformanceMode(mode, renderer);
  }
  void setFetchOnlyRequiredBaseTiles(bool only) override {
    tiles_->setFetchOnlyRequiredBaseTiles(only);
  }
  void setAllowTilePrefetch(bool allow) override { tiles_->setAllowTilePrefetch(allow); }
  bool lastTileUpdateHadAllTiles() const override { return tiles_->lastTileUpdateHadAllTiles(); }
  bool lastTileUpdateHadNoTiles() const override { return tiles_->lastTileUpdateHadNoTiles(); }
  bool lastTileUpdateHadRequestsInFlight() const override {
    return tiles_->lastTileUpdateHadRequestsInFlight();
  }
  bool updatePending() const override { return tiles_->updatePending(); }
  bool startupFirstBasemapTileDidRender() const override {
    return tiles_->startupFirstBasemapTileDidRender();
  }
  bool startupAllBasemapTilesDidRender() const override {
    return tiles_->startupAllBasemapTilesDidRender();
  }
  bool startupAllIdealTilesDidRender() const override {
    return tiles_->startupAllIdealTilesDidRender();
  }

  // The provider takes the two style preferences without reporting them back.
  bool preferHighContrastDrivingStyle() const override { return preferHighContrast_; }
  void setPreferHighContrastDrivingStyle(bool prefer) override {
    // The copy kept here is what the getter reports. It starts as false and follows only calls
    // made through this adapter, so a preference set directly on the provider would not show.
    preferHighContrast_ = prefer;
    tiles_->setPreferHighContrastDrivingStyle(prefer);
  }
  bool preferHighDetailNavigationStyle() const override { return preferHighDetail_; }
  void setPreferHighDetailNavigationStyle(bool prefer) override {
    // Remembered in the same way as the contrast preference; the two are independent, and setting
    // one leaves the other as it was.
    preferHighDetail_ = prefer;
    tiles_->setPreferHighDetailNavigationStyle(prefer);
  }
  void setMapImageMode(int imageMode, int vectorMode) override {
    tiles_->setMapImageMode(imageMode, vectorMode);
  }
  bool isBuildingsEnabled() const override { return tiles_->isBuildingsEnabled(); }
  void setBuildingsEnabled(bool enabled) override { tiles_->setBuildingsEnabled(enabled); }
  bool shouldMakePOIsTappable() const override { return tiles_->shouldMakePOIsTappable(); }
  void setMakePOIsTappable(bool tappable) override { tiles_->setMakePOIsTappable(tappable); }
  const KVTTileType* baseTileType() const override { return tiles_->baseTileType(); }
  void addTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) override {
    tiles_->addTileOverlay(overlay);
  }
  void removeTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) override {
    tiles_->removeTileOverlay(overlay);
  }
  std::vector<std::shared_ptr<KVTTileOverlay>> tileOverlays() const override {
    return tiles_->tileOverlays();
  }
  std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier>
  geometryAnnotationApplier() const override {
    return tiles_->geometryAnnotationApplier();
  }
  void setTileServiceRegistry(std::shared_ptr<KVTTileServiceRegistry> registry) override {
    tiles_->setTileServiceRegistry(std::move(registry));
  }
  std::shared_ptr<KVTIndoorState> indoorState() const override { return tiles_->indoorState(); }
  void setIndoorState(std::shared_ptr<KVTIndoorState> indoorState) override {
    tiles_->setIndoorState(std::move(indoorState));
  }
  // The indoor overlays and the building fade read the focus from the indoor state.
  void setFocusedBuilding(std::shared_ptr<KVTCoreIndoorBuilding> building) override {
    // With no indoor state the building is dropped and not remembered, so the focus has to be set
    // again once a state exists. The const reference keeps a returned temporary alive for the
    // whole block.
    if (const std::shared_ptr<KVTIndoorState>& state = tiles_->indoorState()) {
      state->setFocusedBuilding(std::move(building));
    }
  }
  void addTileObserver(const std::shared_ptr<KVTTileObserver>& observer) override {
    tiles_->addTileObserver(observer);
  }
  void removeTileObserver(const std::shared_ptr<KVTTileObserver>& observer) override {
    tiles_->removeTileObserver(observer);
  }
  // The indoor overlay knows the levels' outlines; without one (indoor display off, or not
  // in this map mode) no level is known.
  KVTFeatureID levelIDForCoordinate(const KVTCoordinate& coordinate) override {
    for (const std::shared_ptr<KVTTileOverlay>& overlay : tiles_->tileOverlays()) {
      // The cast picks out the first indoor overlay. With overlays of base map, indoor and
      // traffic, the base map gives null, the indoor one answers and the third is not looked at.
      if (auto indoor = std::dynamic_pointer_cast<KVTIndoorVectorTileOverlay>(overlay)) {
        // This answer is final even when it is the invalid id; later overlays are not tried.
        return indoor->levelIDForCoordinate(coordinate);
      }
    }
    return kKVTFeatureIDInvalid;
  }

 private:
  // The pointer is const, so an adapter serves one provider for its whole life; another provider
  // needs another adapter.
  const std::shared_ptr<KVTTilesEntityProvider> tiles_;
  bool preferHighContrast_ = false;
  bool preferHighDetail_ = false;
};

// A map view's listener as the labeling behaviour calls it.
class LabelingListenerAdapter final : public kvtcore::vector::LabelingBehavior::Listener {
 public:
  // Needs a non-null listener, because the reports below call it unchecked;
  // addLabelingBehaviorListener() turns null away before wrapping.
  explicit LabelingListenerAdapter(std::shared_ptr<KVTLabelingBehaviorListener> listener)
      : listener_(std::move(listener)) {}

  // Gives back the wrapped listener so that removal can find this wrapper by comparing pointers.
  const std::shared_ptr<KVTLabelingBehaviorListener>& listener() const { return listener_; }

  void LabelingBehaviorFinishedLabeling(kvtcore::vector::LabelingBehavior* behavior) override {
    // The map's listener gets the snapshot in place of the behaviour, and a null behaviour becomes
    // a null snapshot. The call stays on whatever thread the behaviour reports from.
    listener_->LabelingBehaviorFinishedLabeling(
        behavior != nullptr ? behavior->last_stable_snapshot() : nullptr);
  }
  void LabelingBehaviorLabelingJobCompleted(kvtcore::vector::LabelerTiming timing,
                                            KVTx_corex::flat_hash_set<int> tags, int labelCount,
                                            bool selectPinDidRender) override {
    // The unordered hash set is copied into an ordered one, so tags 7 and 2 arrive as 2, 7. The
    // label count widens from int to 64 bits.
    listener_->LabelingBehaviorLabelingJobCompleted(
        timing, std::set<int32_t>(tags.begin(), tags.end()), labelCount, selectPinDidRender);
  }
  void LabelingBehaviorStateUpdate(kvtcore::vector::LabelingBehavior*, bool running, bool stable,
                                   bool labelingDeferred, bool delayedRendering,
                                   bool rendererHadUpdates) override {
    // The behaviour pointer is left out, since the map's listener interface has no place for it;
    // the five flags pass through in the same order.
    listener_->LabelingBehaviorStateUpdate(running, stable, labelingDeferred, delayedRendering,
                                           rendererHadUpdates);
  }

 private:
  const std::shared_ptr<KVTLabelingBehaviorListener> listener_;
};

// The real labels provider as the map view drives it.
class LabelsAdapter final : public KVTVectorMapLabels {
 public:
  // The provider is held as its concrete type, because labelsForTiles() gives it to creators that
  // cast back to that type.
  explicit LabelsAdapter(std::shared_ptr<KVTLabelsEntityProviderImpl> labels)
      : labels_(std::move(labels)) {}

  void didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                         std::shared_ptr<KVTEntityResources> resources,
                         kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) override {
    labels_->didCreateRenderer(renderer, std::move(resources), std::move(camera));
  }
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override {
    labels_->willDestroyRenderer(renderer);
  }
  bool supportsMetal() const override { return labels_->supportsMetal(); }
  void wasBoundToEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override {
    labels_->wasBoundToEntityUIHandler(handler);
  }
  void wasReleasedFromEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override {
    labels_->wasReleasedFromEntityUIHandler(handler);
  }
  void willPauseRenderer(kvtcore::renderer::EntityRenderer* renderer) override {
    labels_->willPauseRenderer(renderer);
  }
  void didResumeRenderer(kvtcore::renderer::EntityRenderer* renderer) override {
    labels_->didResumeRenderer(renderer);
  }

  // A listener added twice is wrapped twice and removed one wrapper at a time.
  void addLabelingBehaviorListener(std::shared_ptr<KVTLabelingBehaviorListener> listener) override {
    if (listener == nullptr) return;
    auto adapter = std::make_shared<LabelingListenerAdapter>(std::move(listener));
    // The wrapper goes into the list before the next line moves the pointer away. The list and the
    // provider must know the same wrapper, or removal could not name the one that was registered.
    listeners_.push_back(adapter);
    labels_->addLabelingBehaviorListener(std::move(adapter));
  }
  void removeLabelingBehaviorListener(
      const std::shared_ptr<KVTLabelingBehaviorListener>& listener) override {
    // Finds the first wrapper around this listener and removes only that one: from A, B, A,
    // removing A leaves B, A. A listener that was not added is ignored.
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
      if ((*it)->listener() != listener) continue;
      // The provider lets go first, while the iterator still points at the wrapper; erasing comes
      // after, because it invalidates the iterator.
      labels_->removeLabelingBehaviorListener(*it);
      listeners_.erase(it);
      // Returning here also keeps the loop from advancing the iterator that erase() has just
      // invalidated.
      return;
    }
  }
  void updateMapStyle(int mapStyle) override { labels_->updateMapStyle(mapStyle); }
  void setNavigating(bool navigating) override { labels_->setNavigating(navigating); }
  void setCameraMoving(bool moving) override { labels_->setCameraMoving(moving); }
  void setShouldAnimateLabels(bool animate) override { labels_->setShouldAnimateLabels(animate); }
  bool isCameraFollowingUser() const override { return labels_->isCameraFollowingUser(); }
  void setCameraFollowingUser(bool following) override {
    labels_->setCameraFollowingUser(following);
  }
  bool isLabelingEnabled() const override { return labels_->isLabelingEnabled(); }
  void setLabelingEnabled(bool enabled) override { labels_->setLabelingEnabled(enabled); }
  // Hands out the real provider and not the adapter. The creators below rely on this when they
  // cast the result to KVTLabelsEntityProviderImpl.
  std::shared_ptr<KVTLabelsEntityProvider> labelsForTiles() override { return labels_; }
  bool hasLabelsAwaitingLabeler() const override { return labels_->hasLabelsAwaitingLabeler(); }
  void setLabelExclusionFrames(const std::vector<platform::coregraphics::Rect>& frames) override {
    labels_->setLabelExclusionFrames(frames);
  }

 private:
  const std::shared_ptr<KVTLabelsEntityProviderImpl> labels_;
  // Wrappers in the order they were added. No lock guards the list, so adding and removing have to
  // happen on one thread at a time.
  std::vector<std::shared_ptr<LabelingListenerAdapter>> listeners_;
};

}  // namespace

std::shared_ptr<KVTVectorMapLabels>
KVTVectorMapProviderMaker::createLabelsEntityProviderWithStyleTableService(
    const std::shared_ptr<KVTStyleTableService>& styleTableService,
    const std::shared_ptr<KVTCoreClientParameters>& clientParameters, uint32_t mapFlags,
    const std::shared_ptr<KVTTileCounterfactualLogger>& tileCounterfactualLogger,
    const std::shared_ptr<KVTServerResourceManager>& resourceManager,
    const std::shared_ptr<platform::foundation::Thread>& renderingThread) {
  // The view gets only the adapter; the real provider behind it stays reachable through
  // labelsForTiles() for the creators that run later.
  return std::make_shared<LabelsAdapter>(KVTLabelsEntityProviderImpl::initWithStyleTableService(
      styleTableService, clientParameters, mapFlags, tileCounterfactualLogger, resourceManager,
      renderingThread));
}

std::shared_ptr<KVTClientVectorOpsEntityProvider>
KVTVectorMapProviderMaker::createClientVectorOpsEntityProvider(
    const std::shared_ptr<KVTServerResourceManager>& resourceManager,
    const std::shared_ptr<KVTStyleTableService>& styleTableService,
    const std::shared_ptr<KVTVectorMapLabels>& labels) {
  // The labels argument comes out null in three cases: no labels given, labels whose
  // labelsForTiles() is null, and a provider of another type, where the cast fails. The client
  // operations provider is made in each of them.
  return KVTClientVectorOpsEntityProviderImpl::initWithResourceManager(
      resourceManager, styleTableService,
      labels != nullptr
          ? std::dynamic_pointer_cast<KVTLabelsEntityProviderImpl>(labels->labelsForTiles())
          : nullptr);
}

std::shared_ptr<KVTVectorMapTiles> KVTVectorMapProviderMaker::createTilesEntityProviderWithMap(
    KVTVectorMapView& map, const std::shared_ptr<KVTTileServiceRegistry>& tileServiceRegistry,
    const std::shared_ptr<KVTStyleTableService>& styleTableService,
    const std::shared_ptr<KVTTileFetcher>& tileFetcher,
    const std::shared_ptr<KVTCoreClientParameters>& clientParameters,
    const std::shared_ptr<KVTServerResourceManager>& resourceManager,
    const std::shared_ptr<KVTTileCounterfactualLogger>& tileCounterfactualLogger, uint32_t mapFlags,
    const std::shared_ptr<KVTVectorMapLabels>& labels) {
  // tilesProviderMap() returns a shared pointer to the view, so the view must already be owned by
  // one; this cannot be called from its constructor. Unlike the client operations, the tiles take
  // the labels provider through its interface, without a cast.
  auto tiles = KVTTilesEntityProvider::initWithMap(
      map.tilesProviderMap(), tileServiceRegistry, styleTableService, tileFetcher, clientParameters,
      resourceManager, tileCounterfactualLogger, mapFlags,
      labels != nullptr ? labels->labelsForTiles() : nullptr);
  // Null is passed on unwrapped so that the view can see that it has no tiles provider. An adapter
  // around null would look present and fail on its first call.
  if (tiles == nullptr) return nullptr;
  return std::make_shared<TilesAdapter>(std::move(tiles));
}

std::shared_ptr<KVTMyLocationEntityProvider>
KVTVectorMapProviderMaker::createMyLocationEntityProvider(bool navMapColors2Enabled) {
  return KVTMyLocationEntityProviderImpl::initWithNavMapColors2Enabled(navMapColors2Enabled);
}

std::shared_ptr<KVTDimmingEntityProvider>
KVTVectorMapProviderMaker::createColoredOverlayEntityProvider(uint32_t argb, int passID,
                                                              bool stencilCheck) {
  // The pass number is cast to the enum without a range check, so callers must give a valid pass;
  // the map view gives 20.
  return KVTColoredOverlayEntityProvider::initWithColor(
      argb, static_cast<kvtcore::renderer::KVTPassID>(passID), stencilCheck);
}

// Reads the client operations provider from the view, so the view must have stored it already. If
// it is missing or of another type, the cast passes null on.
std::shared_ptr<KVTPointsEntityProvider> KVTVectorMapProviderMaker::createPointsEntityProvider(
    KVTVectorMapView& map, const std::shared_ptr<KVTCoreClientParameters>& clientParameters) {
  // The dots go to the map's client-vector-ops provider, made before this one.
  return KVTPointsEntityProviderImpl::initWithMap(
      std::dynamic_pointer_cast<KVTClientVectorOpsEntityProviderImpl>(
          map.clientVectorOpsEntityProvider()),
      clientParameters);
}

std::shared_ptr<KVTLegacyCalloutManager>
KVTVectorMapProviderMaker::createCalloutManager(const std::shared_ptr<KVTVectorMapLabels>& labels) {
  // The manager files callouts with the labels provider it is given; without one there is
  // nowhere to draw them.
  auto impl = labels != nullptr
                  ? std::dynamic_pointer_cast<KVTLabelsEntityProviderImpl>(labels->labelsForTiles())
                  : nullptr;
  if (impl == nullptr) return nullptr;
  // Each manager gets a shared state of its own, so the callouts of two maps do not meet in it.
  return KVTLegacyCalloutManagerImpl::initWithSharedState(
      std::make_shared<kvtcore::vector::CalloutSharedState>(), std::move(impl));
}
