#pragma once

// The outcome of a server reply per tile (KVTTileResponse) and the table that pairs the tiles
// of one reply with the requests of one batch (KVTTileBatchResponse). The shared failure
// response is one object, compared by identity.
//
// Threads: a response is immutable; a batch response is used by one thread at a time.

#include "tiles/KVTTile.h"
#include "tiles/KVTTileRequest.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTTileType;

class KVTTileResponse final {
  struct Private {};

 public:
  static std::shared_ptr<const KVTTileResponse>
  responseWithTile(KVTModelTile tile, std::optional<std::string> cacheableData);
  // One process-wide instance without tile or data.
  static const std::shared_ptr<const KVTTileResponse>& failure();

  KVTTileResponse(Private, KVTModelTile tile, std::optional<std::string> cacheableData)
      : tile_(std::move(tile)), cacheableData_(std::move(cacheableData)) {}

  const KVTModelTile& tile() const { return tile_; }
  // What the service stores in its data cache.
  const std::optional<std::string>& cacheableData() const { return cacheableData_; }

 private:
  const KVTModelTile tile_;
  const std::optional<std::string> cacheableData_;
};

using KVTTileResponsePtr = std::shared_ptr<const KVTTileResponse>;

inline constexpr size_t kKVTTileBatchNotFoundIndex =
    static_cast<size_t>(std::numeric_limits<int64_t>::max());

class KVTTileBatchResponse final {
 public:
  // As many empty slots as requests.
  static KVTTileBatchResponse initWithTileType(const KVTTileType* tileType, int32_t zoomShift,
                                               std::vector<KVTTileRequestPtr> tileRequests);

  // The first request at the same x and y whose zoom is the wire zoom minus the zoom shift and
  // whose parameters equal the wire tile's (or that carries a layer description, pipe metadata
  // or a time of week, whose parameters are then not compared). None after a report when no
  // request matches; the index is then kKVTTileBatchNotFoundIndex.
  KVTTileRequestPtr tileRequestForWireTileCoords(const KVTTileCoords& wireCoords,
                                                 size_t* outIndex = nullptr) const;

  void completeWireTileCoords(const KVTTileCoords& wireCoords, KVTTileResponsePtr response);
  // The slot of this request object.
  void completeRequest(const KVTTileRequest* request, KVTTileResponsePtr response);
  void completeTileRequest(KVTTileResponsePtr response, size_t index);
  // Every still-empty slot.
  void completeRemainingRequests(const KVTTileResponsePtr& response);
  // The failure response in every slot, also the filled ones.
  void failEverything();
  // The requests whose slots are empty, in batch order; none when there is none.
  std::optional<std::vector<KVTTileRequestPtr>> tileRequestsWithoutResponses() const;
  // Completes the empty slots with the failure response first.
  const std::vector<KVTTileResponsePtr>& responses();

  const KVTTileType* tileType() const { return tileType_; }
  int32_t zoomShift() const { return zoomShift_; }
  const std::vector<KVTTileRequestPtr>& requests() const { return requests_; }

 private:
  KVTTileBatchResponse(const KVTTileType* tileType, int32_t zoomShift,
                       std::vector<KVTTileRequestPtr> requests);
  const KVTTileType* const tileType_;
  const int32_t zoomShift_;
  const std::vector<KVTTileRequestPtr> requests_;
  std::vector<KVTTileResponsePtr> responses_;
};
