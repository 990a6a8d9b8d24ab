#include "Vector/tiles_provider/KVTTilesEntityProvider.h"

#include "Vector/base/KVTEntityUIHandler.h"
#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/base/model_renderer_value.h"
#include "Vector/indoor/building_group_fade_behavior.h"
#include "Vector/indoor/indoor_label_update_delegate.h"
#include "Vector/indoor/render_label.h"
#include "Vector/styling/geometry_annotation_applier.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "Vector/tiles_provider/KVTLabelsEntityProvider.h"
#include "Vector/tiles_provider/KVTRavUDTimerAccuracy.h"
#include "Vector/tiles_provider/KVTTileOverlayState.h"
#include "Vector/tiles_provider/KVTTilesProviderMap.h"
#include "Vector/tiles_provider/label_snapshot.h"
#include "Vector/tiles_provider/tile_label_provider.h"
#include "Vector/tiles_provider/tile_updater_behavior.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "metrics/counterfactual/tile_counterfactual_logger.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform/additions/thread_blocks_additions.h"
#include "platform/dispatch/queue.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/vector/camera.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/device/KVTScreenInfo.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "tiles/KVTTileCoordsGenerator.h"
#include "tiles/KVTTileService.h"
#include "tiles/KVTTileServices.h"
#include "tiles/KVTTileType.h"
#include "tiles/image_overlays/KVTImageTileOverlay.h"
#include "tiles/overlays/KVTVectorTileOverlay.h"

#include <algorithm>
#include <cmath>
#include <limits>

constinit const platform::foundation::ObjectClass KVTTilesEntityProvider::kClass{
    "KVTTilesEntityProvider", &platform::foundation::Object::kClass};

// Pure mapping from modes to tile types, so applyModes can compare the result with what its slots
// hold. Image mode 1 with vector mode 2, not navigating, gives satellite as base, the base vector
// type as roads, transit as extra and a labels type. Image mode 0 with the same vector mode puts
// the vector type in the base slot and names no roads type.
KVTOverlayConfig KVTTilesEntityProvider::overlayConfigForImageMode(int32_t imageMode,
                                                                   int32_t vectorMode,
                                                                   bool /*isSharedRenderer*/,
                                                                   bool hasIndoor, bool navigating,
                                                                   bool darkMode) {
  KVTOverlayConfig config;
  const KVTTileType* raster = nullptr;
  switch (imageMode) {
  case 1:
  case 3:
    raster = KVTTileTypeSatellite();
    break;
  case 2:
    // Dark terrain is for browsing: while navigating, the ordinary terrain type is used even in
    // dark mode. mapStyleForImageMode applies the same condition when it picks 45 or 44, so tiles
    // and style change together.
    raster = darkMode && !navigating ? KVTTileTypeTerrainDark() : KVTTileTypeTerrain();
    break;
  default:
    break;
  }
  // Indoor tiles need an image mode of 0, because the indoor overlay is built on the base slot's
  // vector service. With a raster base there would be no such service to build on.
  config.needIndoor = imageMode == 0 && hasIndoor && !navigating;

  const KVTTileType* vector = nullptr;
  const KVTTileType* navZoom = nullptr;
  const KVTTileType* extra = nullptr;
  switch (vectorMode) {
  case 1:
  case 6:
  case 7:
  case 8:
    vector = KVTTileTypeBase();
    // These modes take a separate tile type for the navigation zoom table, while modes 2 to 5 use
    // the base type for both tables. The tiles themselves still come from the base type.
    navZoom = KVTTileTypeBaseRoutevo();
    break;
  case 2:
    vector = navZoom = KVTTileTypeBase();
    extra = navigating ? nullptr : KVTTileTypeTransit();
    break;
  case 3:
    vector = navZoom = KVTTileTypeBase();
    break;
  case 4:
    vector = navZoom = KVTTileTypeBase();
    extra = KVTTileTypeBuilding3D();
    break;
  case 5:
    vector = navZoom = KVTTileTypeBase();
    extra = KVTTileTypeBicyclingOverlay();
    break;
  default:
    break;
  }
  // An unlisted vector mode leaves no vector tiles, so neither a floor plan nor separate labels
  // have anything to go with. With a raster image mode the result is then the bare raster base.
  if (vector == nullptr) config.needIndoor = false;
  if (vector != nullptr) config.labelsTileType = KVTTileTypeLabelsOnly();
  config.vectorNavZoomTileType = navZoom;
  config.extraOverlayTileType = extra;
  // A raster takes the base slot for both zoom tables and pushes the vector tiles up into the
  // roads slot, where they are drawn with vectorNavZoomTileType as their navigation table.
  if (raster != nullptr) {
    config.baseTileType = raster;
    config.baseNavZoomTileType = raster;
    config.roadsTileType = vector;
  } else {
    config.baseTileType = vector;
    config.baseNavZoomTileType = navZoom;
  }
  return config;
}

// Checks run from most to least specific, and the first match wins: image mode, then vector mode,
// then the driving preferences. Outside navigation darkMode usually picks the variant, during
// navigation nightMode does. Image mode 0, vector mode 1, navigating at night with high detail
// preferred gives 38; the same map not navigating in dark mode gives 27, if high contrast is off.
int32_t KVTTilesEntityProvider::mapStyleForImageMode(int32_t imageMode, int32_t vectorMode,
                                                     bool /*isSharedRenderer*/, bool navigating,
                                                     bool darkMode, bool nightMode,
                                                     bool preferHighContrastDrivingStyle,
                                                     bool preferHighDetailNavigationStyle,
                                                     bool enableBicycleNav) {
  switch (imageMode) {
  case 3:
    return 25;
  case 2:
    return darkMode && !navigating ? 45 : 44;
  case 1:
    // With satellite imagery, vector mode 7 changes the style during navigation alone; the other
    // combinations share 11. Neither darkMode nor nightMode is looked at here.
    return navigating && vectorMode == 7 ? 43 : 11;
  default:
    break;
  }
  switch (vectorMode) {
  case 2:
  case 3:
    return darkMode ? 30 : 18;
  case 8:
    return darkMode ? 49 : 48;
  case 6:
    if (!navigating) return darkMode ? 27 : 8;
    return nightMode ? 27 : 8;
  case 5:
    if (!navigating) return darkMode ? 27 : 8;
    // Bicycle navigation has a day style of its own behind the flag: by day it gives 4 with the
    // flag on and 8 with it off. At night both ways give 5.
    if (enableBicycleNav) return nightMode ? 5 : 4;
    return nightMode ? 5 : 8;
  default:
    break;
  }
  // Tested before the navigation check, so this preference applies while browsing too, and there
  // it follows nightMode rather than darkMode. It also outranks the high-detail preference when
  // both are set. Vector modes 2, 3, 5, 6 and 8 have returned before this point and ignore it.
  if (preferHighContrastDrivingStyle) return nightMode ? 5 : 4;
  if (!navigating) return darkMode ? 27 : 8;
  if (preferHighDetailNavigationStyle) return nightMode ? 38 : 37;
  return nightMode ? 5 : 4;
}

// ----- Creation

std::shared_ptr<KVTTilesEntityProvider> KVTTilesEntityProvider::initWithMap(
    const std::shared_ptr<KVTTilesProviderMap>& map,
    std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTCoreClientParameters> clientParameters,
    std::shared_ptr<KVTServerResourceManager> resourceManager,
    std::shared_ptr<KVTTileCounterfactualLogger> tileCounterfactualLogger, uint32_t mapFlags,
    std::shared_ptr<KVTLabelsEntityProvider> labelsEntityProvider) {
  // The object must be owned by a shared_ptr before it is set up: bindTileOverlay calls
  // shared_from_this, and the callbacks below need a weak reference. That is why the set-up
  // happens here and not in the constructor.
  auto provider = std::make_shared<KVTTilesEntityProvider>(Private{});
  provider->map_ = map;
  // Without a map there is no rendering thread either, and updateTileUpdaterBehavior then runs its
  // blocks directly on the caller's thread.
  if (map) provider->renderingThread_ = map->renderingThread();
  provider->tileServiceRegistry_ = std::move(tileServiceRegistry);
  provider->styleTableService_ = std::move(styleTableService);
  provider->tileFetcher_ = std::move(tileFetcher);
  provider->clientParameters_ = std::move(clientParameters);
  provider->resourceManager_ = std::move(resourceManager);
  provider->tileCounterfactualLogger_ = std::move(tileCounterfactualLogger);
  provider->labelsEntityProvider_ = std::move(labelsEntityProvider);
  // Two independent bits of mapFlags are read: a value of 6 turns on both tappable points of
  // interest and cache-only services, 4 turns on just the second. The cache-only flag is read when
  // a base overlay is built, so it has to be set before setMapImageMode below.
  provider->makePOIsTappable_ = (mapFlags & 2) != 0;
  provider->tileServicesCacheOnly_ = (mapFlags & 4) != 0;
  provider->performanceMode_ =
      kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::ModelRendererValue<uint32_t>>(
          new kvtcore::vector::ModelRendererValue<uint32_t>(
              "KVTTilesEntityProvider::_performanceMode", 76, 0),
          kvtcore::KVTx_base::kAdoptReference);
  // Builds the first overlays, so the services, fetcher and parameters above must already be in
  // place. geometryAnnotationApplier_ is created later in this function; didCreateRenderer
  // rebuilds the slots through updateTileOverlays, and the vector overlays made there receive it.
  provider->setMapImageMode(0, 1);
  if (provider->clientParameters_) {
    // Both callbacks below capture this weak reference. A strong one would make the notification
    // centre, or the applier that the provider itself owns, keep the provider alive, and the
    // destructor that removes the observer would not run.
    std::weak_ptr<KVTTilesEntityProvider> weak = provider;
    provider->clientParametersToken_ =
        platform::foundation::NotificationCenter::defaultCenter()->addObserver(
            kKVTClientParametersUpdated, provider->clientParameters_.get(),
            [weak](const platform::foundation::Notification& notification) {
              auto self = weak.lock();
              // Group 5 carries what decides the labels overlay.
              if (self && KVTClientParametersGroupTypeUpdated(notification, 5)) self->applyModes();
            });
    if (auto flag = provider->clientParameters_->enablePolygonAnnotations();
        flag && flag->isEnabled()) {
      provider->geometryAnnotationApplier_ =
          kvtcore::vector::GeometryAnnotationApplier::CreateGeometryAnnotationApplier(
              provider->tileCounterfactualLogger_, [weak] {
                // The refresh goes through initiateTileOverlayRefresh, which moves to the main
                // queue, so this callback does not walk tileOverlays_ on whatever thread the
                // applier calls from.
                if (auto self = weak.lock()) self->initiateTileOverlayRefresh();
              });
    }
  }
  return provider;
}

KVTTilesEntityProvider::KVTTilesEntityProvider(Private) {}

KVTTilesEntityProvider::~KVTTilesEntityProvider() {
  // The observer was registered under the same condition, so without client parameters there is no
  // token to give back.
  if (clientParameters_) {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(
        clientParametersToken_);
  }
  std::lock_guard<std::mutex> lock(boundTileOverlaysLock_);
  // Walks the map itself and disregards the counts: an overlay bound several times still gets one
  // unbind, which matches the single bindConsumer call it received.
  for (auto& [raw, entry] : boundTileOverlays_) entry.first->unbind();
  boundTileOverlays_.clear();
}

// Falls back to 1.0 when the map is gone or has no screen info, so maxTileEdgeLength still gets a
// usable size.
float KVTTilesEntityProvider::uiScale() const {
  auto map = map_.lock();
  const auto info = map ? map->screenInfo() : nullptr;
  return info ? static_cast<float>(info->scale()) : 1.0f;
}

// ----- Modes

void KVTTilesEntityProvider::setMapImageMode(int32_t imageMode, int32_t vectorMode) {
  // There is no early return for equal modes, because initWithMap relies on this call to build the
  // first overlays. Repeating the same modes is cheap in overlays: applyModes leaves a slot alone
  // when its type already matches.
  mapImageMode_ = imageMode;
  mapVectorMode_ = vectorMode;
  applyModes();
}

void KVTTilesEntityProvider::setNavigating(bool navigating) {
  if (navigating == navigating_) return;
  navigating_ = navigating;
  // The behaviour hears of the new flag before applyModes queues any overlay changes, so overlays
  // inserted for navigation meet a behaviour that already knows it is navigating.
  updateTileUpdaterBehavior([navigating](BehaviorRef* b) { (*b)->SetIsNavigation(navigating); });
  applyModes();
}

void KVTTilesEntityProvider::setNightMode(bool nightMode) {
  if (nightMode == nightMode_) return;
  nightMode_ = nightMode;
  // Night mode plays no part in overlayConfigForImageMode; what changes here is the style that
  // applyModes hands out in its last step. Dark mode, by contrast, can also swap the terrain base
  // overlay.
  applyModes();
}

void KVTTilesEntityProvider::setDarkMode(bool darkMode) {
  if (darkMode == darkMode_) return;
  darkMode_ = darkMode;
  applyModes();
}

void KVTTilesEntityProvider::setPreferHighContrastDrivingStyle(bool prefer) {
  if (prefer == preferHighContrastDrivingStyle_) return;
  preferHighContrastDrivingStyle_ = prefer;
  // The preference affects the style number and no tile type, so the overlays stay and the slot
  // comparison in applyModes is skipped.
  updateGlobalMapStyle();
}

void KVTTilesEntityProvider::setPreferHighDetailNavigationStyle(bool prefer) {
  if (prefer == preferHighDetailNavigationStyle_) return;
  preferHighDetailNavigationStyle_ = prefer;
  updateGlobalMapStyle();
}

void KVTTilesEntityProvider::setFetchOnlyRequiredBaseTiles(bool fetchOnly) {
  if (fetchOnly == fetchOnlyRequiredBaseTiles_) return;
  // Stored as well as sent, because without a behaviour the block is dropped; didCreateRenderer
  // passes the stored value to the next behaviour.
  fetchOnlyRequiredBaseTiles_ = fetchOnly;
  updateTileUpdaterBehavior(
      [fetchOnly](BehaviorRef* b) { (*b)->SetBaseTilesOnlyPerfMode(fetchOnly); });
}

void KVTTilesEntityProvider::setAllowTilePrefetch(bool allow) {
  if (allow == allowTilePrefetch_) return;
  allowTilePrefetch_ = allow;
  updateTileUpdaterBehavior([allow](BehaviorRef* b) { (*b)->SetAllowTilePrefetch(allow); });
}

void KVTTilesEntityProvider::setIndoorState(std::shared_ptr<KVTIndoorState> indoorState) {
  if (indoorState == indoorState_) return;
  // Must be set before applyModes, which reads the member to decide whether the indoor slot is
  // wanted, and before any overlay state is made, as that may watch the indoor state's mutations.
  indoorState_ = indoorState;
  // Clearing the state keeps the labels provider's delegate: it goes with the next state.
  if (indoorState && labelsEntityProvider_) {
    labelsEntityProvider_->setLabelUpdateDelegate(
        std::make_shared<kvtcore::vector::IndoorLabelUpdateDelegate>(indoorState));
  }
  updateTileUpdaterBehavior([indoorState](BehaviorRef* b) { (*b)->SetIndoorState(indoorState); });
  applyModes();
  // An indoor overlay that stayed must reach the new state's floor animation too.
  if (indoorState && indoorTileOverlay_) passIndoorTileOverlayToBehavior();
}

void KVTTilesEntityProvider::setBuildingsEnabled(bool enabled) {
  // Kept in a member so that a base overlay built later starts with the same setting; applyModes
  // applies it on creation.
  buildingsEnabled_ = enabled;
  if (baseTileOverlay_) baseTileOverlay_->setBuildingsEnabled(enabled);
}

void KVTTilesEntityProvider::setMakePOIsTappable(bool tappable) {
  // Taken out and put back, so that every item is judged again under the new flag; in one
  // transaction, so that the map looks for its on-screen accessible items once, not per item.
  auto handler = entityUIHandler_.lock();
  if (handler) handler->startAccessibleUIItemTransaction();
  removeItemsInTappableItems(tileTapItems_);
  removeItemsInTappableItems(labelTapItems_);
  // The flag may change only between removal and re-adding, since isTappableItem reads it when
  // addItemsInTappableItems decides whether to register an item for taps.
  makePOIsTappable_ = tappable;
  addItemsInTappableItems(tileTapItems_);
  addItemsInTappableItems(labelTapItems_);
  if (handler) handler->commitAccessibleUIItemTransaction();
}

void KVTTilesEntityProvider::setTileServiceRegistry(
    std::shared_ptr<KVTTileServiceRegistry> registry) {
  // Stays true until ProcessMapStabilityChanges sees the first frame result after the swap. The
  // overlays hold services taken from the old registry, so updateTileOverlays replaces the slots
  // even where the tile type is unchanged.
  updatePending_ = true;
  tileServiceRegistry_ = std::move(registry);
  updateTileOverlays();
}

void KVTTilesEntityProvider::setGLVectorTilePerformanceMode(
    uint32_t mode, kvtcore::renderer::EntityRenderer* renderer) {
  performanceMode_->setModelValue(mode);
  if (renderer) performanceMode_->UpdateRendererValue(renderer, [](auto*) { return 1u; });
}

uint32_t KVTTilesEntityProvider::GLVectorTilePerformanceMode() const {
  return performanceMode_->modelValue();
}

const KVTTileType* KVTTilesEntityProvider::baseTileType() const {
  if (baseTileOverlay_ == nullptr || baseTileOverlay_->tileService() == nullptr) return nullptr;
  return baseTileOverlay_->tileService()->serverTileType();
}

// Result in pixels, rounded down. With the default multiplier and a screen scale of 2 it is 0.9 *
// 2 * 256 = 460.8, so 460; a server multiplier of 1.0 at scale 3 gives 768.
uint32_t KVTTilesEntityProvider::maxTileEdgeLength() const {
  // How far a raster tile may be magnified on screen before it is split is the server's to
  // tune; 0.9 of a 256-point tile until it says otherwise.
  float multiplier = 0.9f;
  if (const auto group = InjectKVTSatelliteParameters()) {
    const auto satellite = group->satelliteParameters();
    // A multiplier that is not a positive number cannot size a tile: the default stays.
    if (satellite != nullptr && satellite->hasMagnificationRatioDensityMultiplier() &&
        satellite->magnificationRatioDensityMultiplier() > 0 &&
        std::isfinite(satellite->magnificationRatioDensityMultiplier())) {
      multiplier = satellite->magnificationRatioDensityMultiplier();
    }
  }
  const float length = multiplier * uiScale() * 256.0f;
  // Written as a negated comparison so that NaN is caught along with zero and negative lengths;
  // `length <= 0` would let NaN through to the integer cast.
  if (!(length > 0)) return 0;
  // The largest uint32_t is not representable as a float and rounds up to 4294967296. Comparing
  // with >= therefore saturates before the cast, which would be undefined for a value that does
  // not fit.
  constexpr float kLongest = static_cast<float>(std::numeric_limits<uint32_t>::max());
  return length >= kLongest ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(length);
}

int32_t KVTTilesEntityProvider::mapStyleForCurrentMode() const {
  bool bicycle = false;
  if (clientParameters_) {
    auto flag = clientParameters_->enableBicyclingMapConfigFlag();
    bicycle = flag && flag->isEnabled();
  }
  return mapStyleForImageMode(mapImageMode_, mapVectorMode_, false, navigating_, darkMode_,
                              nightMode_, preferHighContrastDrivingStyle_,
                              preferHighDetailNavigationStyle_, bicycle);
}

namespace {

// Null stands for an empty slot as well as for an overlay without a service. Compared with a
// wanted type of null, an empty slot thus counts as already right and nothing is rebuilt.
const KVTTileType* ServerTypeOf(const std::shared_ptr<KVTTileOverlay>& overlay) {
  if (overlay == nullptr || overlay->tileService() == nullptr) return nullptr;
  return overlay->tileService()->serverTileType();
}

}  // namespace

// Brings the five slots in line with the modes, and keeps an overlay whose type still fits so that
// its tiles survive. The slots are handled in list order because later positions depend on earlier
// ones. Satellite with vector mode 2, not navigating and with labels needed, ends as base 0,
// labels 1, roads 2, transit 3; image mode 0 with an indoor state ends as base 0, labels 1, indoor
// 2, transit 3.
void KVTTilesEntityProvider::applyModes() {
  const KVTOverlayConfig config = overlayConfigForImageMode(
      mapImageMode_, mapVectorMode_, false, indoorState_ != nullptr, navigating_, darkMode_);
  auto service = [this](const KVTTileType* type) -> std::shared_ptr<KVTTileService> {
    return tileServiceRegistry_ ? tileServiceRegistry_->tileServiceForTileType(type) : nullptr;
  };

  // Base slot.
  if (ServerTypeOf(baseTileOverlay_) != config.baseTileType) {
    if (baseTileOverlay_) internalremoveTileOverlay(baseTileOverlay_);
    // The indoor overlay was created with the old base type's service, so it goes together with
    // the base. The indoor slot further down makes a new one if it is still wanted.
    if (indoorTileOverlay_) internalremoveTileOverlay(indoorTileOverlay_);
    baseTileOverlay_.reset();
    indoorTileOverlay_.reset();
    // A type no service serves gets no overlay rather than one that could never draw.
    if (config.baseTileType != nullptr && service(config.baseTileType) != nullptr) {
      std::shared_ptr<KVTTileOverlay> overlay;
      // A data type of 0 takes the image path below; other types become vector overlays. The two
      // paths also differ in their generators: the image one limits how large a tile may appear on
      // screen.
      if (config.baseTileType->dataType() != 0) {
        auto generator = KVTTileCoordsGenerator::generatorForTileTypeForZoomTable(
            config.baseTileType, config.baseNavZoomTileType, clientParameters_);
        overlay = KVTVectorTileOverlay::vectorTileOverlayWithTileService(
            service(config.baseTileType), styleTableService_, generator, tileFetcher_,
            resourceManager_, geometryAnnotationApplier_, nullptr, true);
        overlay->setIndoorFilteringEnabled(true);
      } else {
        // Dark terrain is drawn on the ordinary terrain's zoom table.
        const KVTTileType* zoomType = config.baseTileType == KVTTileTypeTerrainDark()
                                          ? KVTTileTypeTerrain()
                                          : config.baseTileType;
        const KVTTileType* navZoomType = config.baseNavZoomTileType == KVTTileTypeTerrainDark()
                                             ? KVTTileTypeTerrain()
                                             : config.baseNavZoomTileType;
        auto generator = KVTMultiZoomTileCoordsGenerator::generatorForTileTypeForZoomTable(
            zoomType, navZoomType, clientParameters_);
        // Read when the overlay is built: a later change of the screen scale or of the server's
        // multiplier reaches the generator when the base slot is next rebuilt.
        generator->setMaxTileEdgeLength(maxTileEdgeLength());
        overlay = KVTImageTileOverlay::imageTileOverlayWithTileService(
            service(config.baseTileType), generator, tileFetcher_, resourceManager_);
      }
      overlay->setTileFallbackForDeadCoords(true);
      overlay->setTileServicesCacheOnly(tileServicesCacheOnly_);
      overlay->setBuildingsEnabled(buildingsEnabled_);
      // Has to precede internalAddTileOverlay: createTileOverlayStateForOverlay recognises the
      // base overlay by comparing it with this member. In the other order the overlay would get a
      // state without the base role and without parent prefetching.
      baseTileOverlay_ = overlay;
      internalAddTileOverlay(overlay, 0);
    }
    for (const auto& observer : tileObservers_) {
      observer->didSwitchToBaseTileType(config.baseTileType);
    }
  }

  // Labels slot: a complete base zoom table makes separate label tiles unnecessary, unless
  // navigating on thin tiles.
  const KVTTileType* labelsType = config.labelsTileType;
  const bool thickTiles = clientParameters_ && clientParameters_->enableThickTiles();
  // While navigating on thin tiles the labels overlay is kept even if the base table is complete.
  // In the other cases a complete table drops it; a missing quad tree counts as incomplete, so the
  // labels stay.
  if (!navigating_ || thickTiles) {
    auto quadTree = clientParameters_ ? clientParameters_->zoomTableQuadTree() : nullptr;
    if (quadTree && quadTree->isBaseZoomTableComplete()) labelsType = nullptr;
  }
  if (ServerTypeOf(labelsTileOverlay_) != labelsType) {
    if (labelsTileOverlay_) internalremoveTileOverlay(labelsTileOverlay_);
    labelsTileOverlay_.reset();
    if (labelsType != nullptr && service(labelsType) != nullptr) {
      auto generator = KVTLabelingTileCoordsGenerator::generatorForTileTypeForZoomTable(
          labelsType, labelsType, clientParameters_);
      labelsTileOverlay_ = KVTVectorTileOverlay::vectorTileOverlayWithTileService(
          service(labelsType), styleTableService_, generator, tileFetcher_, resourceManager_,
          nullptr, nullptr, true);
      internalAddTileOverlay(labelsTileOverlay_, 1);
    }
  }
  // Counted from the overlay that exists, not the type that was wanted: a labels type without a
  // service leaves no gap, and roads then move to index 1.
  const size_t h = labelsTileOverlay_ ? 1 : 0;

  // Roads slot.
  size_t n = h;
  // The explicit test for an overlay matters: without it, an empty slot and an unwanted roads type
  // would compare equal as null and n would count a slot that holds nothing. The two flags are
  // compared as well because they change how the overlay is built while its tile type stays the
  // same.
  if (roadsOverlay_ && ServerTypeOf(roadsOverlay_) == config.roadsTileType &&
      roadsOverlayUsesLabelsOnly_ == config.roadLayerUseLabelsOnly &&
      roadsNeedHybridTiles_ == config.roadsNeedHybridTiles) {
    n = h + 1;
  } else {
    if (roadsOverlay_) internalremoveTileOverlay(roadsOverlay_);
    roadsOverlay_.reset();
    if (config.roadsTileType != nullptr && service(config.roadsTileType) != nullptr) {
      auto generator = KVTTileCoordsGenerator::generatorForTileTypeForZoomTable(
          config.roadsTileType, config.vectorNavZoomTileType, clientParameters_);
      if (config.roadsNeedHybridTiles) {
        roadsOverlay_ = KVTHybridVectorTileOverlay::hybridRoadsvectorTileOverlayWithTileService(
            service(config.roadsTileType), styleTableService_, generator, tileFetcher_,
            resourceManager_, true, config.roadLayerUseLabelsOnly);
      } else {
        roadsOverlay_ = KVTVectorTileOverlay::vectorTileOverlayWithTileService(
            service(config.roadsTileType), styleTableService_, generator, tileFetcher_,
            resourceManager_, geometryAnnotationApplier_, nullptr, true);
        roadsOverlay_->setIndoorFilteringEnabled(true);
      }
      roadsOverlayUsesLabelsOnly_ = config.roadLayerUseLabelsOnly;
      roadsNeedHybridTiles_ = config.roadsNeedHybridTiles;
      internalAddTileOverlay(roadsOverlay_, h + 1);
      n = h + 1;
    }
  }

  // Indoor slot.
  if (config.needIndoor) {
    // Advances also when the indoor overlay is already in place, since the extra overlay's
    // position below is counted past it.
    ++n;
    if (indoorTileOverlay_ == nullptr && service(config.baseTileType) != nullptr) {
      auto overlay = KVTIndoorVectorTileOverlay::indoorVectorTileOverlayWithIndoorState(
          indoorState_, service(config.baseTileType), service(KVTTileTypeIndoor()),
          styleTableService_, tileFetcher_, resourceManager_, clientParameters_);
      if (overlay) {
        overlay->setIndoorFilteringEnabled(true);
        // Below zoom 14 a floor plan is too small to stand in for a missing one.
        overlay->setTileFallbackLowerLimit(14);
        indoorTileOverlay_ = overlay;
        internalAddTileOverlay(overlay, n);
        passIndoorTileOverlayToBehavior();
      }
    }
  } else if (indoorTileOverlay_) {
    internalremoveTileOverlay(indoorTileOverlay_);
    indoorTileOverlay_.reset();
  }

  // Extra slot.
  if (ServerTypeOf(extraOverlay_) != config.extraOverlayTileType) {
    if (extraOverlay_) internalremoveTileOverlay(extraOverlay_);
    extraOverlay_.reset();
    if (config.extraOverlayTileType != nullptr && service(config.extraOverlayTileType) != nullptr) {
      auto generator = KVTTileCoordsGenerator::generatorForTileTypeForZoomTable(
          config.extraOverlayTileType, clientParameters_);
      extraOverlay_ = KVTVectorTileOverlay::overlayvectorTileOverlayWithTileService(
          service(config.extraOverlayTileType), styleTableService_, generator, tileFetcher_,
          resourceManager_, geometryAnnotationApplier_, true);
      internalAddTileOverlay(extraOverlay_, n + 1);
    }
  }

  if (labelsEntityProvider_) labelsEntityProvider_->setNavigationThemeAllowed(false);
  // Runs after the slots have settled, since it reads the base and labels overlays chosen above.
  // The style comes last for the same reason: overlays just created have not been given one yet.
  collectBaseLabelSources();
  updateGlobalMapStyle();
}

void KVTTilesEntityProvider::passIndoorTileOverlayToBehavior() {
  // An empty slot casts to null, and that null is passed on to the behaviour like an overlay would
  // be.
  auto overlay = std::dynamic_pointer_cast<KVTIndoorVectorTileOverlay>(indoorTileOverlay_);
  updateTileUpdaterBehavior([overlay](BehaviorRef* b) { (*b)->SetIndoorTileOverlay(overlay); });
}

void KVTTilesEntityProvider::collectBaseLabelSources() {
  // The label provider lives from didCreateRenderer to willDestroyRenderer. Calls before that have
  // nothing to fill, and didCreateRenderer collects again once it has made the provider.
  if (tileLabelProvider_ == nullptr) return;
  kvtcore::vector::LabelSourceSet sources;
  if (baseTileOverlay_) baseTileOverlay_->collectLabelSources(&sources);
  if (labelsTileOverlay_) labelsTileOverlay_->collectLabelSources(&sources);
  tileLabelProvider_->SetBaseLabelSources(std::move(sources));
}

void KVTTilesEntityProvider::updateGlobalMapStyle() {
  const int32_t style = mapStyleForCurrentMode();
  for (const auto& overlay : tileOverlays_) {
    // Covers overlays added through addTileOverlay as well as the slots. Overlays without a
    // service, and types that do not follow the global style, keep the style they have; personal
    // places are the exception that is restyled by name.
    const KVTTileType* type = ServerTypeOf(overlay);
    if (type && (type->useGlobalStyles() || type == KVTTileTypePersonalPlaces())) {
      overlay->setMapStyle(style);
    }
  }
}

// ----- Overlays

void KVTTilesEntityProvider::addTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) {
  if (overlay == nullptr) return;
  // Goes on top of what is there. Adding the same overlay twice does not list it twice, because
  // internalAddTileOverlay ignores one it already holds.
  internalAddTileOverlay(overlay, tileOverlays_.size());
  const KVTTileType* type = ServerTypeOf(overlay);
  if (type && type->useGlobalStyles()) overlay->setMapStyle(mapStyleForCurrentMode());
}

void KVTTilesEntityProvider::removeTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) {
  internalremoveTileOverlay(overlay);
}

void KVTTilesEntityProvider::updateTileOverlays() {
  // Emptying the slots first makes applyModes find no match and build each wanted overlay anew.
  // Overlays added by callers are not slots and stay in the list; the rebuilt ones are inserted at
  // their low indices again, ahead of them.
  for (auto* slot : {&baseTileOverlay_, &labelsTileOverlay_, &indoorTileOverlay_, &roadsOverlay_,
                     &extraOverlay_}) {
    if (*slot) internalremoveTileOverlay(*slot);
    slot->reset();
  }
  applyModes();
}

void KVTTilesEntityProvider::networkWasLost() {
  for (const auto& overlay : tileOverlays_) overlay->networkWasLost();
}

void KVTTilesEntityProvider::networkWasFound() {
  for (const auto& overlay : tileOverlays_) overlay->networkWasFound();
}

void KVTTilesEntityProvider::initiateTileOverlayRefresh() {
  // Held weakly so that a refresh still waiting in the main queue does not prolong the provider's
  // life; if the provider is gone by then, nothing happens.
  std::weak_ptr<KVTTilesEntityProvider> weak =
      std::static_pointer_cast<KVTTilesEntityProvider>(shared_from_this());
  platform::dispatch::Queue::main()->async([weak] {
    if (auto self = weak.lock()) {
      for (const auto& overlay : self->tileOverlays_) overlay->initiateTileRefresh();
    }
  });
}

std::shared_ptr<KVTTileOverlayState> KVTTilesEntityProvider::createTileOverlayStateForOverlay(
    const std::shared_ptr<KVTTileOverlay>& overlay) {
  const bool isBase = overlay == baseTileOverlay_;
  const KVTTileType* type = ServerTypeOf(overlay);
  // Fallback comes from either side: the tile type may ask for it, or an image overlay that is
  // protected against overdraw. One of the two is enough.
  bool useFallback = type && type->useTileFallback();
  if (auto image = std::dynamic_pointer_cast<KVTImageTileOverlay>(overlay)) {
    useFallback = useFallback || image->overdrawProtected();
  }
  const bool prefetch = isBase || type == KVTTileTypeAirQualityHeatmap();
  std::vector<KVTTileOverlayState::StateRef> states;
  // Watching the indoor state makes the overlay state ask for tiles again when it mutates, even
  // with a still camera. The base overlay is left out although its type may include indoor
  // features.
  if (indoorState_ && type &&
      (type == KVTTileTypeIndoor() || (type->includesIndoorFeatures() && !isBase))) {
    states.push_back(indoorState_->mutationState());
  }
  return KVTTileOverlayState::initWithTileOverlay(overlay, isBase, useFallback, prefetch, states);
}

void KVTTilesEntityProvider::internalAddTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay,
                                                    size_t index) {
  if (overlay == nullptr ||
      std::find(tileOverlays_.begin(), tileOverlays_.end(), overlay) != tileOverlays_.end()) {
    return;
  }
  // An index past the end means append. The clamped value is used both for the list and for the
  // behaviour's state, so the two keep the same order.
  index = std::min(index, tileOverlays_.size());
  tileOverlays_.insert(tileOverlays_.begin() + static_cast<ptrdiff_t>(index), overlay);
  bindTileOverlay(overlay);
  // With no behaviour yet the list entry is enough: didCreateRenderer makes a state for each
  // listed overlay.
  if (tileUpdaterBehavior_) {
    auto state = createTileOverlayStateForOverlay(overlay);
    updateTileUpdaterBehavior(
        [state, index](BehaviorRef* b) { (*b)->InsertOverlayState(state, index); });
  }
}

void KVTTilesEntityProvider::internalremoveTileOverlay(
    const std::shared_ptr<KVTTileOverlay>& overlay) {
  auto it = std::find(tileOverlays_.begin(), tileOverlays_.end(), overlay);
  if (overlay == nullptr || it == tileOverlays_.end()) return;
  unbindTileOverlay(overlay);
  tileOverlays_.erase(it);
  // The block owns a copy of the pointer, so the overlay outlives its slot until the rendering
  // thread has removed the state. Looking it up by raw address would otherwise risk a dangling
  // pointer.
  updateTileUpdaterBehavior(
      [overlay](BehaviorRef* b) { (*b)->RemoveStateForTileOverlay(overlay.get()); });
}

void KVTTilesEntityProvider::bindTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) {
  if (overlay == nullptr) return;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(boundTileOverlaysLock_);
    // Counts bindings per overlay, and creates an entry with count 0 on first use. Two binds
    // followed by one unbind leave the count at 1 and the overlay bound; the second unbind
    // releases it. The entry's own pointer keeps the overlay alive, so its address cannot be
    // reused as a key meanwhile.
    auto& entry = boundTileOverlays_[overlay.get()];
    if (entry.second++ == 0) {
      entry.first = overlay;
      first = true;
    }
  }
  // Outside the lock: binding takes the overlay's own monitor.
  if (first) {
    overlay->bindConsumer(std::static_pointer_cast<KVTTilesEntityProvider>(shared_from_this()));
  }
}

void KVTTilesEntityProvider::unbindTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) {
  if (overlay == nullptr) return;
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(boundTileOverlaysLock_);
    auto it = boundTileOverlays_.find(overlay.get());
    // An overlay that was not bound is ignored, so a surplus unbind cannot push a count below
    // zero.
    if (it == boundTileOverlays_.end()) return;
    if (--it->second.second == 0) {
      boundTileOverlays_.erase(it);
      last = true;
    }
  }
  // Called after the lock is released, like bindConsumer. The caller's pointer still holds the
  // overlay although the entry has just been erased.
  if (last) overlay->unbind();
}

// ----- Observers

void KVTTilesEntityProvider::addTileObserver(const std::shared_ptr<KVTTileObserver>& observer) {
  if (observer == nullptr) return;
  tileObservers_.push_back(observer);
  // Tells the newcomer the current base type at once, as applyModes reports to observers just when
  // the type changes. The value is null while there is no base overlay.
  observer->didSwitchToBaseTileType(baseTileType());
  updateTileUpdaterBehavior([observer](BehaviorRef* b) {
    (*b)->AddTileObserver(observer, true);
    (*b)->UpdateObservedTileTypes();
  });
}

void KVTTilesEntityProvider::removeTileObserver(const std::shared_ptr<KVTTileObserver>& observer) {
  auto it = std::find(tileObservers_.begin(), tileObservers_.end(), observer);
  if (it == tileObservers_.end()) return;
  tileObservers_.erase(it);
  // didRemoveTileObserver is queued after the behaviour has let go of the observer, so the
  // observer can take it as the end of what the behaviour sends. The block receives null when
  // there is no behaviour.
  auto block = [observer](BehaviorRef* b) {
    if (b) {
      (*b)->RemoveTileObserver(observer);
      (*b)->UpdateObservedTileTypes();
    }
    observer->dispatchQueue()->async([observer] { observer->didRemoveTileObserver(); });
  };
  // updateTileUpdaterBehavior drops its block when there is no behaviour. Calling the block
  // directly in that case ensures that the observer still gets its removal notice.
  if (tileUpdaterBehavior_) {
    updateTileUpdaterBehavior(block);
  } else {
    block(nullptr);
  }
}

// ----- Behaviour hand-off

const KVTTilesEntityProvider::BehaviorRef& KVTTilesEntityProvider::tileUpdaterBehavior() const {
  return tileUpdaterBehavior_;
}

void KVTTilesEntityProvider::updateTileUpdaterBehavior(std::function<void(BehaviorRef*)> block) {
  if (!tileUpdaterBehavior_) return;
  // The copy ties the block to the behaviour of this moment. willDestroyRenderer may clear the
  // member before the rendering thread gets to the block, which then works on the old behaviour
  // and not on null or a successor.
  BehaviorRef behavior = tileUpdaterBehavior_;
  auto run = [behavior, block = std::move(block)]() mutable { block(&behavior); };
  if (renderingThread_) {
    KVTx_hbx_performBlock(*renderingThread_, std::move(run));
  } else {
    run();
  }
}

// ----- Renderer

void KVTTilesEntityProvider::didCreateRenderer(
    kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
    kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) {
  if (renderer == nullptr) return;
  cachedRenderer_ = renderer;
  cachedBehaviorCamera_ = camera;
  entityResources_ = resources;
  performanceMode_->setModelValue(0);
  performanceMode_->UpdateRendererValue(renderer);
  buildingGroupFadeBehavior_ = nullptr;
  // The fade works on OpenGL alpha shaders, so for other renderers the behaviour stays null, and
  // the tile updater below is handed that null.
  if (renderer->IsOpenGL()) {
    std::vector<kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::AlphaShaderState>> shaders;
    if (const auto& gl = resources ? resources->resources() : nullptr) {
      shaders.emplace_back(gl->buildingsAlphaShader());
      shaders.emplace_back(gl->buildingsFadingAlphaShader());
    }
    buildingGroupFadeBehavior_ =
        kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::BuildingGroupFadeBehavior>(
            new kvtcore::vector::BuildingGroupFadeBehavior(indoorState_ != nullptr,
                                                           std::move(shaders)),
            kvtcore::KVTx_base::kAdoptReference);
    renderer->AddBehavior(buildingGroupFadeBehavior_);
  }
  // Comes before the new behaviour is stored, so for a provider without one the additions touch
  // just the list. The loop below then inserts one state per overlay, in list order.
  updateTileOverlays();

  tileLabelProvider_ = std::make_shared<kvtcore::vector::TileLabelProvider>();
  collectBaseLabelSources();
  if (labelsEntityProvider_) labelsEntityProvider_->addLabelsProvider(tileLabelProvider_);

  BehaviorRef behavior(new kvtcore::vector::TileUpdaterBehavior(
                           std::static_pointer_cast<KVTTilesEntityProvider>(shared_from_this()),
                           renderer, resources, camera, buildingGroupFadeBehavior_,
                           performanceMode_, tileLabelProvider_, geometryAnnotationApplier_,
                           tileCounterfactualLogger_),
                       kvtcore::KVTx_base::kAdoptReference);
  // States and settings go straight into the behaviour, without updateTileUpdaterBehavior, because
  // the renderer does not know it yet.
  for (const auto& overlay : tileOverlays_) {
    behavior->InsertOverlayState(createTileOverlayStateForOverlay(overlay),
                                 behavior->overlay_states().size());
  }
  behavior->MutateOverlaySetState();
  for (const auto& observer : tileObservers_) behavior->AddTileObserver(observer, true);
  behavior->UpdateObservedTileTypes();
  if (indoorState_) behavior->SetIndoorState(indoorState_);
  behavior->SetIsNavigation(navigating_);
  behavior->SetBaseTilesOnlyPerfMode(fetchOnlyRequiredBaseTiles_);
  behavior->SetAllowTilePrefetch(allowTilePrefetch_);
  // Stored before passIndoorTileOverlayToBehavior, which reaches the behaviour through this member
  // and would otherwise do nothing. The setters called earlier may have run without a behaviour,
  // which is why their stored values are replayed above.
  tileUpdaterBehavior_ = behavior;
  passIndoorTileOverlayToBehavior();
  renderer->AddBehavior(behavior);
}

void KVTTilesEntityProvider::willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) {
  // The behaviours are taken out of the renderer while the members still refer to them; clearing
  // the members first would leave nothing to name in RemoveBehavior.
  if (renderer && tileUpdaterBehavior_) renderer->RemoveBehavior(tileUpdaterBehavior_);
  if (renderer && buildingGroupFadeBehavior_) renderer->RemoveBehavior(buildingGroupFadeBehavior_);
  entityResources_.reset();
  cachedRenderer_ = nullptr;
  cachedBehaviorCamera_ = nullptr;
  tileUpdaterBehavior_ = nullptr;
  buildingGroupFadeBehavior_ = nullptr;
  if (labelsEntityProvider_ && tileLabelProvider_) {
    labelsEntityProvider_->removeLabelsProvider(tileLabelProvider_);
  }
  removeTappableItems();
  // Without a tracker, the next updateLabelTapItems counts as a change and rebuilds the label
  // items that were just removed, even if the label state itself did not move in between.
  labelStateTracker_.reset();
  tileLabelProvider_.reset();
}

void KVTTilesEntityProvider::wasBoundToEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>& handler) {
  entityUIHandler_ = handler;
}

void KVTTilesEntityProvider::wasReleasedFromEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>&) {
  entityUIHandler_.reset();
}

// ----- Frame results

void KVTTilesEntityProvider::tileUpdaterBehaviorDidUpdate(const BehaviorRef& behavior,
                                                          const KVTTileUpdateSummary& summary) {
  // A summary of a behaviour that has since been replaced says nothing about the map now.
  if (behavior.get() != tileUpdaterBehavior_.get() || !behavior) return;
  // With the timer improvements on, stability is not processed from the frame summary. Otherwise
  // it runs before the map is looked up, so flags and startup milestones advance even when the map
  // is gone.
  if (!KVTShouldEnableRavUDTimerAccuracyImprovements()) {
    ProcessMapStabilityChanges(summary.hadAllTiles, summary.hadNoTiles, summary.hasRequestsInFlight,
                               summary.anyBasemapTileDidRender, summary.allBasemapTilesDidRender,
                               summary.allIdealTilesDidRender);
  }
  auto map = map_.lock();
  if (map == nullptr) return;
  if (summary.hadAllTiles) map->lastUpdateHadAllTiles();
  if (summary.tilesChanged) {
    // Rebuilt from all clickable features of the summary, not from a difference;
    // updateTappableItemsWithNewItems works out what to register and what to remove.
    TapItemSet items;
    for (const auto& feature : summary.clickableFeatures) {
      if (auto item = KVTModelFeatureEntityUIItem::itemWithFeature(feature)) items.insert(item);
    }
    updateTappableItemsWithNewItems(std::move(items), &tileTapItems_);
  }
  // Not tied to tilesChanged, since labels have a state of their own that can change while the
  // tiles stay. The tracker inside makes the call cheap when nothing moved.
  updateLabelTapItems();
  if (summary.copyrightsChanged) {
    map->didUpdateVisibleCopyrights(summary.copyrights, summary.imageryCopyrights,
                                    summary.copyrightYear);
  }
  if (summary.geometrySnapshot) map->setLastStableGeometrySnapshot(summary.geometrySnapshot);
}

void KVTTilesEntityProvider::tileUpdaterBehaviorDidUpdateMapStability() {
  if (auto map = map_.lock()) map->signalDelegateIfMapStabilityChanged();
}

void KVTTilesEntityProvider::ProcessMapStabilityChanges(bool hadAllTiles, bool hadNoTiles,
                                                        bool hasRequestsInFlight,
                                                        bool anyBasemapTileDidRender,
                                                        bool allBasemapTilesDidRender,
                                                        bool allIdealTilesDidRender) {
  updatePending_ = false;
  // The old values are kept because the members are overwritten before anyone is notified: a map
  // that asks back during the signal must see the state of this frame.
  const bool previousHadAllTiles = lastTileUpdateHadAllTiles_;
  const bool previousRequestsInFlight = lastTileUpdateHadRequestsInFlight_;
  lastTileUpdateHadAllTiles_ = hadAllTiles;
  lastTileUpdateHadNoTiles_ = hadNoTiles;
  lastTileUpdateHadRequestsInFlight_ = hasRequestsInFlight;

  bool latched = false;
  struct Milestone {
    bool* reached;
    bool input;
    int tag;
  };
  const Milestone milestones[] = {
      {&startupFirstBasemapTileDidRender_, anyBasemapTileDidRender, 1},
      {&startupAllBasemapTilesDidRender_, allBasemapTilesDidRender, 2},
      {&startupAllIdealTilesDidRender_, allIdealTilesDidRender, 3},
  };
  // Each milestone is reached once and stays reached; nothing here clears it. One frame may reach
  // all three, which adds tags 1, 2 and 3 to the label provider but sends a single signal below.
  for (const Milestone& m : milestones) {
    if (*m.reached || !m.input) continue;
    *m.reached = true;
    latched = true;
    if (tileLabelProvider_) tileLabelProvider_->AddTag(m.tag);
  }
  // Signals on a flip, not on every frame. If a frame goes from requests in flight to none while
  // hadAllTiles stays true, that alone is enough; a change of hadNoTiles by itself is stored
  // without a signal.
  if (hadAllTiles != previousHadAllTiles || hasRequestsInFlight != previousRequestsInFlight ||
      latched) {
    tileUpdaterBehaviorDidUpdateMapStability();
  }
}

// ----- Tap items

bool KVTTilesEntityProvider::isTappableItem(const KVTModelFeatureEntityUIItem& item) const {
  // Placed labels stand for points of interest too.
  return item.isEnabled() && (makePOIsTappable_ || dynamic_cast<const KVTPointOfInterest*>(
                                                       item.feature().get()) == nullptr);
}

void KVTTilesEntityProvider::addItemsInTappableItems(const TapItemSet& items) {
  auto handler = entityUIHandler_.lock();
  std::weak_ptr<KVTModelFeatureEntityUIItemDelegate> self =
      std::static_pointer_cast<KVTTilesEntityProvider>(shared_from_this());
  for (const auto& item : items) {
    // Set even when no handler is bound, because the item reports its taps through this delegate.
    // The delegate is weak, so registered items do not keep the provider alive.
    item->setDelegate(self);
    if (handler == nullptr) continue;
    if (isTappableItem(*item)) handler->addTappableUIItem(item);
    // Every feature item is accessible, tappable or not: what the map offers of it depends on
    // the frame the labels that show it give it.
    handler->addAccessibleUIItem(item);
  }
}

void KVTTilesEntityProvider::removeItemsInTappableItems(const TapItemSet& items) {
  auto handler = entityUIHandler_.lock();
  if (handler == nullptr) return;
  for (const auto& item : items) {
    // Both registrations are withdrawn without asking whether the item was tappable, since the
    // flag or the item's enabled state may have changed after it was added.
    handler->removeTappableUIItem(item);
    handler->removeAccessibleUIItem(item);
  }
}

// Registers the difference between two sets so that unchanged items are left alone. With A and B
// registered and an equal copy of B plus C arriving, A is removed, C is added, and the stored set
// holds the old B and the new C. The transaction covers both steps.
void KVTTilesEntityProvider::updateTappableItemsWithNewItems(TapItemSet newItems,
                                                             TapItemSet* existingItems) {
  auto handler = entityUIHandler_.lock();
  if (handler) handler->startAccessibleUIItemTransaction();
  // Items are dereferenced when they are registered, so a null entry is dropped before the sets
  // are compared.
  newItems.erase(nullptr);
  TapItemSet gone, added;
  for (const auto& item : *existingItems) {
    if (!newItems.contains(item)) gone.insert(item);
  }
  for (const auto& item : newItems) {
    if (!existingItems->contains(item)) added.insert(item);
  }
  removeItemsInTappableItems(gone);
  addItemsInTappableItems(added);
  // Items that stayed keep their registered object; the set takes the new ones otherwise.
  TapItemSet next;
  for (const auto& item : newItems) {
    auto it = existingItems->find(item);
    next.insert(it != existingItems->end() ? *it : item);
  }
  *existingItems = std::move(next);
  if (handler) handler->commitAccessibleUIItemTransaction();
}

void KVTTilesEntityProvider::removeTappableItems() {
  auto handler = entityUIHandler_.lock();
  if (handler) handler->startAccessibleUIItemTransaction();
  removeItemsInTappableItems(tileTapItems_);
  removeItemsInTappableItems(labelTapItems_);
  tileTapItems_.clear();
  labelTapItems_.clear();
  if (handler) handler->commitAccessibleUIItemTransaction();
}

void KVTTilesEntityProvider::updateLabelTapItems() {
  if (labelsEntityProvider_ == nullptr) return;
  bool changed = false;
  // Created on first use, as the labels provider may have no mutable state yet; in that case
  // nothing is done and the next frame tries again. A fresh tracker has no earlier state to
  // compare with, so its first pass is treated as a change.
  if (!labelStateTracker_) {
    auto state = labelsEntityProvider_->rendererMutableState();
    if (!state) return;
    labelStateTracker_.emplace(std::move(state));
    changed = true;
  }
  // Always ask, so the tracker remembers the token it saw.
  changed = labelStateTracker_->CheckForChange() || changed;
  if (!changed) return;
  TapItemSet items;
  // With no stable snapshot the set stays empty, and the update at the end then unregisters the
  // label items that were shown before.
  if (auto snapshot = labelsEntityProvider_->lastStableSnapshot()) {
    const int32_t scaling = snapshot->pointLabelScalingBehavior();
    for (const auto& info : snapshot->infoForVisibleLabels()) {
      if (auto item = KVTModelFeatureEntityUIItem::itemWithSnapshot(info, scaling)) {
        items.insert(item);
      }
    }
    for (const auto& callout : snapshot->callouts()) {
      const auto* labelable = callout ? callout->labelable_feature() : nullptr;
      auto feature = labelable ? labelable->feature() : nullptr;
      // Only callouts that show a model feature can be reported to the map.
      if (dynamic_cast<const KVTModelFeature*>(feature.get()) == nullptr) continue;
      // Passing the callout along with its feature ties the item to the callout shown, unlike the
      // tile items, which are made from the feature alone.
      if (auto item = KVTModelFeatureEntityUIItem::itemWithFeature(feature, callout)) {
        items.insert(item);
      }
    }
  }
  updateTappableItemsWithNewItems(std::move(items), &labelTapItems_);
}

void KVTTilesEntityProvider::reportTap(KVTModelFeatureEntityUIItem& item) {
  // The locked pointer keeps the map alive until the delegate returns, even if the delegate drops
  // its own reference. A missing map or delegate swallows the tap.
  auto map = map_.lock();
  auto delegate = map ? map->delegate() : nullptr;
  if (delegate == nullptr) return;
  auto shared = std::static_pointer_cast<KVTModelFeatureEntityUIItem>(item.shared_from_this());
  delegate->mapDidTapFeatureItem(map.get(), shared);
}

void KVTTilesEntityProvider::entityUIItemPointOfInterestWasTapped(
    KVTModelFeatureEntityUIItem& item, const std::shared_ptr<platform::foundation::Object>&) {
  // Checked again at tap time because addItemsInTappableItems registers points of interest as
  // accessible items even when they are not tappable. Line and area taps are reported whatever
  // this flag says.
  if (makePOIsTappable_) reportTap(item);
}

void KVTTilesEntityProvider::entityUIItemLineWasTapped(
    KVTModelFeatureEntityUIItem& item, const std::shared_ptr<platform::foundation::Object>&) {
  reportTap(item);
}

void KVTTilesEntityProvider::entityUIItemCalloutWasTapped(
    KVTModelFeatureEntityUIItem& item, const std::shared_ptr<platform::foundation::Object>&) {
  auto map = map_.lock();
  auto delegate = map ? map->delegate() : nullptr;
  if (delegate == nullptr) return;
  auto shared = std::static_pointer_cast<KVTModelFeatureEntityUIItem>(item.shared_from_this());
  // Callouts have a delegate call of their own instead of going through reportTap, and
  // makePOIsTappable_ does not hold them back.
  delegate->mapDidTapCallout(map.get(), shared);
}

void KVTTilesEntityProvider::entityUIItemAreaWasTapped(
    KVTModelFeatureEntityUIItem& item, const std::shared_ptr<platform::foundation::Object>&) {
  reportTap(item);
}
