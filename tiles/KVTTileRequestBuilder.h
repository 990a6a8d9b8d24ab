#pragma once

// KVTTileRequestBuilder: turns tile requests of one tile service into what the server is asked
// with: the pending `KVTTileRequest` itself, the DASH map-tile request (request id 108, tiles in
// batch order) and, for services whose tiles come straight from the paint server, the paint
// request made from the service's paint template.
//
// Three builders form a chain: this one for raster types, `KVTVectorTileRequestBuilder` for
// vector types (legend set, vector tile options, the style epoch) and `KVTSDKTileRequestBuilder`
// (KVTSDKTileRequestBuilder.h) for the styled services of a map ID or map style. A subclass's
// override runs the superclass's version first unless its comment says otherwise.
//
// Request parameters of tile coordinates read here: the indoor level (a string), the spotlight
// description, the pipe metadata and an extra layer (each the serialised bytes of its message,
// as data) and the seconds into the week (a string). Values of another type, and other keys,
// are ignored; bytes that do not parse are dropped.
//
// Threads: builders keep no mutable state (what they hold is set at creation), so a service may
// call them from its work queue while the connection calls them from its own.

#include "platform_messages/zrc_object.h"
#include "tiles/KVTTileRequest.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class KVTPaintTileServing;
class KVTTileType;
class KVTx_LQVLayerDescription;
class KVTx_LQVPaintRequest;
class KVTx_LQVRegionDescription;
class KVTx_RNVMapTileProto;
class KVTx_RNVMapTileRequestHeader;
class KVTx_RNVMapTileRequestProto;

class KVTTileRequestBuilder {
 public:
  virtual ~KVTTileRequestBuilder() = default;

  // A pending request carrying the template's experiments in force, the service's legal country
  // and its dark-launch flag.
  virtual KVTTileRequestPtr
  tileRequestForTileService(KVTPaintTileServing& tileService, const KVTTileCoordsPtr& tileCoords,
                            std::optional<KVTTileRequestParams> extraRequestParams,
                            int32_t fetchType, KVTTileCallbackTarget target,
                            KVTTileCallback callback);

  // The map-tile request for `tileRequests`, its tiles in the order of the batch, with the
  // header of the first request's data version (-1 for an empty batch).
  virtual ZRCRef<KVTx_RNVMapTileRequestProto>
  requestProtoBufForTileService(KVTPaintTileServing& tileService,
                                const std::vector<KVTTileRequestPtr>& tileRequests,
                                int32_t fetchType);
  // One tile of that request; `versionID` is the cached tile's, so the server may answer
  // "unchanged" without bytes. Null skips the tile.
  virtual ZRCRef<KVTx_RNVMapTileProto>
  tileRequestTileProtoForTileService(KVTPaintTileServing& tileService,
                                     const KVTTileCoords& tileCoords,
                                     const std::optional<KVTTileRequestParams>& extraRequestParams,
                                     const std::optional<std::string>& versionID);
  virtual ZRCRef<KVTx_RNVMapTileRequestHeader>
  tileRequestHeaderForTileService(KVTPaintTileServing& tileService, int32_t fetchType,
                                  int32_t dataVersion);

  // The paint request for `tileRequests`; null without a paint template on the service. Stamps
  // each request with the template's experiments and the service's legal country, which the
  // stored tile will carry.
  virtual ZRCRef<KVTx_LQVPaintRequest>
  paintRequestProtoBufForTileService(KVTPaintTileServing& tileService,
                                     const std::vector<KVTTileRequestPtr>& tileRequests,
                                     int32_t fetchType);
  // Per-type changes to a paint request before it is stamped; none here.
  virtual void makeTileTypeSpecificUpdatesOn(KVTx_LQVPaintRequest& paintRequest);

  // Counters 1929 and 1928 (bucket 1) with the type's paint layer as pipe.
  static void logDisableEpochDetectionForLegalCountryMismatch(const KVTTileType& tileType);
  static void logDisableEpochDetectionForExperimentIdMismatch(const KVTTileType& tileType);

 protected:
  // The client parameters' paint experiment ids; none when there are none.
  static ZRCRef<KVTx_ZRCInt32Array> paintParameterExperiments(const KVTPaintTileServing& service);
};

class KVTVectorTileRequestBuilder : public KVTTileRequestBuilder {
 public:
  // Adds legend set "Roadmap" for types styled by the global style tables.
  ZRCRef<KVTx_RNVMapTileProto>
  tileRequestTileProtoForTileService(KVTPaintTileServing& tileService,
                                     const KVTTileCoords& tileCoords,
                                     const std::optional<KVTTileRequestParams>& extraRequestParams,
                                     const std::optional<std::string>& versionID) override;
  // Adds 3-D building meshes, the vector tile options and, with an active style epoch, the
  // legend style ids and that paint epoch.
  ZRCRef<KVTx_RNVMapTileRequestHeader>
  tileRequestHeaderForTileService(KVTPaintTileServing& tileService, int32_t fetchType,
                                  int32_t dataVersion) override;
};

// The paint request of a batch: a copy of the template for the first tile (with its indoor and
// road-graph settings), then one region per further tile. Null without a template or tiles.
ZRCRef<KVTx_LQVPaintRequest>
KVTBatchedPaintRequestFromDASHBatchedTileRequest(const KVTx_RNVMapTileRequestProto& mapTileRequest,
                                                 const KVTx_LQVPaintRequest* templatePaintRequest);
ZRCRef<KVTx_LQVPaintRequest>
KVTPaintRequestFromMapTileProto(const KVTx_RNVMapTileProto& mapTile,
                                const KVTx_RNVMapTileRequestHeader* header,
                                const KVTx_LQVPaintRequest* templatePaintRequest);
// Parameter "lv" on the indoor layer; nothing when the template has no indoor layer.
void KVTSetIndoorRequestSettings(KVTx_LQVPaintRequest& paintRequest,
                                 const KVTx_RNVMapTileProto& mapTile);
void KVTSetRoadGraphV2RequestSettings(KVTx_LQVPaintRequest& paintRequest,
                                      const KVTx_RNVMapTileRequestHeader* header);
// The region of one map tile at whatever zoom the tile holds; the first argument is unused.
ZRCRef<KVTx_LQVRegionDescription>
KVTRegionDescriptionWithRequest(const void* ignored, const KVTx_RNVMapTileProto& mapTile);
KVTx_LQVLayerDescription*
KVTFindLayerWithMatcherBlock(const KVTx_LQVPaintRequest& paintRequest,
                             const std::function<bool(const KVTx_LQVLayerDescription&)>& matcher);
