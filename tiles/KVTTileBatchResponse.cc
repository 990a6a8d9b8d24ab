/*
 * Pairs the tiles of a server reply with the requests that asked for them, using two parallel
 * vectors: the response to requests_[i] goes into responses_[i], and a null slot means unanswered.
 * Wire tiles find their slot by coordinates, callers that hold the request find it by object
 * identity, and both paths end in completeTileRequest. To learn what is still unanswered, call
 * tileRequestsWithoutResponses() before responses(), since the latter fills the gaps.
 */
#include "tiles/KVTTileBatchResponse.h"

#include "sdk/errors/error_reporting.h"
#include "tiles/KVTTileType.h"

namespace kvt_tile_batch_response {

// Requests with one of these parameters match whatever parameters the wire tile comes back
// with: the server does not echo them.
bool MatchesAnyParams(const KVTTileCoords& coords) {
  // Only the presence of a key counts: requestParam returns a pointer to the stored value, so a
  // key that holds a null value matches too.
  return coords.requestParam(kKVTTileCoordsLayerDescriptionKey) != nullptr ||
         coords.requestParam(kKVTTileCoordsPipeMetadataKey) != nullptr ||
         coords.requestParam(kKVTMapTileServiceCoordsSecondsIntoWeek) != nullptr;
}

}  // namespace kvt_tile_batch_response

std::shared_ptr<const KVTTileResponse>
KVTTileResponse::responseWithTile(KVTModelTile tile, std::optional<std::string> cacheableData) {
  return std::make_shared<const KVTTileResponse>(Private{}, std::move(tile),
                                                 std::move(cacheableData));
}

const std::shared_ptr<const KVTTileResponse>& KVTTileResponse::failure() {
  // The heap object is never deleted, so the instance stays valid while other statics are
  // destroyed at exit. Initialization of a local static is thread-safe.
  static const auto* const instance = new std::shared_ptr<const KVTTileResponse>(
      std::make_shared<const KVTTileResponse>(Private{}, nullptr, std::nullopt));
  return *instance;
}

KVTTileBatchResponse
KVTTileBatchResponse::initWithTileType(const KVTTileType* tileType, int32_t zoomShift,
                                       std::vector<KVTTileRequestPtr> tileRequests) {
  return KVTTileBatchResponse(tileType, zoomShift, std::move(tileRequests));
}

// The slot count is read from the member requests_, because the parameter has been moved from by
// then. This relies on requests_ being declared before responses_.
KVTTileBatchResponse::KVTTileBatchResponse(const KVTTileType* tileType, int32_t zoomShift,
                                           std::vector<KVTTileRequestPtr> requests)
    : tileType_(tileType),
      zoomShift_(zoomShift),
      requests_(std::move(requests)),
      responses_(requests_.size()) {}

KVTTileRequestPtr KVTTileBatchResponse::tileRequestForWireTileCoords(const KVTTileCoords& wire,
                                                                     size_t* outIndex) const {
  // Widened to 64 bits so that extreme zooms cannot overflow. With a shift of 1, a wire tile at
  // zoom 15 looks for a request at zoom 14.
  const int64_t zoom = int64_t{wire.zoom()} - zoomShift_;
  for (size_t i = 0; i < requests_.size(); ++i) {
    const KVTTileCoords* coords = requests_[i]->tileCoords().get();
    if (coords == nullptr || coords->x() != wire.x() || coords->y() != wire.y() ||
        coords->zoom() != zoom) {
      continue;
    }
    // The first match wins even if its slot is already filled, so a second request with equal
    // coordinates is not reached by this lookup.
    if (kvt_tile_batch_response::MatchesAnyParams(*coords) ||
        coords->requestParams() == wire.requestParams()) {
      if (outIndex != nullptr) *outIndex = i;
      return requests_[i];
    }
  }
  std::string list = "(";
  for (size_t i = 0; i < requests_.size(); ++i) {
    if (i > 0) list += ", ";
    const auto& coords = requests_[i]->tileCoords();
    list += coords ? coords->stringValue() : "(null)";
  }
  list += ")";
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                         "%@: Lookup of wire coords %@ not found in batch %@",
                         tileType_ ? tileType_->stringValue() : std::string("(null)"),
                         wire.stringValue(), list);
  if (outIndex != nullptr) *outIndex = kKVTTileBatchNotFoundIndex;
  return nullptr;
}

void KVTTileBatchResponse::completeWireTileCoords(const KVTTileCoords& wireCoords,
                                                  KVTTileResponsePtr response) {
  size_t index = kKVTTileBatchNotFoundIndex;
  // For an unmatched tile the lookup has already reported, and the response is dropped.
  if (tileRequestForWireTileCoords(wireCoords, &index) != nullptr) {
    completeTileRequest(std::move(response), index);
  }
}

void KVTTileBatchResponse::completeRequest(const KVTTileRequest* request,
                                           KVTTileResponsePtr response) {
  // A request that is not in the batch is ignored without a report, unlike an unknown wire tile.
  for (size_t i = 0; i < requests_.size(); ++i) {
    if (requests_[i].get() == request) {
      completeTileRequest(std::move(response), i);
      return;
    }
  }
}

void KVTTileBatchResponse::completeTileRequest(KVTTileResponsePtr response, size_t index) {
  // The bound also turns away kKVTTileBatchNotFoundIndex, which is larger than any real size. A
  // filled slot is overwritten, and a null response empties it again.
  if (index < responses_.size()) responses_[index] = std::move(response);
}

void KVTTileBatchResponse::completeRemainingRequests(const KVTTileResponsePtr& response) {
  for (auto& slot : responses_) {
    if (slot == nullptr) slot = response;
  }
}

void KVTTileBatchResponse::failEverything() {
  for (auto& slot : responses_) slot = KVTTileResponse::failure();
}

std::optional<std::vector<KVTTileRequestPtr>>
KVTTileBatchResponse::tileRequestsWithoutResponses() const {
  std::vector<KVTTileRequestPtr> waiting;
  for (size_t i = 0; i < responses_.size(); ++i) {
    if (responses_[i] == nullptr) waiting.push_back(requests_[i]);
  }
  if (waiting.empty()) return std::nullopt;
  return waiting;
}

const std::vector<KVTTileResponsePtr>& KVTTileBatchResponse::responses() {
  completeRemainingRequests(KVTTileResponse::failure());
  return responses_;
}
