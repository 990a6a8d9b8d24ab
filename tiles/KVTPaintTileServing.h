#pragma once

// KVTPaintTileServing: what a tile service that batches server requests offers the transport
// that carries a batch, over the DASH connection or straight to the paint server. The
// transport closes the open batch when it takes it, asks the service how to build the request
// and hands exactly one answer per batch back through handleServerResponse, on the service's
// work queue.
//
// Threads: every member may be called from any thread; the service serialises its own state
// on its work queue.

#include "platform/foundation/error.h"
#include "platform_messages/zrc_object.h"
#include "tiles/KVTTileRequest.h"
#include "tiles/KVTTileService.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KVTDASHBatchedTileRequest;
class KVTTileRequestBuilder;
class KVTx_ZRCMessage;
struct ZRCClass;

class KVTPaintTileServing : public KVTTileService {
 public:
  // The DASH request id and reply class of a batch.
  virtual int32_t DASHRequestID() const = 0;
  virtual const ZRCClass* dashRequestResponseProtoClass() const = 0;
  // Where the answers of a batch are handed over.
  virtual std::shared_ptr<platform::dispatch::Queue> workQueue() const = 0;
  virtual bool allowsCellularAccess() const = 0;
  // Closes the open batch when `request` is it: later tile requests start a new batch.
  virtual void stopAddingToRequest(const KVTDASHBatchedTileRequest* request) = 0;
  // The fetch type the batch travels with.
  virtual int32_t fetchTypeForTileRequests(const std::vector<KVTTileRequestPtr>& tileRequests) = 0;
  virtual std::shared_ptr<KVTTileRequestBuilder> requestBuilder() const = 0;
  // The one answer of a batch: a map-tile response or an error, the batch's tile requests and
  // the milliseconds the batch was under way.
  virtual void handleServerResponse(ZRCRef<KVTx_ZRCMessage> response,
                                    const std::optional<platform::foundation::Error>& error,
                                    const std::vector<KVTTileRequestPtr>& tileRequests,
                                    int64_t elapsedTime) = 0;
  // True while a batch has been sent and not yet answered.
  virtual bool hasRequestsInFlight() const = 0;
};
