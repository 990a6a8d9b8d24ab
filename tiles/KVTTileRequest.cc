/*
 * Holds the callback state of a pending tile request, delivers statuses through it, and sweeps
 * groups of requests to fail or cancel them. Live and saved deliveries meet in invokeCallback and
 * share one pair of flags, so a request completed through one path is not completed again through
 * the other. The force-fail sweep parks each callback, after which only the saved path can reach
 * it. The sweeps walk the chain that addDuplicate builds, or just its first request.
 */
#include "tiles/KVTTileRequest.h"

#include "platform_messages/scalar_array.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"

#include <algorithm>

using platform::foundation::MutexLock;

// constinit makes the initialisation happen at compile time, so other static initialisers can rely
// on the descriptor.
constinit const platform::foundation::ObjectClass KVTTileRequest::kClass{
    "KVTTileRequest", &platform::foundation::Object::kClass};

bool KVTIsTileCallbackStatusMakingServerRequest(int32_t status) {
  return status == KVTTileCallbackStatusStaleTileMakingServerRequest ||
         status == KVTTileCallbackStatusMakingServerRequest;
}

void KVTTileServiceInvokeCallback(const KVTTileCallbackTarget& target,
                                  const KVTTileCallback& callback, KVTTileService* service,
                                  const KVTTileCoordsPtr& coords, int32_t status,
                                  const KVTModelTile& tile) {
  // The locked pointer keeps the target alive until the callback returns, even if its last other
  // owner lets go meanwhile.
  const std::shared_ptr<void> locked = target.lock();
  if (locked == nullptr || !callback) return;
  callback(locked, service, coords, status, tile);
}

// Both fetch types start out equal; later only the aggregate changes, when addDuplicate folds
// another request in.
KVTTileRequest::KVTTileRequest(Private, KVTTileCoordsPtr coords,
                               std::optional<KVTTileRequestParams> extraRequestParams,
                               ZRCRef<KVTx_ZRCInt32Array> paintExperiments,
                               std::optional<std::string> legalCountry, int32_t fetchType,
                               bool isDarkLaunch)
    : coords_(std::move(coords)),
      extraRequestParams_(std::move(extraRequestParams)),
      fetchType_(fetchType),
      aggregateFetchType_(fetchType),
      darkLaunch_(isDarkLaunch),
      paintExperiments_(std::move(paintExperiments)),
      legalCountry_(std::move(legalCountry)) {}

ZRCRef<KVTx_ZRCInt32Array>
KVTTileRequest::copyPaintExperiments(const KVTx_ZRCInt32Array* paintExperiments) {
  // Null stays null, while an empty array gives an empty copy, so the two remain distinguishable.
  if (paintExperiments == nullptr) return nullptr;
  auto experiments = KVTx_ZRCInt32Array::arrayWithCapacity(paintExperiments->count());
  for (size_t i = 0; i < paintExperiments->count(); ++i) {
    experiments->addValue(paintExperiments->valueAtIndex(i));
  }
  return experiments;
}

void KVTTileRequest::setCallback(KVTTileCallbackTarget target, KVTTileCallback callback) {
  // An expired weak pointer counts as no target, like one never given.
  if (target.expired()) return;
  MutexLock lock(mutex_);
  target_ = std::move(target);
  selector_ = std::move(callback);
}

std::shared_ptr<KVTTileRequest> KVTTileRequest::initWithTileCoords(
    KVTTileCoordsPtr coords, std::optional<KVTTileRequestParams> extraRequestParams,
    ZRCRef<KVTx_ZRCInt32Array> paintExperiments, std::optional<std::string> legalCountry,
    int32_t fetchType, KVTTileCallbackTarget target, KVTTileCallback callback, bool isDarkLaunch) {
  auto request = std::make_shared<KVTTileRequest>(
      Private{}, std::move(coords), std::move(extraRequestParams),
      copyPaintExperiments(paintExperiments.get()), std::move(legalCountry), fetchType,
      isDarkLaunch);
  // Arming is a separate step after construction because an expired target must leave both
  // callback fields empty.
  request->setCallback(std::move(target), std::move(callback));
  return request;
}

// Newest duplicates come first: adding B and then C to A gives A, C, B. The duplicate's own next
// link is overwritten, so it must not already head a chain, and adding one that is already linked
// here could close the chain into a loop.
void KVTTileRequest::addDuplicate(const std::shared_ptr<KVTTileRequest>& duplicate) {
  if (duplicate == nullptr || duplicate.get() == this) return;
  duplicate->nextRequest_ = std::move(nextRequest_);
  nextRequest_ = duplicate;
  // Normal is the smallest fetch type, so nothing can lower it further. With an aggregate of 12, a
  // duplicate of type 6 makes it 6, and one of type 1 then makes it 1 for good. The duplicate's
  // own type is used, not its aggregate.
  if (aggregateFetchType_ != KVTTileFetchTypeNormal) {
    aggregateFetchType_ = std::min(aggregateFetchType_, duplicate->fetchType_);
  }
}

void KVTTileRequest::setCachedTileProto(ZRCRef<KVTCCachedTile> record) {
  cachedTileProto_ = std::move(record);
}

void KVTTileRequest::clearCallback() {
  MutexLock lock(mutex_);
  target_.reset();
  selector_ = nullptr;
}

// Meant to run once per request: a second call would replace the saved pair with the live pair,
// which is empty by then.
void KVTTileRequest::saveAndClearCallback() {
  MutexLock lock(mutex_);
  savedTarget_ = std::move(target_);
  savedSelector_ = std::move(selector_);
  // A moved-from std::function has an unspecified value, so the live pair is emptied explicitly.
  target_.reset();
  selector_ = nullptr;
}

std::shared_ptr<void> KVTTileRequest::target() const {
  MutexLock lock(mutex_);
  return target_.lock();
}

void KVTTileRequest::invokeCallback(KVTTileService* service, int32_t status,
                                    const KVTModelTile& tile, bool useSavedCallback) {
  MutexLock lock(mutex_);
  KVTTileCallbackTarget& target = useSavedCallback ? savedTarget_ : target_;
  KVTTileCallback& callback = useSavedCallback ? savedSelector_ : selector_;
  // This returns before the flags are touched, so a vanished target leaves the request unmarked.
  if (target.expired()) return;
  // For the sequence 3, 2, 1, 4, status 3 is delivered, 2 is dropped by the first flag, 1
  // completes the request, and 4 is dropped by the second flag.
  if (KVTIsTileCallbackStatusMakingServerRequest(status)) {
    if (calledToSayMakingServerRequest_) return;
    calledToSayMakingServerRequest_ = true;
    if (calledToComplete_) return;
  } else {
    if (calledToComplete_) return;
    calledToComplete_ = true;
  }
  KVTTileServiceInvokeCallback(target, callback, service, coords_, status, tile);
  // After status 2 or 3 the pair stays armed for the final status. The references clear just the
  // pair that was used, which also releases whatever the callable captured.
  if (calledToComplete_) {
    target.reset();
    callback = nullptr;
  }
}

void KVTTileRequest::invokeCallbackWithTileService(KVTTileService* service, int32_t status,
                                                   const KVTModelTile& tile) {
  invokeCallback(service, status, tile, false);
}

void KVTTileRequest::invokeSavedCallbackWithTileService(KVTTileService* service, int32_t status,
                                                        const KVTModelTile& tile) {
  invokeCallback(service, status, tile, true);
}

std::string KVTTileRequest::description() const {
  // Takes the request's lock, so a callback running inside invokeCallback must not ask for this
  // description.
  MutexLock lock(mutex_);
  return KVTTileRequestDescription(className(), this, coords_, target_.lock(),
                                   static_cast<bool>(selector_));
}

std::string KVTTileRequestDescription(std::string_view className, const void* request,
                                      const KVTTileCoordsPtr& coords,
                                      const std::shared_ptr<void>& target, bool hasCallback) {
  return std::string(className) + " " + platform::foundation::PointerString(request) +
         ": coords:" + (coords ? coords->stringValue() : "(null)") +
         " target:" + (target ? platform::foundation::PointerString(target.get()) : "(null)") +
         " selector:" + (hasCallback ? "callback" : "(null)");
}

// ----- Sweeps

namespace kvt_tile_request {

template <typename Visit>
void ForEachRequest(const KVTTileRequestPtr& first, bool followDuplicates, Visit visit) {
  // The next link is read after the visit, so a visitor must leave the chain intact. A null first
  // request is simply skipped.
  for (KVTTileRequestPtr request = first; request != nullptr;
       request = followDuplicates ? request->nextDuplicate() : nullptr) {
    visit(request);
  }
}

void ForceFail(std::vector<KVTTileRequestPtr>* output, const KVTTileRequestPtr& first,
               bool followDuplicates) {
  ForEachRequest(first, followDuplicates, [output](const KVTTileRequestPtr& request) {
    request->setForcedToFail(true);
    request->saveAndClearCallback();
    output->push_back(request);
  });
}

void Cancel(const KVTTileRequestPtr& first, const void* target, bool followDuplicates) {
  ForEachRequest(first, followDuplicates, [target](const KVTTileRequestPtr& request) {
    // Only the live target is compared, so a request already parked by ForceFail does not match
    // here.
    if (request->target().get() == target) request->clearCallback();
  });
}

}  // namespace kvt_tile_request

void KVTCollectForceFailRequestsInArray(std::vector<KVTTileRequestPtr>* output,
                                        const std::vector<KVTTileRequestPtr>& requests,
                                        bool followDuplicates) {
  // Appends without clearing the output, each first request followed by its duplicates in chain
  // order.
  for (const auto& request : requests) {
    kvt_tile_request::ForceFail(output, request, followDuplicates);
  }
}

void KVTCollectForceFailRequestsInMap(std::vector<KVTTileRequestPtr>* output,
                                      const KVTTileRequestMap& requests, bool followDuplicates) {
  for (const auto& [coords, request] : requests) {
    kvt_tile_request::ForceFail(output, request, followDuplicates);
  }
}

void KVTCancelRequestsInArray(const std::vector<KVTTileRequestPtr>& requests, const void* target,
                              bool followDuplicates) {
  // A null target would otherwise match each request whose own target is absent or gone, since
  // target() returns null for those.
  if (target == nullptr) return;
  for (const auto& request : requests) kvt_tile_request::Cancel(request, target, followDuplicates);
}

void KVTCancelRequestsInMap(const KVTTileRequestMap& requests, const void* target,
                            bool followDuplicates) {
  if (target == nullptr) return;
  for (const auto& [coords, request] : requests) {
    kvt_tile_request::Cancel(request, target, followDuplicates);
  }
}
