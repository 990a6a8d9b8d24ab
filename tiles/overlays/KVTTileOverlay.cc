/*
 * Supplies the render tiles for a camera and fetches the ones it lacks. Each frame cached tiles
 * are returned and the others requested; an answer passes through the build hook to the render
 * queue, where the tile gets its entities, enters the cache and the overlay state advances.
 * coordsNeeded_ tracks a request until its tile is cached or given up, and coordTombstones_ marks
 * coordinates not to be requested. monitor_ guards this state and must stay recursive, since an
 * answer can arrive inside the request. The cache exists only after bindConsumer.
 */
#include "tiles/overlays/KVTTileOverlay.h"

#include "Vector/styling/KVTMapClientStyler.h"
#include "Vector/styling/KVTUWFRenderTile.h"
#include "Vector/styling/geometry_annotation_applier.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "platform/foundation/string_format.h"
#include "platform/uikit/application.h"
#include "renderer/vector/mutable_state.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/app/foreground_dispatch_queue.h"
#include "sdk/device/KVTScreenInfo.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/logging/analytics_logging.h"
#include "sdk/logging/analytics_timer.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/resources/KVTLRUCache_impl.h"
#include "tiles/KVTIndoorTileCoordsGenerator.h"
#include "tiles/KVTTileCoordsGenerator.h"
#include "tiles/KVTTileFetcherImpl.h"
#include "tiles/KVTTileService.h"
#include "tiles/KVTTileTimeline.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTZoomTable.h"
#include "tiles/label_source.h"
#include "tiles/overlays/Metal/metal_tile_overlay.h"
#include "tiles/overlays/gl_tile_overlay.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <typeinfo>
#include <utility>

// Instantiates the cache here, where the template's definitions are included, for the key type
// that hashes tile coordinates.
template class KVTLRUCache<KVTTileCoordsKey, KVTRenderTilePtr>;

// constinit has the class object initialised at compile time, so static initialisers elsewhere can
// use it whatever order they run in.
constinit const platform::foundation::ObjectClass KVTTileOverlay::kClass{
    "KVTTileOverlay", &platform::foundation::Object::kClass};

namespace kvt_tile_overlay {

// Analytics counters of tile preparation: the time to prepare one tile, and the tiles that
// could not be built (dropped from, or kept by, the tile service).
constexpr int64_t kPrepTimeCounter = 4068;
constexpr int64_t kBuildDroppedCounter = 4069;
constexpr int64_t kBuildKeptCounter = 4070;
// The prefetch-area fetch type of the map-tile request header.
constexpr int32_t kPrefetchFetchType = 12;
constexpr int64_t kPointsPerCell = 256;

// Counts one failed build in the bucket of the service's paint tile type. Without a service, a
// tile type or a logger nothing is counted, so callers may pass a null service.
void IncrementBuildFailure(const KVTTileService* service, int64_t counter) {
  if (service == nullptr || service->serverTileType() == nullptr) return;
  if (auto logger = InjectKVTAnalyticsLogging(SRLMakeKVTMapSessionIDForInjection())) {
    logger->incrementBucket(service->serverTileType()->paintTileType(), 1, nullptr, counter);
  }
}

// Copies the pointer, so the key keeps its coordinates alive. Use it for a key the cache stores;
// LookupKey is for one that ends with the call.
KVTTileCoordsKey Key(const KVTTileCoordsPtr& coords) {
  return KVTTileCoordsKey{coords};
}

// A key for one look-up that borrows the coordinates without counting a reference: the frame
// looks every tile up, and two atomic count changes per look-up would cost as much as the
// look-up itself. Never stored; the caller's pointer outlives it.
KVTTileCoordsKey LookupKey(const KVTTileCoordsPtr& coords) {
  // The aliasing constructor with an empty owner gives a pointer that refers to the coordinates
  // but owns nothing, so no reference count is touched.
  return KVTTileCoordsKey{KVTTileCoordsPtr(KVTTileCoordsPtr(), coords.get())};
}

}  // namespace kvt_tile_overlay

using namespace kvt_tile_overlay;

// Cells that can show on the screen, times 4, or times 8 indoors. The 2 added in each direction
// covers the partly visible cells at both ends. For 400 by 800 points and a cell of 256 that is (1
// + 2) * (3 + 2) = 15 cells, so 60 tiles, or 120 indoors. A negative product is raised to 0 before
// the conversion to an unsigned value.
uint64_t KVTTileOverlayRenderTileCacheCapacity(double width, double height, int64_t cellEdge,
                                               bool indoor) {
  // A cell edge that truncated to nothing would divide by zero; one point is the finest cell.
  const double cell = static_cast<double>(std::max<int64_t>(cellEdge, 1));
  const double across = std::trunc(width / cell) + 2;
  const double down = std::trunc(height / cell) + 2;
  return static_cast<uint64_t>(std::max(0.0, across * down) * (indoor ? 8.0 : 4.0));
}

// ----- Creation

std::shared_ptr<KVTTileOverlay>
KVTTileOverlay::initWithName(std::string name, std::shared_ptr<KVTTileService> tileService,
                             std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
                             std::shared_ptr<KVTTileFetcher> tileFetcher,
                             std::shared_ptr<KVTServerResourceManager> resourceManager,
                             std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier,
                             std::shared_ptr<KVTMapClientStyler> mapClientStyler,
                             bool contributesLabels) {
  auto overlay = std::make_shared<KVTTileOverlay>(
      Private{}, std::move(name), std::move(tileService), std::move(tileCoordsGenerator),
      std::move(tileFetcher), std::move(resourceManager), std::move(applier),
      std::move(mapClientStyler), contributesLabels);
  // Registration is a second step because weakSelf() can only give a usable pointer once a
  // shared_ptr owns the object, which is not yet so inside the constructor.
  overlay->start();
  return overlay;
}

namespace {

std::shared_ptr<KVTTimingClock> TombstoneClock(const std::shared_ptr<KVTTileService>& service) {
  return service != nullptr ? service->timingClock() : nullptr;
}

}  // namespace

// The later initialisers read name_ and tileService_, not the parameters, which have been moved
// from by then. This relies on both members being declared ahead of the queue and the tombstones,
// since members are initialised in declaration order.
KVTTileOverlay::KVTTileOverlay(Private, std::string name,
                               std::shared_ptr<KVTTileService> tileService,
                               std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
                               std::shared_ptr<KVTTileFetcher> tileFetcher,
                               std::shared_ptr<KVTServerResourceManager> resourceManager,
                               std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier,
                               std::shared_ptr<KVTMapClientStyler> mapClientStyler,
                               bool contributesLabels)
    : name_(std::move(name)), tileService_(std::move(tileService)),
      generator_(std::move(tileCoordsGenerator)), fetcher_(std::move(tileFetcher)),
      resourceManager_(std::move(resourceManager)), applier_(std::move(applier)),
      styler_(std::move(mapClientStyler)), contributesLabels_(contributesLabels),
      overlayState_(new kvtcore::vector::MutableState, kvtcore::KVTx_base::kAdoptReference),
      renderForegroundDispatchQueue_(KVTForegroundDispatchQueue::initWithName(
          ("KVTTileOverlay." + name_).c_str(), KVTForegroundDispatchQueue::kPause)),
      coordTombstones_(TombstoneClock(tileService_)) {}

// The observers hold only weak pointers, so a notification that arrives during destruction finds
// nothing to call. Removing them here keeps dead entries from piling up in the centre.
KVTTileOverlay::~KVTTileOverlay() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  center->removeObserver(memoryWarningToken_);
  center->removeObserver(cachesInvalidatedToken_);
}

void KVTTileOverlay::start() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  // A strong pointer in these blocks would let the notification centre keep the overlay alive, and
  // the destructor that removes the observers would not run.
  std::weak_ptr<KVTTileOverlay> weak = weakSelf();
  memoryWarningToken_ =
      center->addObserver(platform::uikit::kApplicationDidReceiveMemoryWarningNotification, nullptr,
                          [weak](const platform::foundation::Notification&) {
                            if (auto self = weak.lock()) self->didReceiveMemoryWarning();
                          });
  if (tileService_ != nullptr) {
    // Registered for this overlay's own service object, so another service losing its caches does
    // not empty this one.
    cachesInvalidatedToken_ =
        center->addObserver(kKVTTileServiceCachesWereInvalidated, tileService_.get(),
                            [weak](const platform::foundation::Notification&) {
                              if (auto self = weak.lock()) self->tileServiceCachesWereInvalidated();
                            });
  }
}

std::string KVTTileOverlay::description() const {
  const char* generatorClass =
      generator_ != nullptr ? generator_->objectClass().name.data() : "(null)";
  return platform::foundation::StringWithFormat(
      "%@ %p: { %@, %@ }", std::string(objectClass().name), static_cast<const void*>(this),
      tileService_ != nullptr ? tileService_->name() : std::string("(null)"), generatorClass);
}

// ----- Binding and the renderer

void KVTTileOverlay::bindConsumer(const std::shared_ptr<KVTRenderTileConsumer>& consumer) {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  consumer_ = consumer;
  // The label source is made at binding and then handed out unchanged, so labelSourceUnlimited and
  // labelSourceDifferentiator must have their values before this call.
  if (tileService_ != nullptr) {
    defaultLabelSource_ =
        labelSourceForTileService(*tileService_, labelSourceUnlimited, labelSourceDifferentiator);
  }
  // Locks monitor_ a second time, which the recursive mutex allows. Without a consumer the cache
  // is sized for a scale of 1.
  configureTileCacheWithUIScale(consumer != nullptr ? consumer->uiScale() : 1.0f);
}

void KVTTileOverlay::unbind() {
  // Callbacks are cancelled before the lock is taken, so the service is not called with monitor_
  // held by this method.
  if (tileService_ != nullptr) tileService_->cancelCallback(this);
  platform::foundation::RecursiveMutexLock lock(monitor_);
  consumer_.reset();
  if (tileCache_ != nullptr) tileCache_->cancelReservationForClient(this);
  reservedList_ = nullptr;
  // Requests made through the fetcher have a context to drop; entries for cache-only requests hold
  // null and are just forgotten. A tile delivered after the clear below finds no needed entry and
  // is discarded.
  for (const auto& [coords, context] : coordsNeeded_) {
    if (context != nullptr && fetcher_ != nullptr) fetcher_->dropRequest(context);
  }
  coordsNeeded_.clear();
  prefetchCoordsNeeded_.clear();
}

void KVTTileOverlay::didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                       std::shared_ptr<KVTEntityResources> entityResources) {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  renderer_ = renderer;
  entityResources_ = std::move(entityResources);
}

void KVTTileOverlay::willDestroyRenderer(kvtcore::renderer::EntityRenderer* /*renderer*/) {
  // The cached tiles go first, while entityResources_ is still held, because their entities were
  // built with those resources.
  removeTilesFromTileCacheKeepingVisibleTiles(false);
  platform::foundation::RecursiveMutexLock lock(monitor_);
  renderer_ = nullptr;
  entityResources_.reset();
}

void KVTTileOverlay::collectLabelSources(kvtcore::vector::LabelSourceSet* sources) {
  if (sources != nullptr) sources->Add(defaultLabelSource());
}

std::shared_ptr<kvtcore::vector::LabelSource>
KVTTileOverlay::labelSourceForTileCoords(const KVTTileCoordsPtr& /*coords*/) {
  return defaultLabelSource();
}

std::shared_ptr<kvtcore::vector::LabelSource> KVTTileOverlay::defaultLabelSource() const {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return defaultLabelSource_;
}

std::shared_ptr<kvtcore::vector::LabelSource>
KVTTileOverlay::labelSourceForTileService(const KVTTileService& tileService, bool /*unlimited*/,
                                          uint64_t differentiator) const {
  // The name joins class, service and differentiator, as in "KVTTileOverlay:base:0". Two overlays
  // that agree in all three give equal sources, which a LabelSourceSet holds once, so the
  // differentiator is what tells such overlays apart.
  return std::make_shared<kvtcore::vector::LabelSource>(
      platform::foundation::StringWithFormat("%@:%@:%lu", std::string(objectClass().name),
                                             tileService.name(), differentiator),
      true);
}

// Sizes the tile cache for the main screen and replaces it when the capacity has changed. A new
// cache starts empty and without reservations.
void KVTTileOverlay::configureTileCacheWithUIScale(float uiScale) {
  int64_t cell = kPointsPerCell;
  // A multi-zoom generator sets its own cell size: half the longest tile edge, divided by the UI
  // scale. An edge of 1024 at scale 2 gives 512 / 2 = 256 points. A scale of 0 or less counts as
  // 1, and other generators keep the default cell.
  if (auto multiZoom = std::dynamic_pointer_cast<KVTMultiZoomTileCoordsGenerator>(generator_)) {
    const double scale = uiScale > 0 ? uiScale : 1.0;
    cell = static_cast<int64_t>(static_cast<double>(multiZoom->maxTileEdgeLength() / 2) / scale);
  }
  const bool indoor =
      std::dynamic_pointer_cast<KVTIndoorTileCoordsGenerator>(generator_) != nullptr;
  const auto screen = KVTMainScreenLogicalSize();
  const uint64_t capacity =
      KVTTileOverlayRenderTileCacheCapacity(screen.width, screen.height, cell, indoor);

  platform::foundation::RecursiveMutexLock lock(monitor_);
  // An unchanged capacity keeps the cache as it is, so binding again does not throw away tiles
  // that are ready to draw.
  if (tileCache_ != nullptr && tileCache_->maxEntries() == capacity) return;
  if (tileCache_ != nullptr) tileCache_->removeAllObjects();
  // The new cache knows no reservations. Without this reset a camera that stays still would match
  // the old list and tilesForCoordsList would skip reserving.
  reservedList_ = nullptr;
  tileCache_ = KVTRenderTileLRUCache::initWithMaxEntries(capacity, "RenderTileCache");
  if (tileCache_ == nullptr || styler_ == nullptr) return;
  // The styler follows which render tiles are cached; it reads neither the cache nor the key,
  // so it is told through a stand-in cache of its own key type.
  std::weak_ptr<KVTMapClientStyler> weakStyler = styler_;
  auto proxy = std::shared_ptr<KVTRenderTileCache>(
      KVTRenderTileCache::initWithMaxEntries(1, "RenderTileCache"));
  auto asObject = [](const KVTRenderTilePtr& tile) {
    return std::dynamic_pointer_cast<platform::foundation::Object>(tile);
  };
  // Both blocks own the proxy and so keep it alive for as long as they exist. The styler is held
  // weakly, so the cache does not prolong its life and the blocks do nothing once it has gone.
  tileCache_->setDidAddBlock(
      [weakStyler, proxy, asObject](const KVTTileCoordsKey& key, const KVTRenderTilePtr& tile) {
        if (auto styler = weakStyler.lock()) {
          styler->cacheDidAddKeyForObject(*proxy, key.coords->stringValue(), asObject(tile));
        }
      });
  tileCache_->setDidRemoveBlock(
      [weakStyler, proxy, asObject](const KVTTileCoordsKey& key, const KVTRenderTilePtr& tile) {
        if (auto styler = weakStyler.lock()) {
          styler->cacheRemovedKeyObject(*proxy, key.coords->stringValue(), asObject(tile));
        }
      });
}

uint64_t KVTTileOverlay::tileCacheCapacity() {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return tileCache_ != nullptr ? tileCache_->maxEntries() : 0;
}

std::shared_ptr<KVTRenderTileConsumer> KVTTileOverlay::consumer() {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return consumer_.lock();
}

std::shared_ptr<KVTEntityResources> KVTTileOverlay::entityResources() {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return entityResources_;
}

std::optional<KVTTileRequestParams> KVTTileOverlay::requestParams() const {
  return generator_ != nullptr ? generator_->requestParams() : std::nullopt;
}

void KVTTileOverlay::setRequestParams(std::optional<KVTTileRequestParams> params) {
  if (generator_ != nullptr) generator_->setRequestParams(std::move(params));
}

// ----- Per frame

std::shared_ptr<std::vector<KVTRenderTilePtr>>
KVTTileOverlay::tilesForCamera(const kvtcore::vector::Camera& camera, bool isNavigation,
                               std::vector<KVTTileCoordsPtr>* missing) {
  // Passing an empty list still matters: it cancels the reservation and clears the active set left
  // by an earlier frame.
  if (generator_ == nullptr) return tilesForCoords({}, isNavigation, missing);
  const auto& params = generator_->clientParameters();
  // Client parameters that enable thick tiles turn navigation off for both the coordinates and the
  // later search for substitutes, so the two use the same mode.
  const bool navigation = isNavigation && !(params != nullptr && params->enableThickTiles());
  const KVTTileCoordsArray coords = generator_->tileCoordsArrayForCamera(camera, navigation);
  // A static empty vector gives both arms of the conditional an object to refer to, so the
  // coordinate list is not copied each frame.
  static const std::vector<KVTTileCoordsPtr> kNone;
  // The array goes along as a pointer too, because its identity is how the next call recognises a
  // camera that has not moved. The generator must therefore hand out a different array when the
  // coordinates change.
  return tilesForCoordsList(coords != nullptr ? *coords : kNone, coords, navigation, missing);
}

std::shared_ptr<std::vector<KVTRenderTilePtr>>
KVTTileOverlay::tilesForCoords(const std::vector<KVTTileCoordsPtr>& coordsList, bool isNavigation,
                               std::vector<KVTTileCoordsPtr>* missing) {
  return tilesForCoordsList(coordsList, nullptr, isNavigation, missing);
}

// Returns the cached tiles for the listed coordinates, requests those that are absent and drops
// requests that have left the active set. A dead coordinate is replaced by an ancestor where
// fallback is on. The result is null for an empty list, but an empty vector when coordinates were
// given and no tile is ready yet. `missing`, if given, receives the coordinates still being waited
// for.
std::shared_ptr<std::vector<KVTRenderTilePtr>>
KVTTileOverlay::tilesForCoordsList(const std::vector<KVTTileCoordsPtr>& coordsList,
                                   const std::shared_ptr<const std::vector<KVTTileCoordsPtr>>& list,
                                   bool isNavigation, std::vector<KVTTileCoordsPtr>* missing) {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  if (coordsList.empty()) {
    if (tileCache_ != nullptr) tileCache_->cancelReservationForClient(this);
    activeCoords_.clear();
    reservedList_ = nullptr;
    return nullptr;
  }
  if (generator_ != nullptr) didGenerateTileCoordsWithGenerator(*generator_);
  // A still camera: the same coordinates are active and reserved already, so the base map has
  // not changed and no needed request lies outside them. Rebuilding the set and the
  // reservation would cost a frame several times the look-ups it makes.
  const bool still = list != nullptr && list == reservedList_;
  std::vector<KVTTileCoordsPtr> previouslyNeeded;
  if (!still) {
    // The comparison needs the previous active set, so it has to come before the assignment below.
    checkForBasemapChangeCoords(coordsList);
    activeCoords_ = KVTTileCoordsSet(coordsList.begin(), coordsList.end());
    reserveActiveCoords();
    // Copied before the loop, because requests made there change coordsNeeded_. The copy is judged
    // only after the loop, when ancestors that stand in for dead tiles have joined the active set
    // and their requests must survive.
    previouslyNeeded.reserve(coordsNeeded_.size());
    for (const auto& [coords, context] : coordsNeeded_) previouslyNeeded.push_back(coords);
  }
  // Counts distinct listed coordinates, so a larger set at the end means that substitutes joined.
  // With 6 listed and one ancestor added, 7 differs from 6 and the next frame rebuilds the set
  // even if the camera is still.
  const size_t listedCount = activeCoords_.size();

  auto result = std::make_shared<std::vector<KVTRenderTilePtr>>();
  result->reserve(coordsList.size());
  for (const auto& coords : coordsList) {
    // A dead coordinate may still have a cached tile. That tile is drawn, but not requested again
    // while the mark stands.
    const bool dead = coordTombstones_.isDeadCoord(coords);
    if (KVTRenderTilePtr tile = cachedTileLocked(coords)) {
      if (tile->shouldRefetch() && !dead) {
        // The flag is cleared before the request, so one mark leads to one refetch and not to one
        // on every frame.
        tile->setShouldRefetch(false);
        requestTile(coords);
      }
      result->push_back(std::move(tile));
      continue;
    }
    if (dead) {
      // With fallback off a dead coordinate yields nothing: no tile, no request and no entry in
      // `missing`.
      if (!tileFallbackForDeadCoords_) continue;
      KVTTileCoordsPtr fallbackCoords;
      KVTRenderTilePtr ancestor =
          findOrRequestParentForCoords(coords, isNavigation, &fallbackCoords);
      if (ancestor != nullptr) {
        // Neighbouring dead tiles often share an ancestor. Four dead children of one parent must
        // put it in the result once, or it would be drawn four times.
        if (std::find(result->begin(), result->end(), ancestor) == result->end()) {
          result->push_back(ancestor);
          if (auto ancestorCoords = ancestor->coords()) {
            // The substitute becomes active and is reserved at once, so it is treated like a
            // listed tile by visibleTiles() and by removals that spare visible tiles.
            activeCoords_.insert(ancestorCoords);
            reserveActiveCoords();
          }
        }
      } else if (fallbackCoords != nullptr) {
        // The ancestor has been requested but is not here yet. Making it active keeps the clean-up
        // below from dropping that request, and `missing` names it instead of the dead coordinate.
        activeCoords_.insert(fallbackCoords);
        reserveActiveCoords();
        if (missing != nullptr) missing->push_back(fallbackCoords);
      }
      continue;
    }
    if (missing != nullptr) missing->push_back(coords);
    requestTile(coords);
  }

  for (const auto& coords : previouslyNeeded) {
    if (activeCoords_.contains(coords)) continue;
    auto found = coordsNeeded_.find(coords);
    if (found == coordsNeeded_.end()) continue;
    // The context is moved out before the erase destroys the entry. With the entry gone first, an
    // answer that still arrives counts as not needed.
    std::shared_ptr<KVTTileFetcherContext> context = std::move(found->second);
    coordsNeeded_.erase(found);
    if (context != nullptr && fetcher_ != nullptr) fetcher_->dropRequest(context);
  }
  // Substitutes joined the active set: the next frame starts from the listed coordinates again.
  reservedList_ = activeCoords_.size() == listedCount ? list : nullptr;
  return result;
}

// Reserves the whole active set in the cache with this overlay as the client, the same client that
// unbind and the empty-list case cancel. The keys own their coordinates because the cache may hold
// them beyond this call.
void KVTTileOverlay::reserveActiveCoords() {
  if (tileCache_ == nullptr) return;
  KVTRenderTileLRUCache::KeySet keys;
  keys.reserve(activeCoords_.size());
  for (const auto& coords : activeCoords_) keys.insert(Key(coords));
  tileCache_->reserveSet(keys, this);
}

// Null without a cache or coordinates. The caller must hold monitor_, as for the other methods
// whose names end in Locked.
KVTRenderTilePtr KVTTileOverlay::cachedTileLocked(const KVTTileCoordsPtr& coords) {
  if (tileCache_ == nullptr || coords == nullptr) return nullptr;
  return tileCache_->objectForKey(LookupKey(coords));
}

void KVTTileOverlay::removeCachedTileLocked(const KVTTileCoordsPtr& coords) {
  if (tileCache_ != nullptr && coords != nullptr) tileCache_->removeObjectForKey(Key(coords));
}

// Starts one request for the coordinates by one of three ways: immediate failure without a
// service, the service's cache alone, or the fetcher. Call it with monitor_ held, since it reads
// and changes coordsNeeded_.
void KVTTileOverlay::requestTile(const KVTTileCoordsPtr& coords) {
  // An entry stays until its tile has been built and cached, so frames drawn in the meantime do
  // not ask again.
  if (coordsNeeded_.contains(coords)) return;
  std::shared_ptr<KVTTileService> service = tileServiceForTileCoords(coords);
  if (service == nullptr) {
    // Nothing would ever answer: fail at once, as a service would, so the coordinates neither
    // hold a fetcher slot nor stay needed.
    coordsNeeded_.emplace(coords, nullptr);
    // The entry made just above lets this failure count as wanted. The coordinates are then marked
    // dead and the state advances, so that a later frame can look for a substitute.
    tileServiceDidRequestCoords(nullptr, coords, KVTTileCallbackStatusFailure, nullptr);
    return;
  }
  const int32_t scrub = scrubTileParamsForTileService(service.get());
  if (tileServicesCacheOnly_ || shouldBlockNetworkFetchesPendingStyleTables()) {
    // A scrub value of 1 asks with plain coordinates of the same zoom, x and y. The entry in
    // coordsNeeded_ keeps the original coordinates, and the callback captures them, because the
    // service answers with the stripped ones, which would not match.
    KVTTileCoordsPtr requested = coords;
    if (scrub == 1 && coords->requestParams().has_value()) {
      requested = KVTTileCoords::initWithZoom(coords->zoom(), coords->x(), coords->y());
    }
    std::weak_ptr<KVTTileOverlay> weak = weakSelf();
    coordsNeeded_.emplace(coords, nullptr);
    // The callback names the coordinates as asked, with their parameters.
    service->requestCachedTile(
        requested, weak,
        [weak, coords](const std::shared_ptr<void>&, KVTTileService* answering,
                       const KVTTileCoordsPtr&, int32_t status, const KVTModelTile& tile) {
          if (auto self = weak.lock()) {
            self->tileServiceDidRequestCachedCoords(answering, coords, status, tile);
          }
        });
    return;
  }
  requestThroughFetcher(coords, service, scrub);
}

void KVTTileOverlay::requestThroughFetcher(const KVTTileCoordsPtr& coords,
                                           const std::shared_ptr<KVTTileService>& service,
                                           int32_t scrub) {
  // Leaves no entry behind, so the coordinates are neither needed nor dead and a later frame may
  // ask again.
  if (fetcher_ == nullptr) return;
  std::weak_ptr<KVTTileOverlay> weak = weakSelf();
  // Needed before the fetcher is asked: a service may answer on this thread, and a final answer
  // must find (and end) the entry rather than have it made afterwards for good.
  coordsNeeded_[coords] = nullptr;
  auto context = fetcher_->requestTileCoords(
      coords, service, weak,
      [weak](const std::shared_ptr<void>&, KVTTileService* answering,
             const KVTTileCoordsPtr& answered, int32_t status, const KVTModelTile& tile) {
        if (auto self = weak.lock()) {
          self->tileServiceDidRequestCoords(answering, answered, status, tile);
        }
      },
      scrub == 1);
  // If the entry is still there, it keeps the context so that the request can be dropped later. If
  // a final answer already came during the call, the entry has gone and the context must be
  // released here, as nothing else would do it.
  auto found = coordsNeeded_.find(coords);
  if (found != coordsNeeded_.end()) {
    found->second = std::move(context);
  } else if (context != nullptr) {
    fetcher_->dropRequest(context);
  }
}

// Blocking applies only while there is no styler: an overlay that has one goes to the network
// whatever the flag says. Callers hold monitor_.
bool KVTTileOverlay::shouldBlockNetworkFetchesPendingStyleTables() {
  return styler_ == nullptr && blockNetworkFetchesPendingStyleTables_;
}

namespace {

// The zoom a dead tile's substitute is first looked for at. The tile's zoom came from the table
// at the view's centre, which may differ from the table at the tile's own centre: a view
// centred where the service has street zooms spans tiles beside that region, whose table stops
// at a coarser zoom. Such a tile's zoom is none of its table's, so its table's own parent is -1;
// the nearest zoom of the table below it stands in, one the service answers there, so that the
// map beside the region draws its coarser tiles instead of nothing.
int32_t FirstSubstituteZoom(const KVTZoomTable& table, int32_t zoom) {
  if (table.hasTileZoom(zoom)) return table.parentZoomForTileZoom(zoom);
  // With table zooms 4, 8 and 14, a tile at zoom 17 starts at min(16, 14) = 14, and one at zoom 10
  // starts at 9 and settles on 8. A result of -1 means that no coarser zoom exists.
  for (int32_t below = std::min(zoom - 1, table.maxTileZoom()); below >= 0; --below) {
    if (table.hasTileZoom(below)) return below;
  }
  return -1;
}

}  // namespace

// Climbs the zoom table from a dead tile to the first ancestor that is cached or can still be
// requested. A cached ancestor is returned. An absent one is requested and reported through
// fallbackCoords with a null result, so the climb does not go on to coarser tiles while it is
// awaited. Null with fallbackCoords unset means that there is no substitute.
KVTRenderTilePtr KVTTileOverlay::findOrRequestParentForCoords(const KVTTileCoordsPtr& coords,
                                                              bool isNavigation,
                                                              KVTTileCoordsPtr* fallbackCoords) {
  if (generator_ == nullptr) return nullptr;
  const auto table = generator_->zoomTableForTileCoords(coords.get(), isNavigation);
  if (table == nullptr) return nullptr;
  for (int32_t zoom = FirstSubstituteZoom(*table, coords->zoom());
       zoom >= 0 && zoom >= tileFallbackLowerLimit_; zoom = table->parentZoomForTileZoom(zoom)) {
    const KVTTileCoordsPtr ancestor = coords->coordsForParentZoom(zoom);
    KVTRenderTilePtr tile = cachedTileLocked(ancestor);
    const bool ancestorDead = coordTombstones_.isDeadCoord(ancestor);
    // Only an ancestor that is both absent and dead is passed over; a dead one that is still
    // cached is good enough to draw.
    if (tile == nullptr && ancestorDead) continue;
    // A cached ancestor marked for refetch is requested and also returned. fallbackCoords is set
    // then too, so the caller must look at the returned tile first.
    if (tile == nullptr || (tile->shouldRefetch() && !ancestorDead)) {
      requestTile(ancestor);
      if (fallbackCoords != nullptr) *fallbackCoords = ancestor;
    }
    if (tile != nullptr) tile->setShouldRefetch(false);
    return tile;
  }
  return nullptr;
}

// Posts a notification when the base map's set of tiles differs from the last frame's. Only an
// overlay whose service has the base tile type does so, and not on the first frame, when there is
// no earlier set to compare with.
void KVTTileOverlay::checkForBasemapChangeCoords(const std::vector<KVTTileCoordsPtr>& coords) {
  if (tileService_ == nullptr || tileService_->serverTileType() != KVTTileTypeBase()) return;
  if (activeCoords_.empty()) return;
  // With equal sizes, checking that each new coordinate was active before is enough, so order does
  // not matter: the same tiles listed in another order are no change.
  bool changed = coords.size() != activeCoords_.size();
  for (size_t i = 0; !changed && i < coords.size(); ++i) {
    changed = !activeCoords_.contains(coords[i]);
  }
  if (!changed) return;
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kKVTTileOverlayBaseTileSetChanged, shared_from_this());
}

// Looks for a cached tile one zoom at a time, without requesting anything. From zoom 10 with a
// lower limit of 8 it tries 10, 9 and 8, then gives up with null. The first zoom is tried even if
// it lies below the limit.
KVTRenderTilePtr KVTTileOverlay::bestTileForCoords(const KVTTileCoordsPtr& coords,
                                                   int32_t startingAtZoom) {
  if (coords == nullptr) return nullptr;
  platform::foundation::RecursiveMutexLock lock(monitor_);
  int32_t zoom = startingAtZoom;
  KVTRenderTilePtr tile = cachedTileLocked(coords->coordsForParentZoom(zoom));
  while (tile == nullptr && zoom > tileFallbackLowerLimit_) {
    --zoom;
    tile = cachedTileLocked(coords->coordsForParentZoom(zoom));
  }
  return tile;
}

void KVTTileOverlay::prefetchTiles(const std::vector<KVTTileCoordsPtr>& coordsList) {
  std::vector<KVTTileCoordsPtr> kept;
  {
    // Coordinates are chosen and recorded under the lock, and the service is called after it is
    // released. Recording them at once keeps an overlapping call, or a duplicate in the list, from
    // prefetching the same tile twice.
    platform::foundation::RecursiveMutexLock lock(monitor_);
    for (const auto& coords : coordsList) {
      if (coords == nullptr || prefetchCoordsNeeded_.contains(coords)) continue;
      if (tileCache_ != nullptr && tileCache_->findObjectForKey(LookupKey(coords)) != nullptr)
        continue;
      if (coordTombstones_.isDeadCoord(coords)) continue;
      prefetchCoordsNeeded_.insert(coords);
      kept.push_back(coords);
    }
  }
  if (tileService_ == nullptr) return;
  std::weak_ptr<KVTTileOverlay> weak = weakSelf();
  for (const auto& coords : kept) {
    tileService_->prefetchTile(
        coords, kPrefetchFetchType, weak,
        [weak](const std::shared_ptr<void>&, KVTTileService* answering,
               const KVTTileCoordsPtr& answered, int32_t status, const KVTModelTile& tile) {
          if (auto self = weak.lock())
            self->tileServicePrefetchCoords(answering, answered, status, tile);
        });
  }
}

// True while coordinates that missed the cache wait for style tables. With services set to cache
// only, no network reload will follow, so the answer is false.
bool KVTTileOverlay::isExpectingTileReloads() {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return !tileServicesCacheOnly_ && !coordsPendingStyleEpoch_.empty();
}

kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> KVTTileOverlay::overlayState() const {
  return overlayState_;
}

void KVTTileOverlay::advanceChangeToken() {
  overlayState_->mutate_state();
}

// Goes by the active set of the last frame, substitutes included. Active coordinates without a
// cached tile are skipped, so the result holds no null.
std::vector<KVTRenderTilePtr> KVTTileOverlay::visibleTiles() {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  std::vector<KVTRenderTilePtr> tiles;
  if (tileCache_ == nullptr) return tiles;
  for (const auto& coords : activeCoords_) {
    if (auto tile = tileCache_->findObjectForKey(LookupKey(coords)))
      tiles.push_back(std::move(tile));
  }
  return tiles;
}

std::vector<KVTRenderTilePtr> KVTTileOverlay::allTiles() {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return tileCache_ != nullptr ? tileCache_->allObjects() : std::vector<KVTRenderTilePtr>{};
}

KVTRenderTilePtr KVTTileOverlay::cachedTileForCoords(const KVTTileCoordsPtr& coords) {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return tileCache_ != nullptr && coords != nullptr
             ? tileCache_->findObjectForKey(LookupKey(coords))
             : nullptr;
}

void KVTTileOverlay::addFallbackVisibleTilesFromOverlay(KVTTileOverlay& other) {
  if (&other == this) return;
  // The other overlay's tiles are collected before this monitor is locked. The two monitors are
  // not held together here, so two overlays that borrow from each other at once cannot deadlock.
  const std::vector<KVTRenderTilePtr> tiles = other.visibleTiles();
  const auto params = requestParams();
  platform::foundation::RecursiveMutexLock lock(monitor_);
  if (tileCache_ == nullptr) return;
  for (const auto& tile : tiles) {
    const auto coords = tile->coords();
    if (coords == nullptr) continue;
    // The borrowed tile is drawn at once, and the refetch mark makes the next frame that lists it
    // ask this overlay's own service.
    tile->setShouldRefetch(true);
    // Stored under this overlay's request parameters so that its look-ups find the tile. The tile
    // keeps its own coordinates, and that difference is how tileServiceDidRequestCoords recognises
    // a borrowed tile when the request fails.
    tileCache_->setObject(tile, Key(coords->coordsWithRequestParams(params)));
  }
}

// ----- Invalidation and network state

void KVTTileOverlay::initiateTileRefresh() {
  advanceChangeToken();
}

// Empties the cache, fully or except for reserved tiles, and lifts the blocks on requests, so that
// removed tiles can be asked for again. The caller holds monitor_ and decides whether the overlay
// state advances.
void KVTTileOverlay::removeTilesLocked(bool keepVisible) {
  if (tileCache_ != nullptr) {
    if (keepVisible) {
      tileCache_->removeAllUnreservedObjects();
    } else {
      tileCache_->removeAllObjects();
      // Forces the next frame to rebuild and reserve the active set even if the camera has not
      // moved.
      reservedList_ = nullptr;
    }
  }
  coordsPendingStyleEpoch_.clear();
  coordTombstones_.clearMarkers();
}

void KVTTileOverlay::removeTilesFromTileCacheKeepingVisibleTiles(bool keepVisible) {
  {
    platform::foundation::RecursiveMutexLock lock(monitor_);
    removeTilesLocked(keepVisible);
  }
  // With visible tiles kept the current picture stays valid, so the state does not advance. A
  // caller that needs a new frame all the same, such as stylerDidUpdateHandler, advances it
  // itself.
  if (!keepVisible) advanceChangeToken();
}

// Lifts both kinds of block, the pending style coordinates and the dead marks. The state advances
// only if there was something to lift, so a call with nothing held causes no new frame.
void KVTTileOverlay::clearTombstones() {
  bool held = false;
  {
    platform::foundation::RecursiveMutexLock lock(monitor_);
    held = !coordsPendingStyleEpoch_.empty();
    coordsPendingStyleEpoch_.clear();
    // clearMarkers() stands on the left of || because it must run even when `held` is already
    // true; the other way round it would be skipped.
    held = coordTombstones_.clearMarkers() || held;
  }
  if (held) advanceChangeToken();
}

void KVTTileOverlay::networkWasLost() {
  {
    platform::foundation::RecursiveMutexLock lock(monitor_);
    // The flag is set before the marks are cleared, so failures answering the requests that follow
    // are already judged as failures without a network.
    networkGone_ = true;
  }
  clearTombstones();
}

void KVTTileOverlay::networkWasFound() {
  {
    platform::foundation::RecursiveMutexLock lock(monitor_);
    networkGone_ = false;
  }
  clearTombstones();
}

void KVTTileOverlay::setBlockNetworkFetchesPendingStyleTables(bool block) {
  bool clear = false;
  {
    platform::foundation::RecursiveMutexLock lock(monitor_);
    if (blockNetworkFetchesPendingStyleTables_ == block) return;
    blockNetworkFetchesPendingStyleTables_ = block;
    // Lifting the block while the network is gone leaves the marks in place, as new requests could
    // not succeed. networkWasFound clears them later.
    clear = !block && !networkGone_;
  }
  if (clear) clearTombstones();
}

bool KVTTileOverlay::blockNetworkFetchesPendingStyleTables() {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return blockNetworkFetchesPendingStyleTables_;
}

void KVTTileOverlay::setMapStyle(int32_t mapStyle) {
  {
    platform::foundation::RecursiveMutexLock lock(monitor_);
    if (mapStyle_ == mapStyle) return;
    mapStyle_ = mapStyle;
    // The style change and the removal share one lock, so no frame can see the new style together
    // with tiles cached for the old one.
    removeTilesLocked(false);
  }
  advanceChangeToken();
}

int32_t KVTTileOverlay::mapStyle() {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return mapStyle_;
}

void KVTTileOverlay::setBuildingsEnabled(bool enabled) {
  // The atomic exchange returns the old value, so a call that sets the value already held keeps
  // the cache.
  if (buildingsEnabled_.exchange(enabled) == enabled) return;
  removeTilesFromTileCacheKeepingVisibleTiles(false);
}

void KVTTileOverlay::stylerDidUpdateHandler(KVTMapClientStyler& /*styler*/) {
  // Visible tiles stay so that the map does not go blank while the styler's change takes effect;
  // the others are dropped.
  removeTilesFromTileCacheKeepingVisibleTiles(true);
  advanceChangeToken();
}

void KVTTileOverlay::didReceiveMemoryWarning() {
  removeTilesFromTileCacheKeepingVisibleTiles(true);
}

void KVTTileOverlay::tileServiceCachesWereInvalidated() {
  removeTilesFromTileCacheKeepingVisibleTiles(false);
}

// ----- Tile-service callbacks

void KVTTileOverlay::tileServiceDidRequestCoords(KVTTileService* service,
                                                 const KVTTileCoordsPtr& coords, int32_t status,
                                                 const KVTModelTile& tile) {
  // This status only reports progress. The entry must stay needed until the final answer comes.
  if (status == KVTTileCallbackStatusMakingServerRequest || coords == nullptr) return;
  // A stale tile is delivered as well: it can be shown while the fresh one is on its way.
  const bool delivered = status == KVTTileCallbackStatusSuccess ||
                         status == KVTTileCallbackStatusStaleTileMakingServerRequest;
  bool wasNeeded = false;
  {
    platform::foundation::RecursiveMutexLock lock(monitor_);
    wasNeeded = coordsNeeded_.contains(coords);
    if (!delivered) {
      coordsNeeded_.erase(coords);
      KVTRenderTilePtr cached =
          tileCache_ != nullptr ? tileCache_->findObjectForKey(LookupKey(coords)) : nullptr;
      // Without a network a failure says nothing about the tile: keep what is on screen.
      if (networkGone_ && cached != nullptr) return;
      // The second argument is true only for a tile the service reports as not found, which keeps
      // that case apart from other failures.
      coordTombstones_.markDeadCoord(coords, status == KVTTileCallbackStatusNotFound);
      if (cached != nullptr) {
        const auto cachedCoords = cached->coords();
        // A cached tile whose own coordinates differ from the requested ones was borrowed through
        // addFallbackVisibleTilesFromOverlay. With the request failed it must not go on standing
        // in, while the overlay's own older tile stays.
        if (cachedCoords != nullptr && !cachedCoords->isEqualToCoords(*coords)) {
          removeCachedTileLocked(coords);
        }
      }
    }
  }
  // Nobody waits for this answer any more, for example because the camera moved on and the entry
  // was dropped. The tile is not built, and a cached one under these coordinates goes too.
  if (!wasNeeded) {
    platform::foundation::RecursiveMutexLock lock(monitor_);
    removeCachedTileLocked(coords);
    return;
  }
  if (!delivered) {
    advanceChangeToken();
    return;
  }
  // The callback gives a raw pointer, but preparation may outlast this call and needs shared
  // ownership. The usual service is matched by address, and any other is looked up by coordinates.
  std::shared_ptr<KVTTileService> owner =
      service == tileService_.get() ? tileService_ : tileServiceForTileCoords(coords);
  // The entry in coordsNeeded_ stays while the tile is being built. With a stale tile willRefresh
  // is true, and the entry then also outlasts the build, since a fresh answer is still due.
  addTileToRenderTileCache(
      tile, TilePreppingInfo{coords, std::move(owner), false,
                             status == KVTTileCallbackStatusStaleTileMakingServerRequest});
}

void KVTTileOverlay::tileServiceDidRequestCachedCoords(KVTTileService* service,
                                                       const KVTTileCoordsPtr& coords,
                                                       int32_t status, const KVTModelTile& tile) {
  if (coords == nullptr) return;
  bool wasNeeded = false;
  std::shared_ptr<KVTTileService> networkService;
  int32_t scrub = 0;
  {
    platform::foundation::RecursiveMutexLock lock(monitor_);
    // A failure in cache-only mode is a plain cache miss. It becomes NotFound, so the coordinates
    // turn dead and are not asked for on every frame, and they are remembered as pending until
    // clearTombstones lifts both. The mode is read now, not when the request was made, so a miss
    // that arrives after the block was lifted goes on to the network.
    if (status == KVTTileCallbackStatusFailure &&
        (tileServicesCacheOnly_ || shouldBlockNetworkFetchesPendingStyleTables())) {
      status = KVTTileCallbackStatusNotFound;
      coordsPendingStyleEpoch_.insert(coords);
    }
    wasNeeded = coordsNeeded_.contains(coords);
    if (status != KVTTileCallbackStatusSuccess && status != KVTTileCallbackStatusFailure) {
      coordsNeeded_.erase(coords);
      coordTombstones_.markDeadCoord(coords, true);
    }
    if (wasNeeded && status == KVTTileCallbackStatusFailure) {
      // A cache miss goes on to the network.
      coordsNeeded_.erase(coords);
      // The scrub value is asked for again, because the request now goes through the fetcher and
      // the service is looked up afresh.
      networkService = tileServiceForTileCoords(coords);
      if (networkService != nullptr) {
        scrub = scrubTileParamsForTileService(networkService.get());
        requestThroughFetcher(coords, networkService, scrub);
      }
    }
  }
  // A failure that reaches this point has already been passed on to the network, whose own
  // callback will finish the work.
  if (!wasNeeded || status == KVTTileCallbackStatusFailure) return;
  if (status == KVTTileCallbackStatusNotFound) {
    advanceChangeToken();
    return;
  }
  std::shared_ptr<KVTTileService> owner =
      service == tileService_.get() ? tileService_ : tileServiceForTileCoords(coords);
  addTileToRenderTileCache(tile, TilePreppingInfo{coords, std::move(owner), false,
                                                  status != KVTTileCallbackStatusSuccess});
}

void KVTTileOverlay::tileServicePrefetchCoords(KVTTileService* service,
                                               const KVTTileCoordsPtr& coords, int32_t status,
                                               const KVTModelTile& tile) {
  if (status == KVTTileCallbackStatusMakingServerRequest || coords == nullptr) return;
  const bool delivered = status == KVTTileCallbackStatusSuccess ||
                         status == KVTTileCallbackStatusStaleTileMakingServerRequest;
  bool inSet = false;
  {
    platform::foundation::RecursiveMutexLock lock(monitor_);
    inSet = prefetchCoordsNeeded_.contains(coords);
    // A failed prefetch marks its coordinates dead for ordinary requests too, as both share the
    // tombstones. Without a network, a tile that is already cached spares them the mark.
    if (!delivered) {
      prefetchCoordsNeeded_.erase(coords);
      if (networkGone_ && tileCache_ != nullptr &&
          tileCache_->findObjectForKey(LookupKey(coords)) != nullptr) {
        return;
      }
      coordTombstones_.markDeadCoord(coords, status == KVTTileCallbackStatusNotFound);
    }
  }
  if (!delivered || !inSet) return;
  // Prefetches are sent only to tileService_. An answer naming another service gets no owner, so a
  // failed build is neither counted nor removed from a service.
  std::shared_ptr<KVTTileService> owner = service == tileService_.get() ? tileService_ : nullptr;
  addTileToRenderTileCache(
      tile, TilePreppingInfo{coords, std::move(owner), true,
                             status == KVTTileCallbackStatusStaleTileMakingServerRequest});
}

// ----- Preparation

void KVTTileOverlay::buildRenderTileFromModelTile(const KVTModelTile& /*tile*/,
                                                  const KVTTileCoordsPtr& /*coords*/,
                                                  BuildHandler /*handler*/) {
  // An overlay that prepares tiles has to override this hook. The exception is caught in
  // addTileToRenderTileCache, which then treats the tile as unavailable.
  throw std::logic_error(
      "-[KVTTileOverlay buildRenderTileFromModelTile:tileCoords:handler:]: unrecognized selector");
}

std::shared_ptr<KVTTileService>
KVTTileOverlay::tileServiceForTileCoords(const KVTTileCoordsPtr& /*coords*/) {
  return tileService_;
}

// A tile may finish building after its overlay left the map (a host's tile layer answers on a
// queue of its own, as late as it likes): its preparation is no map's work, so it is not
// counted. The map's services, and the session's logger they count through, may already be
// gone by then.
void KVTTileOverlay::addTileToRenderTileCache(const KVTModelTile& tile, TilePreppingInfo info) {
  // Started before the build and stopped on the render queue, so the measured time includes the
  // wait in that queue.
  auto timer = KVTAnalyticsTimer::initWithCounter(kPrepTimeCounter, 1);
  if (timer != nullptr) timer->start();
  std::weak_ptr<KVTTileOverlay> weak = weakSelf();
  try {
    // The handler may run later and on another thread, so it owns copies of the info and the timer
    // but holds the overlay weakly. Drop and Keep both give the tile up; they differ in whether it
    // also leaves the service.
    buildRenderTileFromModelTile(
        tile, info.coords, [weak, info, timer](KVTRenderTilePtr renderTile, int32_t result) {
          auto self = weak.lock();
          if (self == nullptr) return;
          if (result == KVTRenderTileBuildResultDrop) {
            if (self->consumer() != nullptr) {
              IncrementBuildFailure(info.tileService.get(), kBuildDroppedCounter);
            }
            self->handleUnavailableTile(info, true);
          } else if (result == KVTRenderTileBuildResultKeep) {
            if (self->consumer() != nullptr) {
              IncrementBuildFailure(info.tileService.get(), kBuildKeptCounter);
            }
            self->handleUnavailableTile(info, false);
          } else {
            self->handleBuiltRenderTile(std::move(renderTile), info, timer);
          }
        });
  } catch (...) {
    // Any type: a hook may throw what it likes, and the tile must not take the overlay down.
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "build",
                           "%@: Exception building GLTile for coords: %@", this,
                           info.coords->stringValue());
    // Handled like a dropped tile, because the data that made the hook throw would do so again if
    // the service kept it.
    handleUnavailableTile(info, true);
  }
}

void KVTTileOverlay::handleUnavailableTile(const TilePreppingInfo& info,
                                           bool removeFromTileService) {
  // A fresher tile is still on its way, so a stale one that cannot be built changes nothing: the
  // entry stays needed and no mark is set.
  if (info.willRefresh) return;
  // The service loses the tile before the needed entry ends, so a later request cannot be answered
  // with the same unusable data.
  if (removeFromTileService && info.tileService != nullptr)
    info.tileService->removeTile(info.coords);
  removeNeededTrackingForTile(info, true);
  advanceChangeToken();
}

void KVTTileOverlay::handleBuiltRenderTile(KVTRenderTilePtr renderTile,
                                           const TilePreppingInfo& info,
                                           std::shared_ptr<platform::foundation::Object> timer) {
  // Without a tile and without a failure result the coordinates are not marked dead. They merely
  // stop being needed, so the next frame that lists them asks again.
  if (renderTile == nullptr) {
    removeNeededTrackingForTile(info, false);
    advanceChangeToken();
    return;
  }
  // An empty tile has nothing to draw. Marking its coordinates dead stops repeated requests and
  // lets an ancestor stand in, and an older tile cached there is removed.
  if (renderTile->isEmpty()) {
    {
      platform::foundation::RecursiveMutexLock lock(monitor_);
      removeCachedTileLocked(renderTile->coords() != nullptr ? renderTile->coords() : info.coords);
    }
    removeNeededTrackingForTile(info, true);
    advanceChangeToken();
    return;
  }
  std::weak_ptr<KVTTileOverlay> weak = weakSelf();
  renderForegroundDispatchQueue_->performBlock([weak, renderTile, info, timer] {
    auto self = weak.lock();
    if (self == nullptr) return;
    // Entities are built before the tile enters the cache, so that a frame which finds it can draw
    // it. The state advances last, once the tile can be found.
    if (self->buildEntitiesForRenderTile(renderTile, info)) {
      KVTReportTileTimeline(KVTTileTimelineStage::kBuilt, *info.coords);
    }
    // The timer travels as a plain Object and the static cast is not checked, so callers must pass
    // a KVTAnalyticsTimer or null.
    if (auto analytics = std::static_pointer_cast<KVTAnalyticsTimer>(timer);
        analytics != nullptr && self->consumer() != nullptr) {
      analytics->stopAndLogTime();
    }
    self->cachePreppedRenderTile(renderTile, info);
    self->advanceChangeToken();
  });
}

void KVTTileOverlay::waitForRenderWork() {
  renderForegroundDispatchQueue_->empty();
}

// Gives the tile what the renderer needs to draw it. Returns false when the overlay is unbound or
// has no renderer resources, in which case the caller records no timeline stage but still caches
// the tile.
bool KVTTileOverlay::buildEntitiesForRenderTile(const KVTRenderTilePtr& renderTile,
                                                const TilePreppingInfo& info) {
  std::shared_ptr<KVTEntityResources> resources;
  std::shared_ptr<KVTRenderTileConsumer> consumer;
  {
    // Both pointers are copied under the lock and used after it, so a long build does not hold up
    // frames, and the resources stay alive even if the renderer goes meanwhile.
    platform::foundation::RecursiveMutexLock lock(monitor_);
    resources = entityResources_;
    consumer = consumer_.lock();
  }
  if (resources == nullptr || consumer == nullptr) {
    // Unbound, or the renderer is gone: nothing to build for, but the tile is still cached.
    removeNeededTrackingForTile(info, false);
    return false;
  }
  if (applier_ != nullptr) {
    // Annotations apply only to tiles of this type and must be in place before entities are built
    // from the tile. Without parameters or listed experiments the applier still runs, with an
    // empty set.
    if (auto uwf = std::dynamic_pointer_cast<KVTUWFRenderTile>(renderTile)) {
      KVTExperimentIDSet experiments;
      const auto& params =
          generator_ != nullptr ? generator_->clientParameters() : resources->clientParameters();
      if (params != nullptr) {
        if (auto annotations = params->mapContentAnnotationParameters()) {
          const auto& ids = annotations->annotationExperimentIdArray();
          for (size_t i = 0; ids != nullptr && i < ids->count(); ++i) {
            experiments.insert(ids->valueAtIndex(i));
          }
        }
      }
      applier_->ApplyAnnotationsToTile(uwf, -1, std::move(experiments));
    }
  }
  // Metal builds on this thread directly. GL calls need a context that is current on the calling
  // thread, so that path borrows one from a pool.
  if (IsMetalActive(resources)) {
    renderTile->buildEntitiesWithEntityResources(resources, resourceManager_);
    return true;
  }
  BuildEntitiesInPooledGLContext(*renderTile, resources, resourceManager_);
  return true;
}

void KVTTileOverlay::cachePreppedRenderTile(const KVTRenderTilePtr& renderTile,
                                            const TilePreppingInfo& info) {
  {
    platform::foundation::RecursiveMutexLock lock(monitor_);
    // The cache may have gone, or the tile may have become unusable, while the build was queued.
    // It is then not stored, but its tracking still ends below.
    if (tileCache_ != nullptr && renderTileStillUsable(renderTile)) {
      const bool replacing = tileCache_->findObjectForKey(LookupKey(info.coords)) != nullptr;
      // A replacement shows where a tile already was: it must not fade in again.
      if (replacing) renderTile->setHasBeenDisplayed(true);
      tileCache_->setObject(renderTile, Key(info.coords));
    }
  }
  // Comes after the tile is stored. If the entry ended first, a frame in between would find
  // neither tile nor request and would ask again.
  removeNeededTrackingForTile(info, false);
}

// Ends the tracking of a request or a prefetch, each in its own set. The dead mark comes before
// the willRefresh check, so an empty stale tile marks its coordinates even though the entry stays
// for the fresh answer.
void KVTTileOverlay::removeNeededTrackingForTile(const TilePreppingInfo& info, bool markDead) {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  if (markDead) coordTombstones_.markDeadCoord(info.coords, true);
  if (info.willRefresh) return;
  if (info.wasPrefetch) {
    prefetchCoordsNeeded_.erase(info.coords);
  } else {
    coordsNeeded_.erase(info.coords);
  }
}

void KVTTileOverlay::waitForForegroundQueue() {
  renderForegroundDispatchQueue_->empty();
}

// ----- Snapshots

bool KVTTileOverlay::isCoordsNeeded(const KVTTileCoordsPtr& coords) {
  // This and the following look-ups each lock only for themselves. Two calls in a row may describe
  // different moments, since answers can arrive between them.
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return coordsNeeded_.contains(coords);
}

size_t KVTTileOverlay::neededCount() {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return coordsNeeded_.size();
}

size_t KVTTileOverlay::prefetchNeededCount() {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return prefetchCoordsNeeded_.size();
}

bool KVTTileOverlay::isCoordsPendingStyleEpoch(const KVTTileCoordsPtr& coords) {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return coordsPendingStyleEpoch_.contains(coords);
}

bool KVTTileOverlay::isDeadCoord(const KVTTileCoordsPtr& coords) {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  return coordTombstones_.isDeadCoord(coords);
}

size_t KVTTileOverlay::activeCount() {
  platform::foundation::RecursiveMutexLock lock(monitor_);
  // Includes substitutes that joined for dead tiles, so the count can exceed the number of
  // coordinates listed for the frame.
  return activeCoords_.size();
}
