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
#include <string>
#include <vector>

class KVTCoreClientParameters;
class KVTDASHBatchedTileRequest;
class KVTStyleTableService;
class KVTTileDataCache;
class KVTTileRequestBuilder;
class KVTx_LQVPaintRequest;
class KVTx_ZRCMessage;
struct ZRCClass;
template <typename Element>
class ZRCScalarArray;

// What may watch a batching tile service. The kit's own services take none, so nothing is asked
// of it yet.
class KVTPaintTileServiceDelegate {
 public:
  virtual ~KVTPaintTileServiceDelegate() = default;
};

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
  // The persistent cache of the service's type (a stub when it keeps none).
  virtual const std::shared_ptr<KVTTileDataCache>& tileDataCache() const = 0;
  // Empties the caches filled from the network; services without an offline store empty all.
  virtual void deleteOnlineTileCaches() { deleteTileCaches(); }

  // What request building reads of the service. Each answer is a snapshot: the template and the
  // epoch may change between two batches, never within the building of one.
  virtual const std::shared_ptr<KVTCoreClientParameters>& clientParameters() const = 0;
  // The legal country the connection reports now; none before the client state knows one.
  virtual std::optional<std::string> legalCountry() const = 0;
  // The tiles of the current paint template are fetched but stored empty.
  virtual bool isDarkLaunch() const = 0;
  // Wire zoom minus requested zoom (raster types whose tiles are not 256 pixels).
  virtual int32_t zoomShift() const = 0;
  virtual uint32_t tileEdgeLength() const = 0;
  // Values of the request header's tile-format enum.
  virtual const ZRCRef<ZRCScalarArray<int32_t>>& tileFormats() const = 0;
  virtual int32_t textSize() const = 0;
  virtual float screenScale() const = 0;
  // 0x4 ask for copyrights, 0x8 no device-density scaling, 0x20 no paint service.
  virtual uint32_t serviceFlags() const = 0;
  // None for raster types.
  virtual const std::shared_ptr<KVTStyleTableService>& styleTableService() const = 0;
  // The paint request of the type's paint template; none until the server sent one.
  virtual ZRCRef<KVTx_LQVPaintRequest> templatePaintRequest() const = 0;

  // Optional, held weakly; a service that keeps no delegate (the DASH tile service) answers
  // none.
  virtual std::shared_ptr<KVTPaintTileServiceDelegate> delegate() const { return nullptr; }
};
