/*
 * Turns tile requests into at most one pending ask of a host layer per tile, and remembers the
 * answers in a memory cache. A request hops onto the start queue, is entered in a table, and is
 * then answered from the cache or passed to the layer. The layer's image comes back by
 * coordinates, hops onto the completion queue, becomes a PNG tile and is cached before the waiting
 * chain is answered. Both roads meet in one completion step, which takes the entry out of its
 * table under the monitor and runs the callbacks after releasing it.
 */
#include "tiles/KVTCustomTileService.h"

#include "platform/coregraphics/image.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/string_format.h"
#include "platform/uikit/image.h"
#include "sdk/api/values/KVTTileLayer.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/fileio/KVTDispatchQueues.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTTileMemCache.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTTileTypeExpirationsImpl.h"

#include <algorithm>
#include <chrono>
#include <utility>

using platform::foundation::MutexLock;
using platform::foundation::RecursiveMutexLock;

// constinit rules out run-time initialisation, so the class objects can be used by static
// initialisers elsewhere, whatever order those run in.
constinit const platform::foundation::ObjectClass KVTCustomTileRequest::kClass{
    "KVTCustomTileRequest", &platform::foundation::Object::kClass};
constinit const platform::foundation::ObjectClass KVTCustomTileService::kClass{
    "KVTCustomTileService", &platform::foundation::Object::kClass};

// ----- KVTCustomTileRequest

std::shared_ptr<KVTCustomTileRequest>
KVTCustomTileRequest::initWithTileCoords(KVTTileCoordsPtr coords, KVTTileCallbackTarget target,
                                         KVTTileCallback callback) {
  // make_shared needs a public constructor; the Private argument, a type private to the class,
  // keeps creation in this factory.
  return std::make_shared<KVTCustomTileRequest>(Private{}, std::move(coords), std::move(target),
                                                std::move(callback));
}

// The target is held weakly, so a waiting request does not keep its requester alive. No lock is
// needed yet, since no other thread can know the object.
KVTCustomTileRequest::KVTCustomTileRequest(Private, KVTTileCoordsPtr coords,
                                           KVTTileCallbackTarget target, KVTTileCallback callback)
    : coords_(std::move(coords)), target_(std::move(target)) {
  // The callback is kept only with a target: without one nobody could receive it.
  if (!target_.expired()) callback_ = std::move(callback);
}

// Constant-time insertion behind the head, so the answering order is not the order of arrival:
// with A first, adding B and then C gives A, C, B. The duplicate must be new, because its own link
// is overwritten.
void KVTCustomTileRequest::addDuplicate(const std::shared_ptr<KVTCustomTileRequest>& duplicate) {
  // The old followers move over first. In the reverse order the duplicate would end up linked to
  // itself and they would be lost.
  duplicate->nextRequest_ = std::move(nextRequest_);
  nextRequest_ = duplicate;
}

// Returns a strong reference, so the requester cannot go away while the caller compares its
// address.
std::shared_ptr<void> KVTCustomTileRequest::target() const {
  MutexLock lock(mutex_);
  return target_.lock();
}

// The request stays in its chain and is still completed in its turn, only with nobody to hear it;
// the duplicates behind it are unaffected.
void KVTCustomTileRequest::clearCallback() {
  MutexLock lock(mutex_);
  target_.reset();
  callback_ = nullptr;
}

void KVTCustomTileRequest::invokeCallbackWithTileService(KVTTileService* service, int32_t status,
                                                         const KVTModelTile& tile) {
  MutexLock lock(mutex_);
  if (calledToComplete_) return;
  // Set before the callback runs and under the same lock, so a second thread waiting here returns
  // without delivering.
  calledToComplete_ = true;
  KVTTileServiceInvokeCallback(target_, callback_, service, coords_, status, tile);
  // Lets go of whatever the callback captured, even if the request object lives on for a while.
  target_.reset();
  callback_ = nullptr;
}

std::string KVTCustomTileRequest::description() const {
  MutexLock lock(mutex_);
  return KVTTileRequestDescription(className(), this, coords_, target_.lock(),
                                   static_cast<bool>(callback_));
}

// ----- KVTCustomTileService

std::shared_ptr<KVTCustomTileService>
KVTCustomTileService::initWithTileLayer(std::shared_ptr<KVTTileLayer> layer,
                                        std::shared_ptr<KVTTimingClock> clock,
                                        uint64_t memCacheSize, std::string name) {
  auto service = std::make_shared<KVTCustomTileService>(Private{}, std::move(layer),
                                                        std::move(clock), memCacheSize,
                                                        std::move(name));
  // Done here and not in the constructor, because the layer is handed a shared pointer to the
  // service, which does not exist until make_shared returns.
  if (service->layer_ != nullptr) service->layer_->setTileInvalidator(service);
  return service;
}

KVTCustomTileService::KVTCustomTileService(Private, std::shared_ptr<KVTTileLayer> layer,
                                           std::shared_ptr<KVTTimingClock> clock,
                                           uint64_t memCacheSize, std::string name)
    : timingClock_(std::move(clock)),
      expirations_(KVTTileTypeExpirationsImpl::expirationsWithNoExpiry()),
      dispatchGroup_(platform::dispatch::Group::create()),
      layer_(std::move(layer)),
      name_(std::move(name)) {
  // Cache and marker are created together or both stay null. The cache hands this one marker
  // object back for coordinates marked as not found, so comparing pointers is enough to recognise
  // it.
  if (memCacheSize != 0) {
    memCacheNotFoundMarker_ = KVTCustomNotFoundMarkerTile::init();
    memCache_ = KVTTileMemCache::initWithMaxCount(memCacheSize, true, memCacheNotFoundMarker_);
  }
  startQueue_ = KVTDispatchQueueCreate(
      platform::foundation::StringWithFormat("TileStart-%@", name_),
      KVTDispatchQueueAttributes::kConcurrent);
  completionQueue_ = KVTDispatchQueueCreate(
      platform::foundation::StringWithFormat("TileCompletion-%@", name_),
      KVTDispatchQueueAttributes::kConcurrent);
}

KVTCustomTileService::~KVTCustomTileService() = default;

// Returns before the request is looked at; the callback comes later from a queue. Null coordinates
// are dropped without a callback.
void KVTCustomTileService::requestTile(const KVTTileCoordsPtr& coords,
                                       KVTTileCallbackTarget target, KVTTileCallback callback) {
  if (coords == nullptr) return;
  // The block owns a reference, so the service outlives the work it has queued. This works only
  // for a service held by a shared_ptr, as the factory ensures.
  auto self = std::static_pointer_cast<KVTCustomTileService>(shared_from_this());
  dispatchGroup_->async(startQueue_, [self, coords, target = std::move(target),
                                      callback = std::move(callback)]() mutable {
    self->internalRequestTile(coords, std::move(target), std::move(callback), true);
  });
}

// Same road with the layer switched off. A miss is answered at once with a failure, even while the
// layer is being asked for that very tile.
void KVTCustomTileService::requestCachedTile(const KVTTileCoordsPtr& coords,
                                             KVTTileCallbackTarget target,
                                             KVTTileCallback callback) {
  if (coords == nullptr) return;
  auto self = std::static_pointer_cast<KVTCustomTileService>(shared_from_this());
  dispatchGroup_->async(startQueue_, [self, coords, target = std::move(target),
                                      callback = std::move(callback)]() mutable {
    self->internalRequestTile(coords, std::move(target), std::move(callback), false);
  });
}

// Enters the request in a table first and looks in the cache second. A request that just misses a
// chain being completed then finds its tile in the cache, since processResponse stores before it
// completes.
void KVTCustomTileService::internalRequestTile(const KVTTileCoordsPtr& coords,
                                               KVTTileCallbackTarget target,
                                               KVTTileCallback callback,
                                               bool allowNetworkFetch) {
  RequestPtr request =
      KVTCustomTileRequest::initWithTileCoords(coords, std::move(target), std::move(callback));
  bool alreadyWaiting = false;
  {
    RecursiveMutexLock lock(monitor_);
    if (allowNetworkFetch) {
      // Coordinates are compared by value, so separately created objects for one tile meet in the
      // same entry. The request that opens the entry is the one that goes on to ask the layer.
      auto it = requestsInFlight_.find(coords);
      if (it != requestsInFlight_.end()) {
        it->second->addDuplicate(request);
        alreadyWaiting = true;
      } else {
        requestsInFlight_.emplace(coords, request);
      }
    } else {
      // Kept apart from the table, so that a cache-only miss does not end requests that are
      // waiting for the layer.
      cacheRequestsInFlight_.push_back(request);
    }
  }
  const RequestPtr cacheOnly = allowNetworkFetch ? nullptr : request;

  KVTModelTile tile = tileFromMemCache(coords);
  // Without a cache both the tile and the marker are null; the null test keeps that from passing
  // for a not-found mark.
  if (tile != nullptr && tile == memCacheNotFoundMarker_) {
    // Answers the whole chain for these coordinates, the ones already waiting included.
    completeRequestsForCoords(coords, KVTTileCallbackStatusNotFound, nullptr, cacheOnly);
    return;
  }
  // Holds for a cached tile too: the request that opened the chain answers it, from the cache or
  // through the layer. A joined request is therefore not counted as a hit.
  if (alreadyWaiting) return;  // answered with the request it joined
  if (tile != nullptr) {
    {
      // The inner scope releases the monitor before the callbacks run.
      RecursiveMutexLock lock(monitor_);
      ++memCacheHits_;
    }
    completeRequestsForCoords(coords, KVTTileCallbackStatusSuccess, tile, cacheOnly);
    return;
  }
  // Failure rather than NotFound, because a miss says nothing about whether the layer has the
  // tile.
  if (!allowNetworkFetch) {
    completeRequestsForCoords(coords, KVTTileCallbackStatusFailure, nullptr, cacheOnly);
    return;
  }
  RecursiveMutexLock lock(monitor_);
  // Counts asks, not requests: ten requests joined in one chain add 1.
  ++networkRequests_;
  sendRequest(request);
}

// Null stands for a miss and for a service without a cache alike. The marker can come back too, so
// callers must test for it before using the result as a tile.
KVTModelTile KVTCustomTileService::tileFromMemCache(const KVTTileCoordsPtr& coords) {
  return memCache_ == nullptr ? nullptr : memCache_->objectForKey(coords);
}

void KVTCustomTileService::sendRequest(const RequestPtr& request) {
  const KVTTileCoords& coords = *request->tileCoords();
  const auto x = static_cast<uint32_t>(coords.x());
  const auto y = static_cast<uint32_t>(coords.y());
  const auto zoom = static_cast<uint32_t>(coords.zoom());
  // A missing layer is treated like one that delivered null, so the request ends in a failure that
  // is not remembered. receiveTileWithX only queues a block, so no callback runs under the monitor
  // held here.
  if (layer_ == nullptr) {
    receiveTileWithX(x, y, zoom, nullptr);
    return;
  }
  // The layer gets coordinates and a receiver, not the request; its answer is matched to the chain
  // by coordinates.
  layer_->requestTileForX(
      x, y, zoom, std::static_pointer_cast<KVTCustomTileService>(shared_from_this()));
}

// Only queues work, so the thread that delivers the image does not pay for the PNG encoding.
void KVTCustomTileService::receiveTileWithX(uint32_t x, uint32_t y, uint32_t zoom,
                                            std::shared_ptr<platform::uikit::Image> image) {
  auto self = std::static_pointer_cast<KVTCustomTileService>(shared_from_this());
  dispatchGroup_->async(completionQueue_, [self, x, y, zoom, image = std::move(image)] {
    // Coordinates past the tile grid's range cannot have been asked for.
    constexpr auto kMax = static_cast<uint32_t>(INT32_MAX);
    // 2147483648, for instance, does not fit the int32_t casts below.
    if (x > kMax || y > kMax || zoom > kMax) return;
    KVTTileCoordsPtr coords = KVTTileCoords::initWithZoom(
        static_cast<int32_t>(zoom), static_cast<int32_t>(x), static_cast<int32_t>(y));
    RequestPtr request;
    {
      // Looks the entry up but leaves it in place, so requests arriving during the encoding still
      // join this chain instead of asking the layer again.
      RecursiveMutexLock lock(self->monitor_);
      auto it = self->requestsInFlight_.find(coords);
      if (it != self->requestsInFlight_.end()) request = it->second;
    }
    if (request == nullptr) return;  // already answered, or never asked
    // Three answers are told apart: the sentinel is a lasting "no tile", null is a failure worth
    // another ask, and anything else is an image. An image that cannot be converted counts as the
    // second kind.
    const bool noTile = image == kKVTTileLayerNoTile;
    KVTModelTile tile;
    if (image != nullptr && !noTile) tile = self->imageTileFromImage(request->tileCoords(), *image);
    self->processResponse(tile, request, noTile);
  });
}

// Returns null for an image without a bitmap, one that is too large and one that fails to encode;
// the caller treats these alike, as failures not to be remembered.
KVTModelTile KVTCustomTileService::imageTileFromImage(const KVTTileCoordsPtr& coords,
                                                      const platform::uikit::Image& image) {
  const auto& bitmap = image.CGImage();
  if (bitmap == nullptr) return nullptr;
  // Checked before encoding, and for each side on its own: 4096x4096 passes, 4097x1 is refused.
  if (bitmap->width() > kMaxImageSide || bitmap->height() > kMaxImageSide) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "image size",
                           "%@: refused a %dx%d layer image for %@", name_, bitmap->width(),
                           bitmap->height(), coords->stringValue());
    return nullptr;
  }
  std::shared_ptr<platform::foundation::Data> png =
      platform::coregraphics::CreatePNGDataWithImage(*bitmap);
  if (png == nullptr) return nullptr;
  // Whatever size the host's tiles have, they cover one tile: edge length 256.
  return KVTImageTile::initWithTileCoords(coords, 0, 0, 256, png->view(),
                                          KVTTileTypeApiTileOverlay(), false, 0, std::nullopt,
                                          nullptr, std::nullopt);
}

void KVTCustomTileService::processResponse(const KVTModelTile& tile, const RequestPtr& request,
                                           bool failureIsPermanent) {
  const KVTTileCoordsPtr& coords = request->tileCoords();
  if (tile != nullptr) {
    // Must come before the completion. Once the entry has left the table, a new request relies on
    // finding the tile here; otherwise it would ask the layer again.
    if (memCache_ != nullptr) memCache_->setObject(tile, coords);
    completeRequestsForCoords(coords, KVTTileCallbackStatusSuccess, tile, nullptr);
    return;
  }
  // Marked before completing for the same reason. Without a cache nothing is marked, and the next
  // request asks the layer again.
  if (failureIsPermanent && memCache_ != nullptr) memCache_->markKeyAsNotFound(coords);
  completeRequestsForCoords(coords, KVTTileCallbackStatusFailure, nullptr, nullptr);
}

// A non-null cacheOnlyRequest selects that single request from the list; null selects the whole
// chain filed under the coordinates.
void KVTCustomTileService::completeRequestsForCoords(const KVTTileCoordsPtr& coords,
                                                     int32_t status, const KVTModelTile& tile,
                                                     const RequestPtr& cacheOnlyRequest) {
  RequestPtr request;
  {
    RecursiveMutexLock lock(monitor_);
    if (cacheOnlyRequest != nullptr) {
      // Matched by identity, since several cache-only requests for the same tile may be in the
      // list.
      auto it = std::find(cacheRequestsInFlight_.begin(), cacheRequestsInFlight_.end(),
                          cacheOnlyRequest);
      if (it != cacheRequestsInFlight_.end()) {
        request = std::move(*it);
        cacheRequestsInFlight_.erase(it);
      }
    } else {
      auto it = requestsInFlight_.find(coords);
      if (it != requestsInFlight_.end()) {
        // Taking the head takes its duplicates along. A request that comes after the erase opens a
        // new chain.
        request = std::move(it->second);
        requestsInFlight_.erase(it);
      }
    }
  }
  if (request == nullptr) {
    if (cacheOnlyRequest == nullptr) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "inFlight",
                             "Coords %@, wasn't listed as inFlight, KVTTileService: %@",
                             coords->stringValue(), description());
    }
    return;
  }
  callCallbacksForRequest(request, status, tile);
}

// Needs no monitor: a chain that has left the table gets no more duplicates. The caller's
// reference keeps the head alive, and each request keeps the next.
void KVTCustomTileService::callCallbacksForRequest(const RequestPtr& request, int32_t status,
                                                   const KVTModelTile& tile) {
  for (KVTCustomTileRequest* r = request.get(); r != nullptr; r = r->nextDuplicate().get()) {
    r->invokeCallbackWithTileService(this, status, tile);
  }
}

void KVTCustomTileService::removeTile(const KVTTileCoordsPtr& coords) {
  if (memCache_ != nullptr) memCache_->removeObjectForKey(coords);
}

// The pointer is only compared, not dereferenced. The monitor is held for the whole walk, so
// chains neither grow nor leave meanwhile. Requests stay in their tables, so a tile the layer
// still delivers is cached.
void KVTCustomTileService::cancelCallback(const void* target) {
  RecursiveMutexLock lock(monitor_);
  for (const RequestPtr& request : cacheRequestsInFlight_) {
    if (request->target().get() == target) request->clearCallback();
  }
  for (const auto& [coords, first] : requestsInFlight_) {
    // The whole chain is walked, since a requester may stand behind others and may have asked more
    // than once.
    for (KVTCustomTileRequest* r = first.get(); r != nullptr; r = r->nextDuplicate().get()) {
      if (r->target().get() == target) r->clearCallback();
    }
  }
}

void KVTCustomTileService::reserveSetInDataCache(const KVTTileCoordsSet& coords,
                                                 const void* client) {
  if (memCache_ != nullptr) memCache_->reserveSet(coords, client);
}

void KVTCustomTileService::cancelDataCacheReservationForClient(const void* client) {
  if (memCache_ != nullptr) memCache_->cancelReservationForClient(client);
}

// The cache is emptied before the notice goes out, so an observer that asks again at once is not
// given an old tile.
void KVTCustomTileService::deleteTileCaches() {
  if (memCache_ != nullptr) memCache_->removeAllObjects();
  notifyCachesInvalidated();
}

void KVTCustomTileService::notifyCachesInvalidated() {
  // The service is posted as the notification's object, which lets an observer listen to this
  // service alone.
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kKVTTileServiceCachesWereInvalidated, shared_from_this());
}

void KVTCustomTileService::invalidateTileEpochsInCachesWithCompletionHandler(
    std::function<void()> handler) {
  if (handler) handler();
}

uint64_t KVTCustomTileService::memCacheHits() const {
  RecursiveMutexLock lock(monitor_);
  return memCacheHits_;
}

uint64_t KVTCustomTileService::networkRequests() const {
  RecursiveMutexLock lock(monitor_);
  return networkRequests_;
}

// Idle means that no queued block is left, not that every request is answered: one waiting for its
// layer is no block, so this can return true while it is still in the table.
bool KVTCustomTileService::waitUntilIdle(double seconds) {
  const auto delay = std::chrono::duration_cast<platform::foundation::Duration>(
      std::chrono::duration<double>(seconds));
  return dispatchGroup_->wait(platform::foundation::DeadlineAfter(delay));
}
