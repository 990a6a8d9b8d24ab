/*
 * Turns the base generator's tile coordinates into indoor ones, by keeping the tiles that touch a
 * visible indoor level and attaching that level's request parameters. Each pass sorts its tiles
 * into two sets, one for the base map's source and one for the indoor source, and keeps the full
 * list as the last result. A change in the indoor state makes cached coordinates invalid. The sets
 * and the list are read through accessors that lock, while a shared mutable state signals that the
 * sets have changed.
 */
#include "tiles/KVTIndoorTileCoordsGenerator.h"

#include "mapview/indoor/KVTIndoorState.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"
#include "sdk/utils/KVTDeviceUtilities.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTZoomTable.h"

#include <cmath>

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::model::WrappedFrustum2D;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;
using kvtcore::vector::MutableState;
using kvtcore::vector::MutableStateTracker;
using platform::foundation::MutexLock;

constinit const platform::foundation::ObjectClass KVTIndoorTileCoordsGenerator::kClass{
    "KVTIndoorTileCoordsGenerator", &KVTTileCoordsGenerator::kClass};

// A null indoor state is accepted: no tracker is made, and processCoordsList then finds no levels.
// kAdoptReference takes over the reference that new created instead of adding a second one.
KVTIndoorTileCoordsGenerator::KVTIndoorTileCoordsGenerator(
    Private key, std::shared_ptr<KVTCoreClientParameters> clientParameters,
    std::shared_ptr<KVTIndoorState> indoorState, const KVTTileType* baseTileType)
    : KVTTileCoordsGenerator(key, baseTileType, baseTileType, std::move(clientParameters)),
      indoorState_(std::move(indoorState)),
      baseTileType_(baseTileType),
      coordSetsState_(new MutableState, kAdoptReference) {
  if (indoorState_ != nullptr) {
    // The tracker starts one token behind, so the first check sees a change.
    indoorStateTracker_ = std::make_unique<MutableStateTracker>(indoorState_->mutationState());
  }
}

KVTIndoorTileCoordsGenerator::~KVTIndoorTileCoordsGenerator() = default;

std::shared_ptr<KVTIndoorTileCoordsGenerator>
KVTIndoorTileCoordsGenerator::generatorForClientParameters(
    std::shared_ptr<KVTCoreClientParameters> clientParameters,
    std::shared_ptr<KVTIndoorState> indoorState, const KVTTileType* baseTileType) {
  auto generator = std::make_shared<KVTIndoorTileCoordsGenerator>(
      Private{}, std::move(clientParameters), std::move(indoorState), baseTileType);
  // Runs after construction, when a shared_ptr already owns the generator; a generator made
  // without this factory misses the call.
  generator->startObserving();
  return generator;
}

int32_t KVTIndoorTileCoordsGenerator::maxZoomForPoint(const Point2D& point,
                                                      const KVTTileType* type) const {
  const auto table = zoomTableForType(point, type);
  return table == nullptr ? -1 : table->maxTileZoom();
}

int32_t KVTIndoorTileCoordsGenerator::maxZoomForPoint(const Point2D& point) const {
  return maxZoomForPoint(point, baseTileType_);
}

int32_t KVTIndoorTileCoordsGenerator::zoomLevelForCameraPosition(const CameraPosition& position,
                                                                 bool isNavigation) const {
  const auto indoorTable = zoomTableForType(position.target, KVTTileTypeIndoor());
  // With an indoor zoom of 22 over a base maximum of 21 the result is 22; with 19 the base class
  // decides. A missing indoor table gives -1, which also leaves the choice to the base class.
  const int32_t indoorZoom = indoorTable == nullptr ? -1 : TileZoomForPosition(*indoorTable, position);
  // Indoor tiles may be finer than the base map's finest ones; otherwise they follow the base.
  if (maxZoomForPoint(position.target, baseTileType_) >= indoorZoom) {
    return KVTTileCoordsGenerator::zoomLevelForCameraPosition(position, isNavigation);
  }
  return indoorZoom;
}

std::optional<std::vector<KVTTileCoordsPtr>> KVTIndoorTileCoordsGenerator::processCoordsList(
    std::optional<std::vector<KVTTileCoordsPtr>> coords, const Camera& camera, bool,
    const WrappedFrustum2D&) {
  const int32_t baseMaxZoom = maxZoomForPoint(camera.look_at_target(), baseTileType_);
  const float cameraZoom = camera.GetCameraPosition().zoom;
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> visible;
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> nonDefault;
  if (indoorState_ != nullptr) {
    visible = indoorState_->visibleLevels();
    nonDefault = indoorState_->visibleLevelsThatAreDefault(false);
  }
  coordsFromBase_.clear();
  coordsFromIndoor_.clear();
  // Signalled on every pass, including those that return early below, because the sets were
  // cleared in any case.
  coordSetsState_->mutate_state();
  // No visible level gives nullopt and a null last list, unlike visible levels that no tile
  // touches, which give an empty list.
  if (visible.empty()) {
    lastTileCoords_ = nullptr;
    return std::nullopt;
  }
  std::vector<KVTTileCoordsPtr> result;
  // Truncation means a level with a minimum of 18 is still skipped at 17.9. A zoom that is not
  // finite becomes 0, since casting it to an integer would be undefined.
  const int32_t truncatedZoom = std::isfinite(cameraZoom) ? static_cast<int32_t>(cameraZoom) : 0;
  for (const auto& level : visible) {
    if (level == nullptr || level->minRenderingZoom() > truncatedZoom) continue;
    KVTTileRequestParams merged = requestParams_.value_or(KVTTileRequestParams());
    // The level's values replace general ones with the same key: {a:1, b:2} merged with a level's
    // {b:3} gives {a:1, b:3}.
    for (const auto& [key, value] : level->requestParams()) merged.insert_or_assign(key, value);
    bool isNonDefault = false;
    for (const auto& other : nonDefault) isNonDefault = isNonDefault || other == level;
    const kvtcore::model::Rectangle2D bounds = level->approximateBounds();
    if (!coords.has_value()) continue;
    for (const auto& tile : *coords) {
      if (!tile->bound2D().IntersectsRectangle2D(bounds)) continue;
      auto withParams = tile->coordsWithRequestParams(merged);
      // With a base maximum of 21, a zoom 22 tile goes to the indoor set, and a zoom 21 tile does
      // so only for a non-default level.
      if (isNonDefault || tile->zoom() > baseMaxZoom) {
        coordsFromIndoor_.insert(withParams);
      } else {
        coordsFromBase_.insert(withParams);
      }
      // The move comes last because the sets above still need withParams. A tile touching two
      // levels is added once for each.
      result.push_back(std::move(withParams));
    }
  }
  lastTileCoords_ = std::make_shared<const std::vector<KVTTileCoordsPtr>>(result);
  return result;
}

bool KVTIndoorTileCoordsGenerator::cachedCoordsValid() {
  // A change ends the check here, without asking the base class.
  if (indoorStateTracker_ != nullptr && indoorStateTracker_->CheckForChange()) return false;
  return KVTTileCoordsGenerator::cachedCoordsValid();
}

uint32_t KVTIndoorTileCoordsGenerator::coordsLimit() const {
  return KVTIsiPadIdiom() ? 480 : 360;
}

KVTTileCoordsSet KVTIndoorTileCoordsGenerator::coordsFromBase() const {
  MutexLock lock(mutex_);
  return coordsFromBase_;
}

KVTTileCoordsSet KVTIndoorTileCoordsGenerator::coordsFromIndoor() const {
  MutexLock lock(mutex_);
  return coordsFromIndoor_;
}

// Each pass installs a new const vector, so a list obtained earlier stays as it was.
KVTTileCoordsArray KVTIndoorTileCoordsGenerator::lastTileCoords() const {
  MutexLock lock(mutex_);
  return lastTileCoords_;
}

reffed_ptr<MutableState> KVTIndoorTileCoordsGenerator::coordSetsState() const {
  return coordSetsState_;
}
