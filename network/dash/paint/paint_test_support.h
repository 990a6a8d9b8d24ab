#pragma once

// Stand-ins for the paint path's tests: a tile service that records the one answer of each
// batch (and on which queue it came), and a request builder that asks for the batch's tiles as
// tiles of one type from one paint layer.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"
#include "platform_messages/zrc_object.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "tiles/KVTPaintTileServing.h"
#include "tiles/KVTTileRequestBuilder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTx_RNVMapTileResponseProto;

namespace kvt_paint_test {

inline constexpr int32_t kVectorTileType = 0;
inline constexpr int32_t kSatelliteTileType = 3;

class TileRequestBuilder final : public KVTTileRequestBuilder {
 public:
  ZRCRef<KVTx_RNVMapTileRequestProto>
  requestProtoBufForTileService(KVTPaintTileServing& tileService,
                                const std::vector<KVTTileRequestPtr>& tileRequests,
                                int32_t fetchType) override;
  ZRCRef<KVTx_LQVPaintRequest>
  paintRequestProtoBufForTileService(KVTPaintTileServing& tileService,
                                     const std::vector<KVTTileRequestPtr>& tileRequests,
                                     int32_t fetchType) override;

  int32_t tileType = kVectorTileType;
  // The local service answers "satellite" with images, anything else with vector tiles.
  std::string layer = "m";
  // Sent as every region's version: the service answers "unchanged" when it matches.
  std::optional<std::string> clientTileVersionId;
  bool buildsPaintRequest = true;
  // Tiles in the last map-tile request built: the batch as it left.
  std::atomic<size_t> builtTileCount{0};
};

struct Answer {
  ZRCRef<KVTx_ZRCMessage> response;
  std::optional<platform::foundation::Error> error;
  std::vector<KVTTileRequestPtr> tileRequests;
  int64_t elapsedTime = 0;
  bool onWorkQueue = false;
};

class RecordingTileService final : public KVTPaintTileServing {
 public:
  RecordingTileService();
  ~RecordingTileService() override;

  // Waits (running the main queue, where paint answers are converted) for `count` answers.
  std::vector<Answer> WaitForAnswers(size_t count);
  std::vector<Answer> answers() const;
  int stops() const;
  const KVTDASHBatchedTileRequest* lastStopped() const;

  const std::shared_ptr<TileRequestBuilder> builder = std::make_shared<TileRequestBuilder>();

  // KVTPaintTileServing
  int32_t DASHRequestID() const override { return 108; }
  const ZRCClass* dashRequestResponseProtoClass() const override;
  std::shared_ptr<platform::dispatch::Queue> workQueue() const override { return workQueue_; }
  bool allowsCellularAccess() const override { return false; }
  void stopAddingToRequest(const KVTDASHBatchedTileRequest* request) override;
  int32_t fetchTypeForTileRequests(const std::vector<KVTTileRequestPtr>&) override { return 1; }
  std::shared_ptr<KVTTileRequestBuilder> requestBuilder() const override { return builder; }
  void handleServerResponse(ZRCRef<KVTx_ZRCMessage> response,
                            const std::optional<platform::foundation::Error>& error,
                            const std::vector<KVTTileRequestPtr>& tileRequests,
                            int64_t elapsedTime) override;
  bool hasRequestsInFlight() const override { return false; }
  // What a request builder may read of a service: this test's builder reads none of it.
  const std::shared_ptr<KVTTileDataCache>& tileDataCache() const override { return dataCache_; }
  const std::shared_ptr<KVTCoreClientParameters>& clientParameters() const override {
    return parameters_;
  }
  std::optional<std::string> legalCountry() const override { return std::nullopt; }
  bool isDarkLaunch() const override { return false; }
  int32_t zoomShift() const override { return 0; }
  uint32_t tileEdgeLength() const override { return 256; }
  const ZRCRef<ZRCScalarArray<int32_t>>& tileFormats() const override { return formats_; }
  int32_t textSize() const override { return 1; }
  float screenScale() const override { return 1; }
  uint32_t serviceFlags() const override { return 0; }
  const std::shared_ptr<KVTStyleTableService>& styleTableService() const override {
    return styles_;
  }
  ZRCRef<KVTx_LQVPaintRequest> templatePaintRequest() const override { return nullptr; }

  // KVTTileService: nothing of it is used on the paint path.
  void requestTile(const KVTTileCoordsPtr&, KVTTileCallbackTarget, KVTTileCallback) override {}
  void prefetchTile(const KVTTileCoordsPtr&, int32_t, KVTTileCallbackTarget,
                    KVTTileCallback) override {}
  void requestCachedTile(const KVTTileCoordsPtr&, KVTTileCallbackTarget, KVTTileCallback) override {
  }
  void removeTile(const KVTTileCoordsPtr&) override {}
  void cancelCallback(const void*) override {}
  void reserveSetInDataCache(const KVTTileCoordsSet&, const void*) override {}
  void cancelDataCacheReservationForClient(const void*) override {}
  void deleteTileCaches() override {}
  void toggleNetworkFetchingForTesting(bool) override {}
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> handler) override {
    handler();
  }
  std::shared_ptr<KVTTimingClock> timingClock() const override { return nullptr; }
  std::shared_ptr<KVTTileTypeExpirations> expirations() const override { return nullptr; }
  int32_t dataVersion() const override { return -1; }
  int32_t majorEpoch() const override { return 0; }
  std::string name() const override { return "paint test"; }
  const KVTTileType* serverTileType() const override { return nullptr; }

 private:
  const std::shared_ptr<platform::dispatch::Queue> workQueue_;
  const std::shared_ptr<KVTTileDataCache> dataCache_;
  const std::shared_ptr<KVTCoreClientParameters> parameters_;
  const ZRCRef<ZRCScalarArray<int32_t>> formats_;
  const std::shared_ptr<KVTStyleTableService> styles_;
  mutable platform::foundation::Mutex mutex_;
  std::vector<Answer> answers_ GUARDED_BY(mutex_);
  int stops_ GUARDED_BY(mutex_) = 0;
  const KVTDASHBatchedTileRequest* lastStopped_ GUARDED_BY(mutex_) = nullptr;
};

// Client parameters whose paint group names a paint server and its signing key. Made under a
// scoped test registry (they resolve their services there).
class PaintParameters final : public KVTCoreClientParameters {
 public:
  explicit PaintParameters(Private key) : KVTCoreClientParameters(key) {}
  // Without a base URL the parameters hold no paint group.
  static std::shared_ptr<PaintParameters> make(const std::optional<std::string>& baseURL,
                                               uint32_t signingKey);
  // Replaces the paint group (as a parameters fetch does, without the notification).
  void setPaint(const std::string& baseURL, uint32_t signingKey);
};

// The signing key the local map-data service hands out (data/mapserver).
uint32_t ServiceSigningKey();

// Tile requests for these (zoom, x, y), without callbacks.
std::vector<KVTTileRequestPtr> TileRequests(const std::vector<std::vector<int32_t>>& tiles);

// The response as a map-tile response; fails the test when it is none of that class.
const KVTx_RNVMapTileResponseProto& MapTileResponse(const Answer& answer);

}  // namespace kvt_paint_test
