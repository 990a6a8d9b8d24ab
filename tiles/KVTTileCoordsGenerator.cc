/*
 * Computes the tiles under a camera's view and holds the answer until something it depends on
 * changes. A request runs under the mutex: camera position to zoom table to tile zoom, then the
 * frustum's bounding box to a tile list, then a frustum test for each tile, then the virtual
 * post-processing step. Setters and the client-parameters observer do not recompute; they drop the
 * cached answer and bump the shared state object, so the next request does the work. Generators
 * are built through the static makers, which construct first and subscribe second.
 */
#include "tiles/KVTTileCoordsGenerator.h"

#include "model/geometry/wrapped_rectangle2d.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTClientParameters.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/parameters/KVTExperimentFlags.h"
#include "sdk/utils/KVTDeviceUtilities.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTZoomTable.h"

#include <algorithm>
#include <cinttypes>

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::model::WrappedFrustum2D;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;
using kvtcore::vector::MutableState;
using kvtcore::vector::MutableStateTracker;
using platform::foundation::MutexLock;

namespace kvt_tile_coords_generator {

// The tile zoom progression group: a new one may move every tile zoom.
constexpr int32_t kTileZoomProgressionGroup = 5;
// Tiles of a deeper zoom are not split: their children would have no 32-bit address.
constexpr int32_t kMaxSplittableZoom = 29;
// A server table may jump many zooms at once; 4^d children per split would then hang the
// frame (2^60 at d = 30). Beyond this step a tile stays unsplit, as with no finer zoom.
constexpr int32_t kMaxSplitZoomStep = 6;

}  // namespace kvt_tile_coords_generator

// Each record points at its parent's record, forming the chain up to Object. Because they are
// constant-initialised, the parent addresses are valid whatever order static initialisation runs
// in.
constinit const platform::foundation::ObjectClass KVTTileCoordsGenerator::kClass{
    "KVTTileCoordsGenerator", &platform::foundation::Object::kClass};
constinit const platform::foundation::ObjectClass KVTLabelingTileCoordsGenerator::kClass{
    "KVTLabelingTileCoordsGenerator", &KVTTileCoordsGenerator::kClass};
constinit const platform::foundation::ObjectClass KVTMultiZoomTileCoordsGenerator::kClass{
    "KVTMultiZoomTileCoordsGenerator", &KVTTileCoordsGenerator::kClass};

// The state object is adopted: the reference that comes with `new` becomes the member's own.
// Subscribing is left to startObserving(), since shared_from_this() cannot work before a
// shared_ptr owns the object.
KVTTileCoordsGenerator::KVTTileCoordsGenerator(
    Private, const KVTTileType* tileType, const KVTTileType* navigationTileType,
    std::shared_ptr<KVTCoreClientParameters> clientParameters)
    : generatorState_(new MutableState, kAdoptReference),
      clientParameters_(std::move(clientParameters)), tileTypeForZoomTable_(tileType),
      navigationTileTypeForZoomTable_(navigationTileType) {}

KVTTileCoordsGenerator::~KVTTileCoordsGenerator() {
  // The token is empty when startObserving() never ran, and then there is nothing to remove.
  if (observerToken_) {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(observerToken_);
  }
}

void KVTTileCoordsGenerator::startObserving() {
  // The subscription holds only a weak reference. A strong one would keep the generator alive
  // through its own observer, and the destructor that removes the observer would never run.
  std::weak_ptr<KVTTileCoordsGenerator> weakSelf =
      std::static_pointer_cast<KVTTileCoordsGenerator>(shared_from_this());
  observerToken_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTClientParametersUpdated,
      static_cast<const platform::foundation::Object*>(clientParameters_.get()),
      [weakSelf](const platform::foundation::Notification& notification) {
        // Locking pins the generator for the length of the callback; a notification that arrives
        // after the last owner has gone is ignored.
        if (auto self = weakSelf.lock()) self->clientParametersUpdated(notification);
      });
}

std::shared_ptr<KVTTileCoordsGenerator> KVTTileCoordsGenerator::initWithTileTypeForZoomTable(
    const KVTTileType* tileType, const KVTTileType* navigationTileType,
    std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  auto generator = std::make_shared<KVTTileCoordsGenerator>(Private{}, tileType, navigationTileType,
                                                            std::move(clientParameters));
  generator->startObserving();
  return generator;
}

std::shared_ptr<KVTTileCoordsGenerator> KVTTileCoordsGenerator::generatorForTileTypeForZoomTable(
    const KVTTileType* tileType, const KVTTileType* navigationTileType,
    std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  return initWithTileTypeForZoomTable(tileType, navigationTileType, std::move(clientParameters));
}

std::shared_ptr<KVTTileCoordsGenerator> KVTTileCoordsGenerator::generatorForTileTypeForZoomTable(
    const KVTTileType* tileType, std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  // With one type for both modes, the navigation flag no longer influences which zoom table is
  // chosen.
  return generatorForTileTypeForZoomTable(tileType, tileType, std::move(clientParameters));
}

std::shared_ptr<KVTTileCoordsGenerator> KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(
    std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  return generatorForTileTypeForZoomTable(KVTTileTypeApiTileOverlay(), std::move(clientParameters));
}

KVTTileCoordsArray KVTTileCoordsGenerator::tileCoordsArrayForCamera(const Camera& camera,
                                                                    bool isNavigation) {
  // Held for the whole computation, including the virtual calls below. The helpers used here and
  // in the multi-zoom override read guarded members directly or touch only const ones, so they do
  // not take this mutex again.
  MutexLock lock(mutex_);
  // Created on first use and again after each clear, which drops the old tracker.
  if (cameraStateTracker_ == nullptr) {
    cameraStateTracker_ = std::make_unique<MutableStateTracker>(camera.mutable_state());
  }
  // Both checks run every time: the hook may record what it saw.
  const bool valid = cachedCoordsValid();
  const bool cameraChanged = cameraStateTracker_->CheckForChange();
  // The flag is separate from the array pointer because null is itself a valid cached answer: it
  // means that no tile zoom applied. Testing the pointer instead would recompute that case on
  // every call.
  if (!cameraChanged && valid && hasCachedAnswer_ && cachedIsNavigation_ == isNavigation) {
    return cachedCoordsArray_;
  }

  const WrappedFrustum2D frustum = frustumForCamera(camera);
  const int32_t zoom = zoomLevelForCameraPosition(camera.GetCameraPosition(), isNavigation);
  std::optional<std::vector<KVTTileCoordsPtr>> kept;
  // A negative zoom leaves `kept` absent, which differs from an empty list. At zoom 0 the listing
  // call gives none, yet `kept` is present and empty, so the base generator returns an empty array
  // rather than null.
  if (zoom >= 0) {
    auto listed = KVTTileCoords::coordsOverlappingWrappedRectangle2D(frustum.BoundingBox(), zoom,
                                                                     requestParams_);
    kept.emplace();
    if (listed.has_value()) {
      // Reaching the limit is only reported: a list of exactly 10000 already triggers it, and
      // filtering goes on with every tile.
      if (listed->size() >= kKVTTileCoordsGeneratorMaxCoords) {
        KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                               "Maximum possible coords (10000) exceeded: %lu",
                               static_cast<unsigned long>(listed->size()));
      }
      kept->reserve(listed->size());
      for (auto& coords : *listed) {
        // The bounding box covers more than the frustum, so its corners can hold tiles outside the
        // view. Moving the pointer out leaves a null entry in `listed`, which is not read again.
        if (frustum.IntersectsRegion2D(coords->bound2D())) kept->push_back(std::move(coords));
      }
    }
  }
  cachedIsNavigation_ = isNavigation;
  auto processed = processCoordsList(std::move(kept), camera, isNavigation, frustum);
  // Each recomputation makes a new const array, so arrays handed out earlier stay unchanged for
  // whoever still holds them.
  cachedCoordsArray_ =
      processed.has_value()
          ? std::make_shared<const std::vector<KVTTileCoordsPtr>>(std::move(*processed))
          : nullptr;
  hasCachedAnswer_ = true;
  return cachedCoordsArray_;
}

std::optional<KVTTileRequestParams> KVTTileCoordsGenerator::requestParams() const {
  MutexLock lock(mutex_);
  // Returned by value, so the caller's copy does not depend on the mutex after the return.
  return requestParams_;
}

void KVTTileCoordsGenerator::setRequestParams(std::optional<KVTTileRequestParams> params) {
  MutexLock lock(mutex_);
  requestParams_ = std::move(params);
  // Clears even when the new parameters equal the old ones, because no comparison is made.
  clearCachedCoordsLocked();
}

std::shared_ptr<const KVTZoomTable>
KVTTileCoordsGenerator::zoomTableForType(const Point2D& point, const KVTTileType* type) const {
  if (type == nullptr) return nullptr;
  // Decided before the client parameters are looked at, so a one-to-one type has a table even when
  // there are none.
  if (type->useOneToOneZoomTable()) return KVTZoomTable::oneToOneZoomTable();
  // The tree is asked for on each call and not kept here, so a lookup after an update uses
  // whatever the client parameters then hold.
  const std::shared_ptr<KVTZoomTableQuadTree> tree =
      clientParameters_ == nullptr ? nullptr : clientParameters_->zoomTableQuadTree();
  if (tree == nullptr) return nullptr;
  return tree->zoomTableForCenterPoint(point.point(), *type);
}

bool KVTTileCoordsGenerator::awaitsZoomTables(const CameraPosition& position,
                                              bool isNavigation) const {
  // Both conditions are needed: a generator that already has a tile zoom is not waiting, even
  // before the first fetch. The level comes from the virtual method, so a subclass that overrides
  // it also changes this answer.
  return clientParameters_ != nullptr && !clientParameters_->haveParamsEverBeenFetched() &&
         zoomLevelForCameraPosition(position, isNavigation) < 0;
}

std::shared_ptr<const KVTZoomTable>
KVTTileCoordsGenerator::zoomTableForPoint(const Point2D& point, bool isNavigation) const {
  return zoomTableForType(point, zoomTableTypeFor(isNavigation));
}

std::shared_ptr<const KVTZoomTable>
KVTTileCoordsGenerator::zoomTableForCameraPosition(const CameraPosition& position,
                                                   bool isNavigation) const {
  return zoomTableForPoint(position.target, isNavigation);
}

std::shared_ptr<const KVTZoomTable>
KVTTileCoordsGenerator::zoomTableForTileCoords(const KVTTileCoords* coords,
                                               bool isNavigation) const {
  // The point (0, 0) is the centre of the world square, so a null tile still gets a defined lookup
  // position.
  return zoomTableForPoint(coords == nullptr ? Point2D(0, 0) : coords->center2D(), isNavigation);
}

int32_t KVTTileCoordsGenerator::TileZoomForPosition(const KVTZoomTable& table,
                                                    const CameraPosition& position) {
  const float cap = static_cast<float>(table.maxCameraZoom());
  // With a highest camera zoom of 20, a position at zoom 21.4 is looked up as 20, while 18.7 is
  // passed on as it is.
  return table.tileZoomForCameraZoom(std::min(position.zoom, cap));
}

int32_t KVTTileCoordsGenerator::zoomLevelForCameraPosition(const CameraPosition& position,
                                                           bool isNavigation) const {
  const auto table = zoomTableForCameraPosition(position, isNavigation);
  return table == nullptr ? -1 : TileZoomForPosition(*table, position);
}

WrappedFrustum2D KVTTileCoordsGenerator::frustumForCamera(const Camera& camera) const {
  // Tile types are compared by address, so only the shared building type object matches. Both
  // members read here are const, which is why no lock is required.
  if (tileTypeForZoomTable_ == KVTTileTypeBuilding3D() && clientParameters_ != nullptr &&
      clientParameters_->enableBuildingFogFlag()->isEnabled()) {
    return camera.GetBuildingsFrustumProjection();
  }
  return camera.GetFrustumProjection();
}

std::optional<std::vector<KVTTileCoordsPtr>>
KVTTileCoordsGenerator::processCoordsList(std::optional<std::vector<KVTTileCoordsPtr>> coords,
                                          const Camera&, bool, const WrappedFrustum2D&) {
  return coords;
}

void KVTTileCoordsGenerator::clearCachedCoordsLocked() {
  cameraStateTracker_.reset();
  cachedCoordsArray_ = nullptr;
  // This flag is what forces the next request to recompute, whatever a freshly created tracker
  // reports. Bumping the state afterwards lets holders of generatorState() notice that their tiles
  // may be outdated.
  hasCachedAnswer_ = false;
  generatorState_->mutate_state();
}

void KVTTileCoordsGenerator::clearCachedCoords() {
  MutexLock lock(mutex_);
  clearCachedCoordsLocked();
}

void KVTTileCoordsGenerator::clientParametersUpdated(
    const platform::foundation::Notification& notification) {
  // Updates to other parameter groups leave the cache alone, which spares a recomputation and a
  // state change. The mutex is not held at this point; clearCachedCoords() takes it.
  if (!KVTClientParametersGroupTypeUpdated(notification,
                                           kvt_tile_coords_generator::kTileZoomProgressionGroup)) {
    return;
  }
  clearCachedCoords();
}

uint32_t KVTTileCoordsGenerator::coordsLimit() const {
  return KVTIsiPadIdiom() ? 250 : 200;
}

reffed_ptr<MutableState> KVTTileCoordsGenerator::generatorState() const {
  // The same object for the generator's whole life: clearing mutates it and never replaces it, so
  // a holder can keep it across clears.
  return generatorState_;
}

std::string KVTTileCoordsGenerator::description() const {
  const std::string type =
      tileTypeForZoomTable_ == nullptr ? "(null)" : tileTypeForZoomTable_->stringValue();
  std::string out = std::string(className()) + " " + platform::foundation::PointerString(this) +
                    ": tileType: " + type;
  if (navigationTileTypeForZoomTable_ != tileTypeForZoomTable_) {
    out += " navTileType: ";
    out += navigationTileTypeForZoomTable_ == nullptr
               ? "(null)"
               : navigationTileTypeForZoomTable_->stringValue();
  }
  return out;
}

// ----- Labeling

std::shared_ptr<KVTLabelingTileCoordsGenerator>
KVTLabelingTileCoordsGenerator::generatorForTileTypeForZoomTable(
    const KVTTileType* tileType, const KVTTileType* navigationTileType,
    std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  // Repeats the base maker's two steps because the object must be created as the derived class. A
  // maker that left out startObserving() would give a generator that keeps its cached tiles after
  // a zoom table update.
  auto generator = std::make_shared<KVTLabelingTileCoordsGenerator>(
      Private{}, tileType, navigationTileType, std::move(clientParameters));
  generator->startObserving();
  return generator;
}

WrappedFrustum2D KVTLabelingTileCoordsGenerator::frustumForCamera(const Camera& camera) const {
  // Skips the base's building branch, so the fog flag has no influence on labeling tiles.
  return camera.GetFrustumProjection();
}

// ----- Multi-zoom

std::shared_ptr<KVTMultiZoomTileCoordsGenerator>
KVTMultiZoomTileCoordsGenerator::generatorForTileTypeForZoomTable(
    const KVTTileType* tileType, const KVTTileType* navigationTileType,
    std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  auto generator = std::make_shared<KVTMultiZoomTileCoordsGenerator>(
      Private{}, tileType, navigationTileType, std::move(clientParameters));
  generator->startObserving();
  return generator;
}

std::shared_ptr<KVTMultiZoomTileCoordsGenerator>
KVTMultiZoomTileCoordsGenerator::generatorForOneToOneZoomLevels(
    std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  // The type is passed twice because this class's own maker hides the base's shorter overload,
  // which would also build a base generator.
  return generatorForTileTypeForZoomTable(KVTTileTypeApiTileOverlay(), KVTTileTypeApiTileOverlay(),
                                          std::move(clientParameters));
}

uint64_t KVTMultiZoomTileCoordsGenerator::maxTileEdgeLength() const {
  MutexLock lock(mutex_);
  return maxTileEdgeLength_;
}

void KVTMultiZoomTileCoordsGenerator::setMaxTileEdgeLength(uint64_t length) {
  MutexLock lock(mutex_);
  // An equal value returns early, so setting the same size each frame neither discards the tiles
  // nor bumps the state.
  if (length == maxTileEdgeLength_) return;
  maxTileEdgeLength_ = length;
  clearCachedCoordsLocked();
}

// Works through a queue that grows while it is read: a tile goes to the result or is replaced by
// children appended at the end, which are measured in turn. It terminates because children have a
// strictly higher zoom and tiles above zoom 29 are not split.
std::optional<std::vector<KVTTileCoordsPtr>> KVTMultiZoomTileCoordsGenerator::processCoordsList(
    std::optional<std::vector<KVTTileCoordsPtr>> coords, const Camera& camera, bool isNavigation,
    const WrappedFrustum2D& viewFrustum) {
  // Splitting is off, so an absent list stays absent. With a non-zero size, an absent list becomes
  // an empty one.
  if (maxTileEdgeLength_ == 0) return coords;
  std::vector<KVTTileCoordsPtr> queue =
      coords.has_value() ? std::move(*coords) : std::vector<KVTTileCoordsPtr>();
  std::vector<KVTTileCoordsPtr> result;
  // The square in 128 bits: an edge length from a host may be anything.
  const unsigned __int128 maxArea =
      static_cast<unsigned __int128>(maxTileEdgeLength_) * maxTileEdgeLength_;
  bool tableFetched = false;
  std::shared_ptr<const KVTZoomTable> table;
  for (size_t i = 0; i < queue.size(); ++i) {
    // The pointer is copied, not referenced: appending children can reallocate the queue, and
    // `tile` is still read inside the inner loop.
    KVTTileCoordsPtr tile = queue[i];
    if (tile->zoom() > kvt_tile_coords_generator::kMaxSplittableZoom) {
      result.push_back(std::move(tile));
      continue;
    }
    const float area = camera.ComputeRect2DScreenProjectedArea(tile->bound2D());
    // A NaN or negative area is no reason to split; a huge one saturates.
    const uint64_t truncated = !(area > 0)             ? 0
                               : area >= 1.8446744e19f ? UINT64_MAX
                                                       : static_cast<uint64_t>(area);
    // An area equal to the limit is not split. For an edge of 512 the limit is 262144, so an area
    // of 262144.9 truncates to 262144 and the tile stays.
    if (truncated <= maxArea) {
      result.push_back(std::move(tile));
      continue;
    }
    // Looked up at most once per pass, and only if some tile is too large. The separate flag is
    // needed because the lookup may give null, which must not be retried for each tile.
    if (!tableFetched) {
      table = zoomTableForCameraPosition(camera.GetCameraPosition(), isNavigation);
      tableFetched = true;
    }
    const int32_t childZoom = table == nullptr ? -1 : table->childZoomForTileZoom(tile->zoom());
    const int32_t difference = childZoom - tile->zoom();
    // A difference of zero or less would queue the same or a coarser tile again, or shift by a
    // negative amount below.
    if (childZoom == -1 || difference <= 0 ||
        difference > kvt_tile_coords_generator::kMaxSplitZoomStep) {
      result.push_back(std::move(tile));
      continue;
    }
    // For tile x 300, y 400 at zoom 10 with child zoom 12, the difference is 2 and n is 4: the 16
    // candidates are columns 1200 to 1203 and rows 1600 to 1603.
    const int64_t n = int64_t{1} << difference;
    for (int64_t i2 = 0; i2 < n; ++i2) {
      for (int64_t j = 0; j < n; ++j) {
        auto child =
            KVTTileCoords::initWithZoom(childZoom, static_cast<int32_t>(tile->x() * n + i2),
                                        static_cast<int32_t>(tile->y() * n + j));
        // The parent met the frustum, but some of its children may not; those are dropped here,
        // before their area is measured.
        if (viewFrustum.IntersectsRegion2D(child->bound2D())) queue.push_back(std::move(child));
      }
    }
  }
  return result;
}
