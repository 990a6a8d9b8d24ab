/*
 * Answers the tile service interface from public fields: a test assigns a field, and the matching
 * override hands back its current content on the next call. Questions without a field get fixed
 * constants or null, and calls that would fetch, reserve or cancel have empty bodies. The
 * overrides change no state but the two atomic counters. The other fields have no locking, so set
 * them before another thread starts to use the object.
 */
#pragma once

// Test stand-in of a tile service that batches server requests: it answers what request
// building and the sets of tile services read from public fields, counts cache deletions and
// epoch invalidations, and never fetches (requests get no callback). Test-only.

#include "platform_messages/scalar_array.h"
#include "tiles/KVTPaintTileServing.h"
#include "tiles/KVTTileType.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTTestPaintTileService : public KVTPaintTileServing {
 public:
  // Must stay non-null, because name() dereferences it without a check.
  const KVTTileType* type = KVTTileTypeBase();
  std::shared_ptr<KVTCoreClientParameters> parameters;
  std::optional<std::string> country = "DE";
  int32_t shift = 0;
  float scale = 2;
  uint32_t flags = 0;
  std::shared_ptr<KVTStyleTableService> styles;
  ZRCRef<KVTx_LQVPaintRequest> paintTemplate;
  // Starts null, as do parameters, styles and builder, and the getters pass the null on. A test
  // has to assign whichever of them the exercised code will dereference.
  std::shared_ptr<KVTTileDataCache> dataCache;
  std::shared_ptr<KVTTileRequestBuilder> builder;
  // The initializer builds a new array for each constructed service, so changing the formats of
  // one does not affect another.
  ZRCRef<KVTx_ZRCInt32Array> formats = [] {
    auto vector = KVTx_ZRCInt32Array::arrayWithCapacity(2);
    vector->addValue(0);
    vector->addValue(20);
    return vector;
  }();
  std::atomic<int> deleteTileCachesCalls{0};
  std::atomic<int> invalidations{0};

  void requestTile(const KVTTileCoordsPtr&, KVTTileCallbackTarget, KVTTileCallback) override {}
  void prefetchTile(const KVTTileCoordsPtr&, int32_t, KVTTileCallbackTarget,
                    KVTTileCallback) override {}
  void requestCachedTile(const KVTTileCoordsPtr&, KVTTileCallbackTarget, KVTTileCallback) override {
  }
  void removeTile(const KVTTileCoordsPtr&) override {}
  void cancelCallback(const void*) override {}
  void reserveSetInDataCache(const KVTTileCoordsSet&, const void*) override {}
  void cancelDataCacheReservationForClient(const void*) override {}
  void deleteTileCaches() override { ++deleteTileCachesCalls; }
  void toggleNetworkFetchingForTesting(bool) override {}
  // Runs the handler on the calling thread before returning. The counter goes up first, so the
  // handler already sees the new count. An empty std::function would throw std::bad_function_call
  // here.
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> h) override {
    ++invalidations;
    h();
  }
  std::shared_ptr<KVTTimingClock> timingClock() const override { return nullptr; }
  std::shared_ptr<KVTTileTypeExpirations> expirations() const override { return nullptr; }
  int32_t dataVersion() const override { return -1; }
  // The value that KVTTileEpoch documents for an unknown epoch.
  int32_t majorEpoch() const override { return -1; }
  std::string name() const override { return type->name(); }
  const KVTTileType* serverTileType() const override { return type; }

  int32_t DASHRequestID() const override { return 108; }
  const ZRCClass* dashRequestResponseProtoClass() const override { return nullptr; }
  std::shared_ptr<platform::dispatch::Queue> workQueue() const override { return nullptr; }
  bool allowsCellularAccess() const override { return true; }
  void stopAddingToRequest(const KVTDASHBatchedTileRequest*) override {}
  int32_t fetchTypeForTileRequests(const std::vector<KVTTileRequestPtr>&) override { return 1; }
  std::shared_ptr<KVTTileRequestBuilder> requestBuilder() const override { return builder; }
  void handleServerResponse(ZRCRef<KVTx_ZRCMessage>,
                            const std::optional<platform::foundation::Error>&,
                            const std::vector<KVTTileRequestPtr>&, int64_t) override {}
  bool hasRequestsInFlight() const override { return false; }
  // Returns a reference to the field itself: assigning dataCache later also changes what a holder
  // of the reference sees, and the reference must not outlive the service.
  const std::shared_ptr<KVTTileDataCache>& tileDataCache() const override { return dataCache; }

  const std::shared_ptr<KVTCoreClientParameters>& clientParameters() const override {
    return parameters;
  }
  std::optional<std::string> legalCountry() const override { return country; }
  bool isDarkLaunch() const override { return false; }
  int32_t zoomShift() const override { return shift; }
  // Stays 256 whatever scale and shift are set to.
  uint32_t tileEdgeLength() const override { return 256; }
  const ZRCRef<KVTx_ZRCInt32Array>& tileFormats() const override { return formats; }
  int32_t textSize() const override { return 1; }
  float screenScale() const override { return scale; }
  uint32_t serviceFlags() const override { return flags; }
  const std::shared_ptr<KVTStyleTableService>& styleTableService() const override { return styles; }
  ZRCRef<KVTx_LQVPaintRequest> templatePaintRequest() const override { return paintTemplate; }
};
