#pragma once

// KVTTileRequest: one pending request for one tile, with a chain of duplicate requests for the
// same coordinates hanging off the first. A tile service answers each request through its
// callback with the statuses below: at most one of 2 and 3, then exactly one final status
// (1, 4 or 5), after which the callback is forgotten. A request whose target has gone is never
// called back.
//
// Callbacks: a weakly held target and a callable that receives the locked target, the service,
// the requested coordinates, the status and the tile (a model tile, KVTTile.h, or null).
//
// Threads: requests are shared between a service's queues and its callers. Every change of the
// callback state, and the delivery itself, happens under the request's own lock, so a callback
// runs with it held and must not call back into the same request. The chain and the other
// fields are set by the service under its own lock.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform_messages/scalar_array.h"
#include "platform_messages/zrc_object.h"
#include "tiles/KVTTile.h"
#include "tiles/KVTTileCoords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class KVTCCachedTile;
class KVTTileService;

// What a tile service tells a requester.
enum KVTTileCallbackStatus : int32_t {
  // Final: the tile is delivered.
  KVTTileCallbackStatusSuccess = 1,
  // A cached tile is delivered now; a server request for a fresher one is under way.
  KVTTileCallbackStatusStaleTileMakingServerRequest = 2,
  // No usable cached tile; a server request is under way (no tile passed).
  KVTTileCallbackStatusMakingServerRequest = 3,
  // Final: no tile is available (network, server, undecodable reply, forced failure, cache miss).
  KVTTileCallbackStatusFailure = 4,
  // Final: the server has no tile here.
  KVTTileCallbackStatusNotFound = 5,
};

// True for 2 and 3.
bool KVTIsTileCallbackStatusMakingServerRequest(int32_t status);

// Fetch types, as the request header carries them; where requests combine the smallest wins.
enum KVTTileFetchType : int32_t {
  KVTTileFetchTypeNormal = 1,
  KVTTileFetchTypePrefetchOfflineMap = 4,
  KVTTileFetchTypePrefetchSaveThisRoute = 5,
  KVTTileFetchTypePrefetchRoute = 6,
  KVTTileFetchTypePrefetchArea = 12,
};

using KVTTileCallbackTarget = std::weak_ptr<void>;
using KVTTileCallback =
    std::function<void(const std::shared_ptr<void>& target, KVTTileService* service,
                       const KVTTileCoordsPtr& coords, int32_t status, const KVTModelTile& tile)>;

// Calls `callback` with the locked target; nothing when the target is gone or the callback
// empty.
void KVTTileServiceInvokeCallback(const KVTTileCallbackTarget& target,
                                  const KVTTileCallback& callback, KVTTileService* service,
                                  const KVTTileCoordsPtr& coords, int32_t status,
                                  const KVTModelTile& tile);

class KVTTileRequest : public platform::foundation::Object {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The callback is kept only when a target is given.
  static std::shared_ptr<KVTTileRequest>
  initWithTileCoords(KVTTileCoordsPtr coords, std::optional<KVTTileRequestParams> extraRequestParams,
                     ZRCRef<KVTx_ZRCInt32Array> paintExperiments,
                     std::optional<std::string> legalCountry, int32_t fetchType,
                     KVTTileCallbackTarget target, KVTTileCallback callback, bool isDarkLaunch);

  KVTTileRequest(Private, KVTTileCoordsPtr coords,
                 std::optional<KVTTileRequestParams> extraRequestParams,
                 ZRCRef<KVTx_ZRCInt32Array> paintExperiments,
                 std::optional<std::string> legalCountry, int32_t fetchType, bool isDarkLaunch);

  // Inserts `duplicate` right after this request and folds its fetch type into the aggregate
  // (unless that is already Normal).
  void addDuplicate(const std::shared_ptr<KVTTileRequest>& duplicate);
  const std::shared_ptr<KVTTileRequest>& nextDuplicate() const { return nextRequest_; }

  // Forget the callback / move it aside for the force-fail sweep.
  void clearCallback();
  void saveAndClearCallback();
  // Deliver through the live or the saved callback: 2 or 3 at most once and never after the
  // final status; the final status exactly once, after which that callback is forgotten.
  // Subclasses that watch deliveries run this first.
  virtual void invokeCallbackWithTileService(KVTTileService* service, int32_t status,
                                             const KVTModelTile& tile);
  void invokeSavedCallbackWithTileService(KVTTileService* service, int32_t status,
                                          const KVTModelTile& tile);
  // The live target (null when none or gone).
  std::shared_ptr<void> target() const;

  const KVTTileCoordsPtr& tileCoords() const { return coords_; }
  const std::optional<KVTTileRequestParams>& extraRequestParams() const {
    return extraRequestParams_;
  }
  int32_t fetchType() const { return fetchType_; }
  int32_t aggregateFetchType() const { return aggregateFetchType_; }
  int32_t dataVersion() const { return dataVersion_; }
  void setDataVersion(int32_t version) { dataVersion_ = version; }
  const KVTModelTile& cachedTile() const { return cachedTile_; }
  void setCachedTile(KVTModelTile tile) { cachedTile_ = std::move(tile); }
  const ZRCRef<KVTCCachedTile>& cachedTileProto() const { return cachedTileProto_; }
  void setCachedTileProto(ZRCRef<KVTCCachedTile> record);
  bool forcedToFail() const { return forcedToFail_; }
  void setForcedToFail(bool failed) { forcedToFail_ = failed; }
  bool isDarkLaunch() const { return darkLaunch_; }
  // 0, or 3 once the request travels on the direct paint path.
  int32_t mode() const { return mode_; }
  void setMode(int32_t mode) { mode_ = mode; }
  const ZRCRef<KVTx_ZRCInt32Array>& paintExperiments() const { return paintExperiments_; }
  // Stamped (as a copy) when the request travels on the paint path, whose template decides.
  void setPaintExperiments(const KVTx_ZRCInt32Array* experiments) {
    paintExperiments_ = copyPaintExperiments(experiments);
  }
  const std::optional<std::string>& legalCountry() const { return legalCountry_; }
  void setLegalCountry(std::optional<std::string> country) { legalCountry_ = std::move(country); }
  int64_t networkRequestStartTime() const { return networkRequestStartTime_; }
  void setNetworkRequestStartTime(int64_t millis) { networkRequestStartTime_ = millis; }

  // "KVTTileRequest 0x...: coords:<coords> target:<target> selector:<set|none>".
  std::string description() const override;

 protected:
  // A copy of the experiments: the caller's array may change after the request is made.
  static ZRCRef<KVTx_ZRCInt32Array> copyPaintExperiments(const KVTx_ZRCInt32Array* experiments);
  // Arms the callback; an expired or absent target leaves the request without one.
  void setCallback(KVTTileCallbackTarget target, KVTTileCallback callback);

 private:
  void invokeCallback(KVTTileService* service, int32_t status, const KVTModelTile& tile,
                      bool useSavedCallback);

  const KVTTileCoordsPtr coords_;
  const std::optional<KVTTileRequestParams> extraRequestParams_;
  const int32_t fetchType_;
  int32_t aggregateFetchType_;
  int32_t dataVersion_ = 0;
  mutable platform::foundation::Mutex mutex_;
  KVTTileCallbackTarget target_ GUARDED_BY(mutex_);
  KVTTileCallback selector_ GUARDED_BY(mutex_);
  KVTTileCallbackTarget savedTarget_ GUARDED_BY(mutex_);
  KVTTileCallback savedSelector_ GUARDED_BY(mutex_);
  bool calledToSayMakingServerRequest_ GUARDED_BY(mutex_) = false;
  bool calledToComplete_ GUARDED_BY(mutex_) = false;
  KVTModelTile cachedTile_;
  ZRCRef<KVTCCachedTile> cachedTileProto_;
  std::shared_ptr<KVTTileRequest> nextRequest_;
  bool forcedToFail_ = false;
  const bool darkLaunch_;
  int32_t mode_ = 0;
  ZRCRef<KVTx_ZRCInt32Array> paintExperiments_;
  std::optional<std::string> legalCountry_;
  int64_t networkRequestStartTime_ = 0;
};

using KVTTileRequestPtr = std::shared_ptr<KVTTileRequest>;
// First requests by coordinates (with their parameters).
using KVTTileRequestMap =
    std::unordered_map<KVTTileCoordsPtr, KVTTileRequestPtr, KVTTileCoordsHash, KVTTileCoordsEqual>;

// "<class> 0x...: coords:<coords> target:<target> selector:<callback|(null)>", the description
// of a pending tile request of any service.
std::string KVTTileRequestDescription(std::string_view className, const void* request,
                                      const KVTTileCoordsPtr& coords,
                                      const std::shared_ptr<void>& target, bool hasCallback);

// For every request (and, with `followDuplicates`, every duplicate in its chain): mark it forced
// to fail, move its callback aside and append it to `output`.
void KVTCollectForceFailRequestsInArray(std::vector<KVTTileRequestPtr>* output,
                                        const std::vector<KVTTileRequestPtr>& requests,
                                        bool followDuplicates);
void KVTCollectForceFailRequestsInMap(std::vector<KVTTileRequestPtr>* output,
                                      const KVTTileRequestMap& requests, bool followDuplicates);
// Clears the callback of every such request whose live target is `target`.
void KVTCancelRequestsInArray(const std::vector<KVTTileRequestPtr>& requests, const void* target,
                              bool followDuplicates);
void KVTCancelRequestsInMap(const KVTTileRequestMap& requests, const void* target,
                            bool followDuplicates);
