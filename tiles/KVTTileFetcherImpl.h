#pragma once

// KVTTileFetcherImpl: the kit's tile fetcher (sdk/interfaces/tiles.h). It keeps at most `max`
// requests open at their tile services; the rest wait, oldest first, and are sent as earlier
// ones end with a final status (1, 4 or 5; 2 and 3 keep the slot). There is no time-out: the
// tile services answer every request they take with a final status.
//
// KVTTileFetcherContext: one request, and the requester's handle of it. It is waiting (in the
// fetcher's pending list), in flight (in its in-flight list, which keeps it alive) or finished.
// Cancelling clears the requester's target and callback; the tile service's final status still
// frees the slot.
//
// Threads: any. The fetcher's lock guards both lists and is held while a tile service is asked
// (lock order: requester, fetcher, tile service); it is re-entrant, so a service that answers
// on the asking thread does not deadlock. Each context's lock guards its target, callback and
// fetcher reference; the requester's callback runs outside every fetcher and context lock.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/recursive_mutex.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTTile.h"
#include "tiles/KVTTileCoords.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class KVTTileFetcherImpl;

class KVTTileFetcherContext final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTTileFetcherContext>
  initWithFetcher(std::weak_ptr<KVTTileFetcherImpl> fetcher, KVTTileCoordsPtr coords,
                  std::shared_ptr<KVTTileService> tileService, std::weak_ptr<void> target,
                  KVTTileFetcher::Callback callback, bool scrubTileParams);
  KVTTileFetcherContext(Private, std::weak_ptr<KVTTileFetcherImpl> fetcher,
                        KVTTileCoordsPtr coords, std::shared_ptr<KVTTileService> tileService,
                        std::weak_ptr<void> target, KVTTileFetcher::Callback callback,
                        bool scrubTileParams);

  // Asks the tile service, with this context as the target.
  void sendRequest();
  // Nothing more reaches the requester.
  void cancel();
  // The tile service's callback.
  void tileServiceCallback(KVTTileService* service, const KVTTileCoordsPtr& coords,
                           int32_t status, const KVTModelTile& tile);

  const KVTTileCoordsPtr& tileCoords() const { return coords_; }
  const std::shared_ptr<KVTTileService>& tileService() const { return tileService_; }
  // "KVTTileFetcherContext 0x...: coords=<coords>".
  std::string description() const override;

 private:
  mutable platform::foundation::Mutex mutex_;
  std::weak_ptr<KVTTileFetcherImpl> fetcher_ GUARDED_BY(mutex_);
  const KVTTileCoordsPtr coords_;
  const std::shared_ptr<KVTTileService> tileService_;
  std::weak_ptr<void> target_ GUARDED_BY(mutex_);
  KVTTileFetcher::Callback callback_ GUARDED_BY(mutex_);
  const bool scrubParams_;
};

class KVTTileFetcherImpl final : public KVTTileFetcher {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTTileFetcherImpl> initWithRequestMax(uint64_t max);
  KVTTileFetcherImpl(Private, uint64_t max);

  std::shared_ptr<KVTTileFetcherContext>
  requestTileCoords(std::shared_ptr<const KVTTileCoords> coords,
                    std::shared_ptr<KVTTileService> tileService, std::weak_ptr<void> target,
                    Callback callback, bool scrubTileParams) override;
  void dropRequest(const std::shared_ptr<KVTTileFetcherContext>& context) override;
  // The context reached a final status: frees its slot and sends what waits.
  void requestFinished(const KVTTileFetcherContext* context);

  uint64_t max() const { return max_; }
  size_t inFlightCount() const;
  size_t waitingCount() const;
  // "KVTTileFetcherImpl 0x...: max=<max>, inflight=<n>, waiting=<n>".
  std::string description() const override;

 private:
  void startRequestsIfNeeded() EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const uint64_t max_;
  mutable platform::foundation::RecursiveMutex mutex_;
  std::deque<std::shared_ptr<KVTTileFetcherContext>> pendingRequests_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<KVTTileFetcherContext>> inFlightRequests_ GUARDED_BY(mutex_);
};
