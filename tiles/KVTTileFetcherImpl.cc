/*
 * Queues tile requests and hands them to their tile services in arrival order, keeping the number
 * in flight at or below max_. Each request is a context that waits in pendingRequests_, moves to
 * inFlightRequests_ when sent and leaves on a final status, which makes room for the next. The
 * context also relays the service's answers to the requester. The fetcher's lock is held while a
 * context sends, so a context must release its own mutex before it calls the fetcher.
 */
#include "tiles/KVTTileFetcherImpl.h"

#include "platform/foundation/string_format.h"
#include "tiles/KVTTileRequest.h"
#include "tiles/KVTTileService.h"

#include <algorithm>
#include <type_traits>
#include <utility>

// The fetcher's callback type is the tile services' callback type, spelled where sdk/ can see it.
static_assert(std::is_same_v<KVTTileFetcher::Callback, KVTTileCallback>);

constinit const platform::foundation::ObjectClass KVTTileFetcherContext::kClass{
    "KVTTileFetcherContext", &platform::foundation::Object::kClass};
constinit const platform::foundation::ObjectClass KVTTileFetcherImpl::kClass{
    "KVTTileFetcherImpl", &KVTTileFetcher::kClass};

std::shared_ptr<KVTTileFetcherContext> KVTTileFetcherContext::initWithFetcher(
    std::weak_ptr<KVTTileFetcherImpl> fetcher, KVTTileCoordsPtr coords,
    std::shared_ptr<KVTTileService> tileService, std::weak_ptr<void> target,
    KVTTileFetcher::Callback callback, bool scrubTileParams) {
  return std::make_shared<KVTTileFetcherContext>(Private{}, std::move(fetcher), std::move(coords),
                                                 std::move(tileService), std::move(target),
                                                 std::move(callback), scrubTileParams);
}

KVTTileFetcherContext::KVTTileFetcherContext(Private, std::weak_ptr<KVTTileFetcherImpl> fetcher,
                                             KVTTileCoordsPtr coords,
                                             std::shared_ptr<KVTTileService> tileService,
                                             std::weak_ptr<void> target,
                                             KVTTileFetcher::Callback callback,
                                             bool scrubTileParams)
    : fetcher_(std::move(fetcher)),
      coords_(std::move(coords)),
      tileService_(std::move(tileService)),
      target_(std::move(target)),
      callback_(std::move(callback)),
      scrubParams_(scrubTileParams) {}

// Runs with the fetcher's lock held, called from startRequestsIfNeeded. Scrubbing replaces just
// the local pointer; coords_ keeps the request parameters for the callback.
void KVTTileFetcherContext::sendRequest() {
  KVTTileCoordsPtr sent = coords_;
  if (scrubParams_ && sent->requestParams().has_value()) {
    sent = sent->coordsWithRequestParams(std::nullopt);
  }
  // The cast to the exact context type comes before the conversion to void, because the lambda
  // casts the void pointer straight back to that type. The reference is weak: the in-flight list
  // is what keeps the context alive until the final status.
  std::weak_ptr<void> self = std::static_pointer_cast<KVTTileFetcherContext>(shared_from_this());
  tileService_->requestTile(
      sent, std::move(self),
      [](const std::shared_ptr<void>& target, KVTTileService* service,
         const KVTTileCoordsPtr& coords, int32_t status, const KVTModelTile& tile) {
        static_cast<KVTTileFetcherContext*>(target.get())
            ->tileServiceCallback(service, coords, status, tile);
      });
}

// Silences the requester but leaves fetcher_ set, so a request already sent still gives its slot
// back when the service finishes.
void KVTTileFetcherContext::cancel() {
  platform::foundation::MutexLock lock(mutex_);
  target_.reset();
  callback_ = nullptr;
}

void KVTTileFetcherContext::tileServiceCallback(KVTTileService* service, const KVTTileCoordsPtr&,
                                                int32_t status, const KVTModelTile& tile) {
  // A status that only reports a server request being made is not the last one, so the slot,
  // target and callback are kept for a later call.
  const bool final = !KVTIsTileCallbackStatusMakingServerRequest(status);
  if (final) {
    std::shared_ptr<KVTTileFetcherImpl> fetcher;
    {
      platform::foundation::MutexLock lock(mutex_);
      fetcher = fetcher_.lock();
      // Clearing the link means a repeated final status can't report this request finished twice.
      fetcher_.reset();
    }
    if (fetcher != nullptr) fetcher->requestFinished(this);
  }
  std::shared_ptr<void> target;
  KVTTileFetcher::Callback callback;
  {
    platform::foundation::MutexLock lock(mutex_);
    target = target_.lock();
    // If the requester is gone, the callback is skipped, though the slot has been released above
    // all the same.
    if (target != nullptr && callback_) callback = callback_;
    if (final) {
      target_.reset();
      callback_ = nullptr;
    }
  }
  // The requester sees the coordinates it asked for, parameters included.
  if (callback) callback(target, service, coords_, status, tile);
}

std::string KVTTileFetcherContext::description() const {
  return platform::foundation::StringWithFormat("%@ %p: coords=%@", className(),
                                                static_cast<const void*>(this),
                                                coords_->stringValue());
}

std::shared_ptr<KVTTileFetcherImpl> KVTTileFetcherImpl::initWithRequestMax(uint64_t max) {
  return std::make_shared<KVTTileFetcherImpl>(Private{}, max);
}

KVTTileFetcherImpl::KVTTileFetcherImpl(Private, uint64_t max) : max_(max) {
  // startRequestsIfNeeded never lets the list grow past max, so this one reservation is enough.
  inFlightRequests_.reserve(max);
}

std::shared_ptr<KVTTileFetcherContext> KVTTileFetcherImpl::requestTileCoords(
    std::shared_ptr<const KVTTileCoords> coords, std::shared_ptr<KVTTileService> tileService,
    std::weak_ptr<void> target, Callback callback, bool scrubTileParams) {
  // Nothing is queued for a null argument, and dropRequest accepts the null result.
  if (coords == nullptr || tileService == nullptr) return nullptr;
  auto context = KVTTileFetcherContext::initWithFetcher(
      std::static_pointer_cast<KVTTileFetcherImpl>(shared_from_this()), std::move(coords),
      std::move(tileService), std::move(target), std::move(callback), scrubTileParams);
  platform::foundation::RecursiveMutexLock lock(mutex_);
  pendingRequests_.push_back(context);
  // May send the new request at once, so a service that answers synchronously can run the callback
  // before the context is returned.
  startRequestsIfNeeded();
  return context;
}

// A waiting request leaves the queue and is never sent. One in flight isn't found there: it is
// only cancelled and counts against max_ until its final status.
void KVTTileFetcherImpl::dropRequest(const std::shared_ptr<KVTTileFetcherContext>& context) {
  if (context == nullptr) return;
  {
    platform::foundation::RecursiveMutexLock lock(mutex_);
    auto it = std::find(pendingRequests_.begin(), pendingRequests_.end(), context);
    if (it != pendingRequests_.end()) pendingRequests_.erase(it);
  }
  context->cancel();
}

void KVTTileFetcherImpl::requestFinished(const KVTTileFetcherContext* context) {
  // The in-flight list may hold the last reference: release it after the lock.
  std::shared_ptr<KVTTileFetcherContext> finished;
  platform::foundation::RecursiveMutexLock lock(mutex_);
  auto it = std::find_if(inFlightRequests_.begin(), inFlightRequests_.end(),
                         [context](const auto& c) { return c.get() == context; });
  if (it != inFlightRequests_.end()) {
    finished = std::move(*it);
    inFlightRequests_.erase(it);
  }
  startRequestsIfNeeded();
}

void KVTTileFetcherImpl::startRequestsIfNeeded() {
  // Both conditions are checked afresh each round, because a synchronous answer from sendRequest
  // re-enters through requestFinished and changes both lists. The recursive mutex permits this.
  // With max 2 and three requests, two are sent and the third waits for a final status; with max 0
  // none is sent.
  while (!pendingRequests_.empty() && inFlightRequests_.size() < max_) {
    std::shared_ptr<KVTTileFetcherContext> context = std::move(pendingRequests_.front());
    pendingRequests_.pop_front();
    // Listed before sending, so that a synchronous final answer finds the entry to remove. The
    // local pointer keeps the context alive if that happens.
    inFlightRequests_.push_back(context);
    context->sendRequest();
  }
}

size_t KVTTileFetcherImpl::inFlightCount() const {
  platform::foundation::RecursiveMutexLock lock(mutex_);
  return inFlightRequests_.size();
}

size_t KVTTileFetcherImpl::waitingCount() const {
  platform::foundation::RecursiveMutexLock lock(mutex_);
  return pendingRequests_.size();
}

std::string KVTTileFetcherImpl::description() const {
  // One lock spans both sizes, so the printed counts belong to the same moment.
  platform::foundation::RecursiveMutexLock lock(mutex_);
  return platform::foundation::StringWithFormat(
      "%@ %p: max=%lu, inflight=%lu, waiting=%lu", className(), static_cast<const void*>(this),
      static_cast<unsigned long>(max_), static_cast<unsigned long>(inFlightRequests_.size()),
      static_cast<unsigned long>(pendingRequests_.size()));
}
