#pragma once

// Model tiles from decoded records and from legacy cacheable bytes: the vector tile built from
// a decoded tile message (its style table, wire context, features in drawing order, annotations,
// directives, providers and lazily built labels), and the choice between the vector and the
// image path. See KVTTilePayload.h for the byte forms.
//
// A decoded record for other coordinates than those requested, or of another kind, gives no
// tile without a report; a tile message whose vertex resolution is unknown is reported
// ("Unknown vertex resolution", also under tests) and gives no tile.
//
// Threads: no state; any thread, several at once.

#include "Vector/base/KVTVectorTile.h"
#include "tiles/KVTTile.h"

#include <cstdint>
#include <memory>
#include <string_view>

class KVTCoreClientParameters;
class KVTCTile;
class KVTTileCoords;
class KVTTileType;
class KVTx_LQVCClientVectorTile;
class KVTx_RNVMapTileProto;

// What a paint tile gives a vector tile of the requested coordinates: coordinates, style
// table, features in drawing order, annotations, directives, providers and the offline
// attributes; `unpacker` makes each feature. False (no tile) for a tile of other coordinates
// (not reported) or of an unknown vertex resolution (reported). The caller fills the rest.
bool KVTVectorTileContentsFromPaintTile(const KVTx_LQVCClientVectorTile& tile,
                                        const std::shared_ptr<const KVTTileCoords>& coords,
                                        KVTVectorTileProvider& unpacker,
                                        KVTVectorTile::Contents* contents);

std::shared_ptr<KVTVectorTile>
KVTVectorTileFromTileProto(const KVTCTile& tile, std::shared_ptr<const KVTTileCoords> coords,
                           const KVTTileType* tileType, uint32_t decodeOptions,
                           std::shared_ptr<KVTCoreClientParameters> clientParameters);
std::shared_ptr<KVTVectorTile>
KVTVectorTileFromLegacyData(std::string_view data, const KVTx_RNVMapTileProto* mapTile,
                            uint32_t decodeOptions, const KVTTileType* tileType,
                            std::shared_ptr<const KVTTileCoords> coords,
                            std::shared_ptr<KVTCoreClientParameters> clientParameters);

// By the record's metadata case: vector and diff records give vector tiles, image records image
// tiles.
KVTModelTile KVTModelTileFromTileProto(const KVTCTile& tile,
                                       std::shared_ptr<const KVTTileCoords> coords,
                                       uint32_t serviceFlags, const KVTTileType* tileType,
                                       uint32_t decodeOptions,
                                       std::shared_ptr<KVTCoreClientParameters> clientParameters);
// By the tile type's data kind.
KVTModelTile KVTModelTileFromLegacyData(std::string_view data, const KVTx_RNVMapTileProto* mapTile,
                                        uint32_t decodeOptions, uint32_t serviceFlags,
                                        const KVTTileType* tileType,
                                        std::shared_ptr<const KVTTileCoords> coords,
                                        std::shared_ptr<KVTCoreClientParameters> clientParameters);
