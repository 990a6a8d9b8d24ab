#pragma once

// The paint server's answers as a map-tile response, the form every tile service reads.
//
// The answers of one batch are concatenated into one list of painted regions; the list must
// hold one region per requested tile, in request order, else the response has code 100 and no
// tiles. A failed RPC ends the conversion with code 100, except 404, which stands for one
// not-found region per requested tile (or, for road-graph tiles when the navigation parameters
// ask for it, code 4). A body that does not parse gives code 100. Regions with a failing status
// leave their tile out; empty or not-found regions give a tile labelled "?"; image regions with
// copyrights get the copyright block in front of their bytes. The header's tile edition is
// always 4294967295.
//
// Input is untrusted: any bytes give a response, never a crash.
//
// Threads: any thread; the road-graph counters go to the session's analytics logger.

#include "platform_messages/zrc_object.h"

#include <cstddef>
#include <memory>
#include <vector>

class KVTPaintRPCServiceResponse;
class KVTx_LQVPaintedRegion;
class KVTx_RNVMapTileDataProto;
class KVTx_RNVMapTileProto;
class KVTx_RNVMapTileRequestProto;
class KVTx_RNVMapTileResponseProto;

ZRCRef<KVTx_RNVMapTileResponseProto>
KVTMapTileResponseFromPaintResponse(const ZRCRef<KVTx_RNVMapTileRequestProto>& request,
                                    const std::shared_ptr<KVTPaintRPCServiceResponse>& response);
ZRCRef<KVTx_RNVMapTileResponseProto> KVTMapTileResponseFromPaintResponses(
    const ZRCRef<KVTx_RNVMapTileRequestProto>& request,
    const std::vector<std::shared_ptr<KVTPaintRPCServiceResponse>>& responses);
// Appends a tile for each (request tile i, region i), i < count, that converts.
void KVTBuildTileProtosFromRegionList(KVTx_RNVMapTileResponseProto& response,
                                      const std::vector<ZRCRef<KVTx_RNVMapTileProto>>& requestTiles,
                                      const std::vector<ZRCRef<KVTx_LQVPaintedRegion>>& regions,
                                      size_t count);
// Null for a region whose status says the tile failed.
ZRCRef<KVTx_RNVMapTileDataProto>
KVTMapTileDataProtoFromPaintedRegion(const ZRCRef<KVTx_RNVMapTileProto>& tile,
                                     const ZRCRef<KVTx_LQVPaintedRegion>& region);
