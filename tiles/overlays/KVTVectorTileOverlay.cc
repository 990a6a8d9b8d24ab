/*
 * Turns model tiles into renderable vector tiles by settling on a style table, gathering flags,
 * zooms and a label source, and handing them to the installed render tile provider. A build goes
 * from buildRenderTileFromModelTile, through a global style table load when the tile needs one, to
 * completeRenderTileFromVectorTile, which the hybrid variant replaces. The indoor variant instead
 * overrides the hooks that this step calls, choosing between a base and an overlay tile service
 * per coordinate. Its coordinate sets and per-level label sources are guarded by monitor_.
 * Overlays come from the factories, because start() needs an object already owned by a shared_ptr.
 */
#include "tiles/overlays/KVTVectorTileOverlay.h"

#include "Vector/base/KVTVectorTile.h"
#include "Vector/styling/KVTMapClientStyler.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "model/geometry/collidable_set2d.h"
#include "model/geometry/point2d.h"
#include "model/geometry/triangle_list2d.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/KVTPointOfInterestFunctions.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/string_format.h"
#include "platform_messages/zrc_string.h"
#include "renderer/vector/mutable_state.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/layer_description.schema.platform.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/parameters/KVTExperimentFlags.h"
#include "sdk/utils/KVTDeviceUtilities.h"
#include "tiles/KVTIndoorTileCoordsGenerator.h"
#include "tiles/KVTStyleTableService.h"
#include "tiles/KVTTileCoordsGenerator.h"
#include "tiles/KVTTileService.h"
#include "tiles/KVTTileServices.h"
#include "tiles/KVTTileType.h"
#include "tiles/label_source.h"

#include <exception>
#include <utility>

// These descriptors link each class to its parent by address. Being constinit, they are set up
// before dynamic initializers run, so static code elsewhere can already use them.
constinit const platform::foundation::ObjectClass KVTVectorTileOverlay::kClass{
    "KVTVectorTileOverlay", &KVTTileOverlay::kClass};
constinit const platform::foundation::ObjectClass KVTHybridVectorTileOverlay::kClass{
    "KVTHybridVectorTileOverlay", &KVTVectorTileOverlay::kClass};
constinit const platform::foundation::ObjectClass KVTIndoorVectorTileOverlay::kClass{
    "KVTIndoorVectorTileOverlay", &KVTVectorTileOverlay::kClass};

namespace kvt_vector_tile_overlay {

// Each flag is a separate bit, so the values from commonFlags, tileFlagsForTileCoords and the
// build step can be joined with OR without disturbing each other.
constexpr uint32_t kFlagLabels = 0x01;
constexpr uint32_t kFlagOverlayMode = 0x02;
constexpr uint32_t kFlagIndoorMetadata = 0x04;
// At most one of the two level bits is set for a tile; a level at relative elevation 0 gets
// neither.
constexpr uint32_t kFlagLevelBelow = 0x08;
constexpr uint32_t kFlagLevelAbove = 0x10;
constexpr uint32_t kFlagNoBuildings = 0x20;
constexpr uint32_t kFlagNoBuildingGrowth = 0x40;
constexpr uint32_t kFlagBuildingFog = 0x80;

// Keeps the tile's feature order and leaves out features of other types, so the result can be
// shorter than tile.features(). The returned pointers share ownership with the tile; the features
// are not copied.
std::vector<std::shared_ptr<KVTModelFeature>> ModelFeatures(const KVTVectorTile& tile) {
  std::vector<std::shared_ptr<KVTModelFeature>> features;
  features.reserve(tile.features().size());
  for (const auto& feature : tile.features()) {
    if (auto model = std::dynamic_pointer_cast<KVTModelFeature>(feature)) {
      features.push_back(std::move(model));
    }
  }
  return features;
}

// The level's indoor id, from its request parameters; invalid when it has none.
KVTFeatureID LevelID(const KVTCoreIndoorLevel& level) {
  const auto& params = level.requestParams();
  auto found = params.find(kKVTMapTileServiceCoordsIndoorLevelID);
  const std::string* text = found == params.end() ? nullptr : found->second.getIf<std::string>();
  // A missing parameter, one that holds something other than a string, and an empty string all end
  // here, so callers need just one validity test.
  if (text == nullptr || text->empty()) return kKVTFeatureIDInvalid;
  return KVTFeatureIDMakeFromString(*text);
}

}  // namespace kvt_vector_tile_overlay

using namespace kvt_vector_tile_overlay;

// ----- KVTVectorTileOverlay

std::shared_ptr<KVTVectorTileOverlay> KVTVectorTileOverlay::initWithName(
    std::string name, std::shared_ptr<KVTTileService> tileService,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTServerResourceManager> resourceManager,
    std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier,
    std::shared_ptr<KVTMapClientStyler> mapClientStyler, bool contributesLabels) {
  // Construction and start() are separate steps because start() calls shared_from_this(), which
  // works only once make_shared has taken ownership. A constructor could not do that work.
  auto overlay = std::make_shared<KVTVectorTileOverlay>(
      Private{}, std::move(name), std::move(tileService), std::move(styleTableService),
      std::move(tileCoordsGenerator), std::move(tileFetcher), std::move(resourceManager),
      std::move(applier), std::move(mapClientStyler), contributesLabels);
  overlay->start();
  return overlay;
}

std::shared_ptr<KVTVectorTileOverlay> KVTVectorTileOverlay::vectorTileOverlayWithTileService(
    std::shared_ptr<KVTTileService> tileService,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTServerResourceManager> resourceManager,
    std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier,
    std::shared_ptr<KVTMapClientStyler> mapClientStyler, bool contributesLabels) {
  return initWithName("vector", std::move(tileService), std::move(styleTableService),
                      std::move(tileCoordsGenerator), std::move(tileFetcher),
                      std::move(resourceManager), std::move(applier), std::move(mapClientStyler),
                      contributesLabels);
}

std::shared_ptr<KVTVectorTileOverlay> KVTVectorTileOverlay::overlayvectorTileOverlayWithTileService(
    std::shared_ptr<KVTTileService> tileService,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTServerResourceManager> resourceManager,
    std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier, bool contributesLabels) {
  // No client styler is passed, so the restyling step in completeRenderTileFromVectorTile is
  // skipped for these overlays.
  auto overlay =
      initWithName("overlay", std::move(tileService), std::move(styleTableService),
                   std::move(tileCoordsGenerator), std::move(tileFetcher),
                   std::move(resourceManager), std::move(applier), nullptr, contributesLabels);
  // Read at build time, where it adds kFlagOverlayMode to the tile's flags.
  overlay->overlayMode = true;
  return overlay;
}

KVTVectorTileOverlay::KVTVectorTileOverlay(
    Private, std::string name, std::shared_ptr<KVTTileService> tileService,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTServerResourceManager> resourceManager,
    std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier,
    std::shared_ptr<KVTMapClientStyler> mapClientStyler, bool contributesLabels)
    : KVTTileOverlay(Private{}, std::move(name), std::move(tileService),
                     std::move(tileCoordsGenerator), std::move(tileFetcher),
                     std::move(resourceManager), std::move(applier), std::move(mapClientStyler),
                     contributesLabels),
      styleTableService_(std::move(styleTableService)) {}

KVTVectorTileOverlay::~KVTVectorTileOverlay() {
  // The notification center holds the block, not the overlay, so the registration would otherwise
  // outlive this object. The block's weak pointer makes a late call harmless but does not
  // unregister it.
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(epochToken_);
}

void KVTVectorTileOverlay::start() {
  KVTTileOverlay::start();
  const KVTTileType* type = tileService() != nullptr ? tileService()->serverTileType() : nullptr;
  // Tiles that carry their own styles do not depend on the service's epoch, so such overlays
  // neither observe it nor hold back their fetches here.
  if (styleTableService_ == nullptr || type == nullptr || !type->useGlobalStyles()) return;
  // A strong pointer in the block would let the notification center keep the overlay alive, and
  // the destructor that removes the observer would then not run.
  std::weak_ptr<KVTVectorTileOverlay> weak =
      std::static_pointer_cast<KVTVectorTileOverlay>(shared_from_this());
  epochToken_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTStyleTableServiceActiveEpochUpdate, styleTableService_.get(),
      [weak](const platform::foundation::Notification&) {
        if (auto self = weak.lock()) self->handleStyleTableServiceActiveEpochUpdate();
      });
  // The observer hears only of later changes, so the present epoch is read once here. Doing it
  // after registering means an update that falls between the two steps is still noticed.
  updateBlockNetworkFetchesPendingStyleTables();
}

// Zero stands both for a missing service and for a service without an active epoch; callers that
// must tell them apart check styleTableService_ themselves.
int32_t KVTVectorTileOverlay::activeStyleEpoch() const {
  return styleTableService_ != nullptr ? styleTableService_->activeEpoch() : 0;
}

void KVTVectorTileOverlay::updateBlockNetworkFetchesPendingStyleTables() {
  // Fetches wait while a service exists but its epoch is still 0. The null test matters because
  // activeStyleEpoch() also gives 0 without a service, and then no update would ever come to lift
  // the block. With a service, epoch 0 blocks and epoch 5 unblocks.
  setBlockNetworkFetchesPendingStyleTables(styleTableService_ != nullptr &&
                                           activeStyleEpoch() == 0);
}

void KVTVectorTileOverlay::handleStyleTableServiceActiveEpochUpdate() {
  // The block is brought up to date before the tombstones go, so that when tiles become eligible
  // again the fetch state already matches the new epoch.
  updateBlockNetworkFetchesPendingStyleTables();
  clearTombstones();
}

void KVTVectorTileOverlay::loadStyleTablesForMapStyle(
    int32_t mapStyle, int32_t epoch, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
    std::function<void(std::shared_ptr<KVTStyleTable>)> handler) {
  // Without a service the handler runs at once on the calling thread, not on callbackQueue, so
  // callers must be ready for the answer before this call returns.
  if (styleTableService_ == nullptr) {
    handler(nullptr);
    return;
  }
  styleTableService_->loadStyleTableForMapStyle(mapStyle, epoch, std::move(callbackQueue),
                                                std::move(handler));
}

// Answers through the handler, either before returning or later from the style table callback.
// Tiles with embedded styles take the direct path; those with global styles wait for a table.
// There are also paths on which the handler is not called: the overlay is gone by the time the
// table arrives, or it has no consumer left.
void KVTVectorTileOverlay::buildRenderTileFromModelTile(const KVTModelTile& tile,
                                                        const KVTTileCoordsPtr& coords,
                                                        BuildHandler handler) {
  auto vectorTile = std::dynamic_pointer_cast<KVTVectorTile>(tile);
  if (vectorTile == nullptr) {
    // Not a vector tile: nothing here can draw it, and asking again would bring the same.
    handler(nullptr, KVTRenderTileBuildResultDrop);
    return;
  }
  // An embedded table is used as it is, even if null, and the build completes on the calling
  // thread.
  if (!vectorTile->usesGlobalStyles()) {
    completeRenderTileFromVectorTile(vectorTile, coords, vectorTile->embeddedStyleTable(), handler);
    return;
  }
  // The load can finish after the overlay has been released, so the callback holds it weakly. The
  // tile, coordinates and handler are captured by value and stay valid until the callback has run.
  std::weak_ptr<KVTVectorTileOverlay> weak =
      std::static_pointer_cast<KVTVectorTileOverlay>(shared_from_this());
  // The table is requested for the epoch the tile was made with, not for the active one, since the
  // two can differ while styles are changing over.
  loadStyleTablesForMapStyle(
      mapStyle(), vectorTile->majorEpoch(),
      platform::dispatch::Queue::global(platform::dispatch::QualityOfService::kUtility),
      [weak, vectorTile, coords, handler](std::shared_ptr<KVTStyleTable> global) {
        auto self = weak.lock();
        if (self == nullptr) return;
        if (global == nullptr) {
          // A missing table is final only if the tile belongs to the active epoch. With tile epoch
          // 7 and active epoch 7 the answer is Drop; with tile epoch 7 and active epoch 8 it is
          // Keep.
          const bool activeEpoch = self->activeStyleEpoch() == vectorTile->majorEpoch();
          handler(nullptr,
                  activeEpoch ? KVTRenderTileBuildResultDrop : KVTRenderTileBuildResultKeep);
          return;
        }
        std::shared_ptr<KVTStyleTableInternals> table = global;
        const auto& embedded = vectorTile->embeddedStyleTable();
        // Embedded styles are combined with the global table only if there are some; an embedded
        // table with no styles leaves the global one in use directly.
        if (embedded != nullptr && embedded->styleCount() > 0) {
          table = KVTStyleTable::styleTableFromStyleTable(embedded, global);
        }
        // The callback may run long after the build call has returned, so nobody up the stack
        // could deal with an exception. It is reported and turned into a Drop answer instead.
        try {
          self->completeRenderTileFromVectorTile(vectorTile, coords, std::move(table), handler);
        } catch (...) {
          KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "complete",
                                 "%@: Exception while completing tile build: %@", self.get(),
                                 coords->stringValue());
          handler(nullptr, KVTRenderTileBuildResultDrop);
        }
      });
}

void KVTVectorTileOverlay::indoorFilteringOptionsForTileCoords(const KVTTileCoordsPtr& /*coords*/,
                                                               int32_t* filterOption,
                                                               KVTFeatureID* /*filterIndoorID*/) {
  // The base answer is option 1 with the indoor id left untouched, so the caller's initial invalid
  // id stays in force. The indoor overlay replaces this with options 0 and 2.
  if (filterOption != nullptr) *filterOption = 1;
}

// Collects the flags that do not depend on the tile, for both the plain and the hybrid build. With
// labels on, buildings off and growth disabled the result is 0x01 | 0x20 | 0x40 = 0x61.
uint32_t KVTVectorTileOverlay::commonFlags() const {
  uint32_t flags = 0;
  if (contributesLabels()) flags |= kFlagLabels;
  if (!buildingsEnabled()) flags |= kFlagNoBuildings;
  // Growth is turned off if either the overlay's own setting or the client parameters ask for it;
  // neither can switch it back on against the other.
  bool noGrowth = growBuildingsOnZoomDisabled;
  const auto& params =
      tileCoordsGenerator() != nullptr ? tileCoordsGenerator()->clientParameters() : nullptr;
  if (params != nullptr) {
    if (auto vectorMaps = params->vectorMapsParams()) {
      noGrowth = noGrowth || vectorMaps->disable3DBuildingScaling();
    }
  }
  if (noGrowth) flags |= kFlagNoBuildingGrowth;
  return flags;
}

void KVTVectorTileOverlay::zoomsForTile(const KVTVectorTile& tile, const KVTTileCoordsPtr& coords,
                                        int32_t* nextMultiZoom, int32_t* tileMaxZoom) const {
  *nextMultiZoom = 0;
  *tileMaxZoom = coords->zoom();
  // The outputs already hold their defaults, 0 and the tile's own zoom, so each early return below
  // leaves usable values. A one-to-one tile at zoom 14 thus reports a next zoom of 0 and a maximum
  // of 14.
  const KVTTileType* type = tile.tileType();
  if (type == nullptr || type->useOneToOneZoomTable()) return;
  const auto& params =
      tileCoordsGenerator() != nullptr ? tileCoordsGenerator()->clientParameters() : nullptr;
  auto tree = params != nullptr ? params->zoomTableQuadTree() : nullptr;
  if (tree == nullptr) return;
  *nextMultiZoom = tree->nextMultiZoomForCenterOfTileCoords(*coords, *type);
  *tileMaxZoom = tree->maxTileZoomForTileCoords(*coords, *type);
}

void KVTVectorTileOverlay::completeRenderTileFromVectorTile(
    const std::shared_ptr<KVTVectorTile>& vectorTile, const KVTTileCoordsPtr& coords,
    std::shared_ptr<KVTStyleTableInternals> styleTable, const BuildHandler& handler) {
  // These defaults stand when indoor filtering is off. They also cover a hook that sets only one
  // of the two values, as the base version does.
  int32_t filterOption = 0;
  KVTFeatureID filterIndoorID = kKVTFeatureIDInvalid;
  if (indoorFilteringEnabled()) {
    indoorFilteringOptionsForTileCoords(coords, &filterOption, &filterIndoorID);
  }
  // The filter hook has to run first, because its id decides which level the flags describe. If
  // the id is still invalid, the indoor version falls back to the one in the coordinates.
  uint32_t flags = tileFlagsForTileCoords(coords, filterIndoorID) | commonFlags();
  if (overlayMode) flags |= kFlagOverlayMode;
  if (extractIndoorMetadataForLabels) flags |= kFlagIndoorMetadata;
  const auto& params =
      tileCoordsGenerator() != nullptr ? tileCoordsGenerator()->clientParameters() : nullptr;
  // Either condition is enough: on an iPad the fog bit is set even when there are no client
  // parameters or their flag is off.
  if ((params != nullptr && params->enableBuildingFogFlag() != nullptr &&
       params->enableBuildingFogFlag()->isEnabled()) ||
      KVTIsiPadIdiom()) {
    flags |= kFlagBuildingFog;
  }
  KVTVectorRenderTileArgs args;
  zoomsForTile(*vectorTile, coords, &args.nextMultiZoom, &args.tileMaxZoom);

  // Held in a local so that the consumer tested for null is the same one whose uiScale is read
  // further down.
  const auto bound = consumer();
  // Unbound meanwhile: nobody would draw the tile, and nobody waits for an answer.
  if (bound == nullptr) return;

  if (mapClientStyler() != nullptr) {
    // The styler sees the table chosen so far along with the tile's model features. A null result
    // means the table is kept unchanged; otherwise the result is layered with that table, in the
    // same argument order as embedded and global styles above.
    if (auto restyled = mapClientStyler()->updateClientStyleTable(styleTable.get(),
                                                                  ModelFeatures(*vectorTile))) {
      styleTable = KVTStyleTable::styleTableFromStyleTable(restyled, styleTable);
    }
  }
  args.vectorTile = vectorTile;
  args.styleTable = std::move(styleTable);
  args.uiScale = bound->uiScale();
  args.flags = flags;
  args.labelSource = labelSourceForTileCoords(coords);
  args.filterFeatures = filterOption;
  args.indoorLevelID = filterIndoorID;
  // With no provider installed, renderTile stays null and the build ends in Drop, just as when the
  // provider returns nothing.
  auto provider = KVTInstalledRenderTileProvider();
  std::shared_ptr<KVTVectorRenderTile> renderTile =
      provider != nullptr ? provider->renderTileWithVectorTile(args) : nullptr;
  if (renderTile != nullptr) {
    // Coordinates the provider has already set are respected; only a tile without any gets the
    // requested ones.
    if (renderTile->coords() == nullptr) renderTile->setCoords(coords);
    handler(std::move(renderTile), KVTRenderTileBuildResultBuilt);
  } else {
    handler(nullptr, KVTRenderTileBuildResultDrop);
  }
}

// Only tiles that draw with global styles can go stale here. For those, the table must exist and
// have been made for the current map style: a tile styled for map style 2 is refused once
// mapStyle() returns 3. Everything else, including tiles of other kinds, stays usable.
bool KVTVectorTileOverlay::renderTileStillUsable(const KVTRenderTilePtr& renderTile) {
  auto vectorTile = std::dynamic_pointer_cast<KVTVectorRenderTile>(renderTile);
  if (vectorTile == nullptr || vectorTile->sourceTileType() == nullptr ||
      !vectorTile->sourceTileType()->useGlobalStyles() || !vectorTile->usesGlobalStyles()) {
    return true;
  }
  const auto table = vectorTile->styleTable();
  return table != nullptr && table->globalMapStyle() == mapStyle();
}

// ----- KVTHybridVectorTileOverlay

std::shared_ptr<KVTHybridVectorTileOverlay>
KVTHybridVectorTileOverlay::hybridRoadsvectorTileOverlayWithTileService(
    std::shared_ptr<KVTTileService> tileService,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTServerResourceManager> resourceManager, bool contributesLabels,
    bool useLabelsOnly) {
  // Hybrid overlays get neither an annotation applier nor a client styler, hence the two null
  // arguments.
  auto overlay = std::make_shared<KVTHybridVectorTileOverlay>(
      Private{}, "hybrid", std::move(tileService), std::move(styleTableService),
      std::move(tileCoordsGenerator), std::move(tileFetcher), std::move(resourceManager), nullptr,
      nullptr, contributesLabels);
  // Set before start() so the choice between labels only and full content is in place before the
  // overlay can begin any work.
  overlay->useLabelsOnly = useLabelsOnly;
  overlay->start();
  return overlay;
}

void KVTHybridVectorTileOverlay::completeRenderTileFromVectorTile(
    const std::shared_ptr<KVTVectorTile>& vectorTile, const KVTTileCoordsPtr& coords,
    std::shared_ptr<KVTStyleTableInternals> styleTable, const BuildHandler& handler) {
  // Replaces the base step rather than extending it: indoor filtering, level flags, overlay mode,
  // building fog and client restyling play no part here. A change to the base version that should
  // also apply to hybrid tiles has to be repeated in this method.
  KVTVectorRenderTileArgs args;
  args.flags = commonFlags();
  zoomsForTile(*vectorTile, coords, &args.nextMultiZoom, &args.tileMaxZoom);
  const auto bound = consumer();
  // As in the base version, an unbound overlay ends the build without calling the handler.
  if (bound == nullptr) return;
  args.vectorTile = vectorTile;
  args.styleTable = std::move(styleTable);
  args.uiScale = bound->uiScale();
  args.labelSource = labelSourceForTileCoords(coords);
  args.useLabelsOnly = useLabelsOnly;
  auto provider = KVTInstalledRenderTileProvider();
  std::shared_ptr<KVTVectorRenderTile> renderTile =
      provider != nullptr ? provider->hybridRoadsTileWithVectorTile(args) : nullptr;
  if (renderTile != nullptr) {
    if (renderTile->coords() == nullptr) renderTile->setCoords(coords);
    handler(std::move(renderTile), KVTRenderTileBuildResultBuilt);
  } else {
    handler(nullptr, KVTRenderTileBuildResultDrop);
  }
}

// ----- KVTIndoorVectorTileOverlay

bool KVTIndoorVectorTileOverlay::FeatureIDEqual::operator()(const KVTFeatureID& a,
                                                            const KVTFeatureID& b) const {
  // The level loops in this class compare ids with the same function, so a container using this
  // functor agrees with them on which ids mean the same level.
  return KVTIndoorIDsAreEqual(a, b);
}

std::shared_ptr<KVTIndoorVectorTileOverlay>
KVTIndoorVectorTileOverlay::indoorVectorTileOverlayWithIndoorState(
    std::shared_ptr<KVTIndoorState> indoorState, std::shared_ptr<KVTTileService> baseTileService,
    std::shared_ptr<KVTTileService> indoorTileService,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTServerResourceManager> resourceManager,
    std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  // The type must be read before baseTileService is moved into the overlay below. For the same
  // reason indoorState is copied into the generator and moved only in the last call.
  const KVTTileType* baseType =
      baseTileService != nullptr ? baseTileService->serverTileType() : nullptr;
  auto generator = KVTIndoorTileCoordsGenerator::generatorForClientParameters(
      std::move(clientParameters), indoorState, baseType);
  auto overlay =
      initWithName("indoor", std::move(baseTileService), std::move(indoorTileService),
                   std::move(styleTableService), std::move(generator), std::move(tileFetcher),
                   std::move(resourceManager), true, std::move(indoorState));
  overlay->overlayMode = true;
  // Without this, completeRenderTileFromVectorTile would not ask for the indoor filter options,
  // and base tiles would be built without a level to filter by.
  overlay->setIndoorFilteringEnabled(true);
  return overlay;
}

std::shared_ptr<KVTIndoorVectorTileOverlay> KVTIndoorVectorTileOverlay::initWithName(
    std::string name, std::shared_ptr<KVTTileService> baseTileService,
    std::shared_ptr<KVTTileService> overlayTileService,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTIndoorTileCoordsGenerator> tileCoordsGenerator,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTServerResourceManager> resourceManager, bool contributesLabels,
    std::shared_ptr<KVTIndoorState> indoorState) {
  auto overlay = std::make_shared<KVTIndoorVectorTileOverlay>(
      Private{}, std::move(name), std::move(baseTileService), std::move(overlayTileService),
      std::move(styleTableService), std::move(tileCoordsGenerator), std::move(tileFetcher),
      std::move(resourceManager), contributesLabels, std::move(indoorState));
  overlay->start();
  return overlay;
}

// The base class receives the base service and a copy of the generator pointer, while the typed
// pointer is kept in indoorGenerator_. Passing the generator on without std::move is needed, as
// the member initializer below still uses it.
KVTIndoorVectorTileOverlay::KVTIndoorVectorTileOverlay(
    Private, std::string name, std::shared_ptr<KVTTileService> baseTileService,
    std::shared_ptr<KVTTileService> overlayTileService,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTIndoorTileCoordsGenerator> tileCoordsGenerator,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTServerResourceManager> resourceManager, bool contributesLabels,
    std::shared_ptr<KVTIndoorState> indoorState)
    : KVTVectorTileOverlay(Private{}, std::move(name), std::move(baseTileService),
                           std::move(styleTableService), tileCoordsGenerator,
                           std::move(tileFetcher), std::move(resourceManager), nullptr, nullptr,
                           contributesLabels),
      indoorState_(std::move(indoorState)), overlayTileService_(std::move(overlayTileService)),
      indoorGenerator_(std::move(tileCoordsGenerator)) {
  // The trackers let later calls skip work when nothing has changed. If there is no state to
  // follow, the tracker stays null and its users test for that.
  if (indoorState_ != nullptr && indoorState_->mutationState() != nullptr) {
    indoorStateTracker_ =
        std::make_unique<kvtcore::vector::MutableStateTracker>(indoorState_->mutationState());
  }
  if (indoorGenerator_ != nullptr) {
    platform::foundation::RecursiveMutexLock lock(monitor_);
    tileCoordsStateTracker_ =
        std::make_unique<kvtcore::vector::MutableStateTracker>(indoorGenerator_->coordSetsState());
  }
}

KVTIndoorVectorTileOverlay::~KVTIndoorVectorTileOverlay() = default;

std::shared_ptr<std::vector<KVTRenderTilePtr>>
KVTIndoorVectorTileOverlay::tilesForCamera(const kvtcore::vector::Camera& camera, bool isNavigation,
                                           std::vector<KVTTileCoordsPtr>* missing) {
  // Sources are brought in line with the visible levels before the base class gathers tiles, so
  // tiles completed during this call find the current ones.
  if (indoorStateTracker_ != nullptr && indoorStateTracker_->CheckForChange()) {
    updateLabelSources();
  }
  auto tiles = KVTTileOverlay::tilesForCamera(camera, isNavigation, missing);
  // With nothing to add, the base result is passed through as it is, including null.
  if (persistentTiles_.empty()) return tiles;
  if (tiles == nullptr) return std::make_shared<std::vector<KVTRenderTilePtr>>(persistentTiles_);
  // Persistent tiles come after the camera's tiles and are not checked for duplicates. If the base
  // returned null, a fresh copy of them becomes the whole result, so callers cannot alter
  // persistentTiles_ through it.
  tiles->insert(tiles->end(), persistentTiles_.begin(), persistentTiles_.end());
  return tiles;
}

void KVTIndoorVectorTileOverlay::setPersistentTiles(std::vector<KVTRenderTilePtr> tiles) {
  persistentTiles_ = std::move(tiles);
  // The camera need not have moved for the result of tilesForCamera to differ now, so the change
  // is signalled explicitly.
  advanceChangeToken();
}

// Picks the service in steps: the sets remembered from the last generation, then the level's
// default state and zoom, and finally the overlay service. Null is returned only for coordinates
// in neither set that carry no valid indoor id, or when the chosen service is itself null.
std::shared_ptr<KVTTileService>
KVTIndoorVectorTileOverlay::tileServiceForTileCoords(const KVTTileCoordsPtr& coords) {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  // The remembered sets come first, since they record what the generator really decided; the rules
  // below are a fallback for coordinates it did not list.
  if (lastBaseCoords_.contains(coords)) return tileService();
  if (lastOverlayCoords_.contains(coords)) return overlayTileService_;
  const KVTFeatureID indoorID = coords->kvt_indoorID();
  if (!KVTIndoorIDIsValid(indoorID)) return nullptr;
  if (indoorState_ != nullptr) {
    for (const auto& level : indoorState_->visibleLevelsThatAreDefault(true)) {
      if (!KVTIndoorIDsAreEqual(LevelID(*level), indoorID)) continue;
      const int32_t maxZoom =
          indoorGenerator_ != nullptr ? indoorGenerator_->maxZoomForPoint(coords->center2D()) : 0;
      // A default level is served by the base service up to the maximum zoom at that point. With a
      // maximum of 18, zoom 18 uses the base service and zoom 19 the overlay. Without a generator
      // the maximum counts as 0, so zooms from 1 upward use the overlay.
      return maxZoom < coords->zoom() ? overlayTileService_ : tileService();
    }
  }
  return overlayTileService_;
}

int32_t KVTIndoorVectorTileOverlay::scrubTileParamsForTileService(const KVTTileService* service) {
  // Compares pointers: just the overlay service gives 0, and any other service, the base one
  // included, gives 1.
  return service != overlayTileService_.get() ? 1 : 0;
}

void KVTIndoorVectorTileOverlay::didGenerateTileCoordsWithGenerator(
    KVTTileCoordsGenerator& /*generator*/) {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  // CheckForChange is consulted under the lock, so one caller at a time handles a change. When
  // nothing changed, the sets are kept and the copies avoided.
  if (indoorGenerator_ == nullptr || tileCoordsStateTracker_ == nullptr ||
      !tileCoordsStateTracker_->CheckForChange()) {
    return;
  }
  // Both sets are replaced under one lock, so tileServiceForTileCoords cannot see a new base set
  // beside an old overlay set.
  lastBaseCoords_ = indoorGenerator_->coordsFromBase();
  lastOverlayCoords_ = indoorGenerator_->coordsFromIndoor();
}

void KVTIndoorVectorTileOverlay::indoorFilteringOptionsForTileCoords(const KVTTileCoordsPtr& coords,
                                                                     int32_t* filterOption,
                                                                     KVTFeatureID* filterIndoorID) {
  // Tiles from the overlay service need no filtering, so they get option 0 and the id is left
  // alone. Other tiles get option 2 along with the indoor id from their coordinates, which tells
  // the provider which level to filter by.
  if (tileServiceForTileCoords(coords) == overlayTileService_) {
    if (filterOption != nullptr) *filterOption = 0;
    return;
  }
  if (filterOption != nullptr) *filterOption = 2;
  if (filterIndoorID != nullptr) *filterIndoorID = coords->kvt_indoorID();
}

uint32_t KVTIndoorVectorTileOverlay::tileFlagsForTileCoords(const KVTTileCoordsPtr& coords,
                                                            KVTFeatureID filterIndoorLevelID) {
  // Overlay tiles arrive without a filter id, so the level is then taken from their coordinates.
  // If both ids are invalid, the tile gets no level flag.
  const KVTFeatureID levelID =
      KVTIndoorIDIsValid(filterIndoorLevelID) ? filterIndoorLevelID : coords->kvt_indoorID();
  if (indoorState_ == nullptr || !KVTIndoorIDIsValid(levelID)) return 0;
  auto level = indoorState_->findVisibleLevelByID(levelID);
  // A level that has just stopped being visible may still have tiles being built, so the recent
  // levels are searched as well.
  if (level == nullptr) level = indoorState_->findRecentVisibleLevelByID(levelID);
  if (level == nullptr) return 0;
  const int32_t elevation = level->relativeElevation();
  // Only the sign counts: elevation -2 gives 0x08, elevation 3 gives 0x10 and elevation 0 gives no
  // flag.
  return elevation < 0 ? kFlagLevelBelow : elevation > 0 ? kFlagLevelAbove : 0;
}

std::shared_ptr<kvtcore::vector::LabelSource>
KVTIndoorVectorTileOverlay::labelSourceWithLevelID(KVTFeatureID levelID) {
  // The name joins the default source's name and the level's id with a bar, which keeps levels
  // apart. Without a default source the name starts with the bar.
  const auto base = defaultLabelSource();
  return std::make_shared<kvtcore::vector::LabelSource>(
      platform::foundation::StringWithFormat("%s|%@",
                                             base != nullptr ? base->name() : std::string(),
                                             KVTFeatureIDToServerString(levelID)),
      true);
}

// Makes the map hold one source for each visible level with a valid id. If it holds A and B while
// B and C are visible, A is removed, B keeps its existing object and C gets a new one.
void KVTIndoorVectorTileOverlay::updateLabelSources() {
  std::vector<KVTFeatureID> visible;
  if (indoorState_ != nullptr) {
    for (const auto& level : indoorState_->visibleLevels()) {
      const KVTFeatureID id = LevelID(*level);
      if (KVTIndoorIDIsValid(id)) visible.push_back(id);
    }
  }
  // The visible ids were gathered beforehand, so the lock covers only the work on the map and not
  // the calls into the indoor state.
  platform::foundation::RecursiveMutexLock lock(monitor_);
  std::erase_if(levelIDToLabelSource_, [&](const auto& entry) {
    for (const auto& id : visible) {
      if (KVTIndoorIDsAreEqual(id, entry.first)) return false;
    }
    return true;
  });
  for (const auto& id : visible) {
    // Keeping an existing entry preserves the source object that earlier tiles were given. The
    // test also absorbs an id that appears twice in the visible list.
    if (!levelIDToLabelSource_.contains(id))
      levelIDToLabelSource_.emplace(id, labelSourceWithLevelID(id));
  }
}

std::shared_ptr<kvtcore::vector::LabelSource>
KVTIndoorVectorTileOverlay::labelSourceForTileCoords(const KVTTileCoordsPtr& coords) {
  const KVTFeatureID id = coords->kvt_indoorID();
  if (!KVTIndoorIDIsValid(id)) return defaultLabelSource();
  {
    // The inner block releases the lock before the fallback below, which does not touch the map.
    platform::foundation::RecursiveMutexLock lock(monitor_);
    auto found = levelIDToLabelSource_.find(id);
    if (found != levelIDToLabelSource_.end()) return found->second;
  }
  // A level that is not in the map gets a source with the same kind of name, but it is not stored.
  // Repeated calls therefore return distinct objects until updateLabelSources adds the level.
  return labelSourceWithLevelID(id);
}

void KVTIndoorVectorTileOverlay::collectLabelSources(kvtcore::vector::LabelSourceSet* sources) {
  if (sources == nullptr) return;
  platform::foundation::RecursiveMutexLock lock(monitor_);
  // Covers only the sources held in the map; those made on the fly in labelSourceForTileCoords are
  // not included.
  for (const auto& [id, source] : levelIDToLabelSource_) sources->Add(source);
}

// Works on what is already cached: a tile that has not been built yet cannot match, so an invalid
// id may also mean that tiles are still on their way. If several levels cover the point, the first
// in the generator's order wins.
KVTFeatureID KVTIndoorVectorTileOverlay::levelIDForCoordinate(const KVTCoordinate& coordinate) {
  if (indoorGenerator_ == nullptr) return kKVTFeatureIDInvalid;
  const KVTTileCoordsArray last = indoorGenerator_->lastTileCoords();
  if (last == nullptr) return kKVTFeatureIDInvalid;
  const kvtcore::model::Point2D point = kvtcore::model::Point2D::MakeWithCoordinate(coordinate);
  platform::foundation::RecursiveMutexLock lock(monitor_);
  for (const auto& coords : *last) {
    // The rectangle test is cheap and rules out most tiles before the cache lookup and the
    // triangle work.
    if (!coords->bound2D().ContainsPoint(point)) continue;
    auto tile = std::dynamic_pointer_cast<KVTVectorRenderTile>(cachedTileForCoords(coords));
    if (tile == nullptr) continue;
    for (const auto& bounds : tile->indoorBounds()) {
      if (bounds == nullptr || bounds->triangles().empty()) continue;
      // A new set for each bounds keeps the test to a single footprint. The tile's rectangle is
      // not enough, as the point can lie in the tile but outside the building.
      kvtcore::model::CollidableSet2D footprint(true);
      bounds->AddToCollidableSet(&footprint);
      if (footprint.ContainsPoint(point)) return coords->kvt_indoorID();
    }
  }
  return kKVTFeatureIDInvalid;
}

// Gathers cached tiles for a change between two levels: those of the level being left, and their
// counterparts at the same position on the level being entered. Nothing is fetched. The count
// covers both lists, so 4 outgoing tiles with 3 cached counterparts give 7, and tiles are counted
// even when the matching output pointer is null.
size_t KVTIndoorVectorTileOverlay::collectTilesForAnimationFromLevelID(
    KVTFeatureID fromLevelID, KVTFeatureID toLevelID, std::vector<KVTRenderTilePtr>* tilesOut,
    std::vector<KVTRenderTilePtr>* tilesIn) {
  if (indoorGenerator_ == nullptr) return 0;
  const KVTTileCoordsArray last = indoorGenerator_->lastTileCoords();
  if (last == nullptr) return 0;
  const std::string toString = KVTFeatureIDToServerString(toLevelID);
  size_t collected = 0;
  platform::foundation::RecursiveMutexLock lock(monitor_);
  for (const auto& coords : *last) {
    if (!KVTIndoorIDsAreEqual(coords->kvt_indoorID(), fromLevelID)) continue;
    if (auto tile = cachedTileForCoords(coords)) {
      if (tilesOut != nullptr) tilesOut->push_back(std::move(tile));
      ++collected;
    }
    // Without a text form of the target level no counterpart can be looked up, yet the outgoing
    // tiles are still collected.
    if (toString.empty()) continue;
    // Works on a copy, so the generator's coordinates stay unchanged. Only the level parameter is
    // replaced; the other parameters are kept because they are part of the coordinates used for
    // the lookup.
    KVTTileRequestParams params = coords->requestParams().value_or(KVTTileRequestParams{});
    params[kKVTMapTileServiceCoordsIndoorLevelID] = toString;
    auto twin = KVTTileCoords::initWithZoom(coords->zoom(), coords->x(), coords->y(), params);
    if (auto tile = cachedTileForCoords(twin)) {
      if (tilesIn != nullptr) tilesIn->push_back(std::move(tile));
      ++collected;
    }
  }
  return collected;
}

// ----- Makers by tile type

std::shared_ptr<KVTVectorTileOverlay>
KVTMakeTileOverlay(KVTTileServiceRegistry& registry, const KVTTileType* tileType,
                   std::shared_ptr<KVTCoreClientParameters> clientParameters,
                   std::shared_ptr<KVTStyleTableService> styleTableService,
                   std::shared_ptr<KVTTileFetcher> tileFetcher,
                   std::shared_ptr<KVTServerResourceManager> resourceManager,
                   std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier,
                   const KVTx_LQVPipeMetadata* pipeMetadata, bool contributesLabels) {
  auto service = registry.tileServiceForTileType(tileType);
  // A tile type the registry has no service for yields no overlay, so callers have to check the
  // result.
  if (service == nullptr) return nullptr;
  auto generator = KVTTileCoordsGenerator::generatorForTileTypeForZoomTable(
      tileType, std::move(clientParameters));
  auto overlay = KVTVectorTileOverlay::vectorTileOverlayWithTileService(
      std::move(service), std::move(styleTableService), std::move(generator),
      std::move(tileFetcher), std::move(resourceManager), std::move(applier), nullptr,
      contributesLabels);
  if (pipeMetadata != nullptr) {
    // Request parameters carry messages as their bytes.
    KVTTileRequestParams params;
    // The bytes are copied into a string of their own, so pipeMetadata need only live until this
    // function returns.
    params[kKVTTileCoordsPipeMetadataKey] =
        platform::foundation::Data::create(std::string(pipeMetadata->data()->view()));
    overlay->setRequestParams(std::move(params));
  }
  return overlay;
}

void KVTTileOverlayBuilder::setPipeMetadata(const KVTx_LQVPipeMetadata* metadata) {
  // Cleared first, so passing null removes metadata set by an earlier call.
  pipeMetadata_ = nullptr;
  if (metadata == nullptr) return;
  std::optional<platform::foundation::Error> error;
  // Parsing the caller's bytes gives the builder a message of its own, so later changes to the
  // caller's object do not affect overlays built from here.
  pipeMetadata_ = KVTx_LQVPipeMetadata::parseFromData(metadata->data()->view(), &error);
}

std::shared_ptr<KVTVectorTileOverlay> KVTTileOverlayBuilder::build() const {
  if (tileServiceRegistry == nullptr) return nullptr;
  // The builder's shared pointers are copied rather than moved, so build() can be called
  // repeatedly and makes a new overlay each time. The raw metadata pointer is used only during the
  // call.
  return KVTMakeTileOverlay(*tileServiceRegistry, tileType, clientParameters, styleTableService,
                            tileFetcher, serverResourceManager, geometryAnnotationApplier,
                            pipeMetadata_.get(), hasContributesLabels);
}
