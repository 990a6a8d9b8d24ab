#pragma once

// KVTTileRequestBuilder: turns a batch of tile requests of one tile service into the messages
// the server is asked with: the DASH map-tile request (tiles in batch order) and, for services
// whose tiles come straight from the paint server, the paint request. Builders are stateless
// apart from what they were made with, so a service may call them from its work queue while
// other services use their own builders.

#include "platform_messages/zrc_object.h"
#include "tiles/KVTTileRequest.h"

#include <cstdint>
#include <vector>

class KVTPaintTileServing;
class KVTx_LQVPaintRequest;
class KVTx_RNVMapTileRequestProto;

class KVTTileRequestBuilder {
 public:
  virtual ~KVTTileRequestBuilder() = default;

  // The map-tile request for `tileRequests`, its tiles in the order of the batch.
  virtual ZRCRef<KVTx_RNVMapTileRequestProto>
  requestProtoBufForTileService(KVTPaintTileServing& tileService,
                                const std::vector<KVTTileRequestPtr>& tileRequests,
                                int32_t fetchType) = 0;
  // The paint request for `tileRequests`; null when the batch cannot be asked of the paint
  // server.
  virtual ZRCRef<KVTx_LQVPaintRequest>
  paintRequestProtoBufForTileService(KVTPaintTileServing& tileService,
                                     const std::vector<KVTTileRequestPtr>& tileRequests,
                                     int32_t fetchType) = 0;
};
