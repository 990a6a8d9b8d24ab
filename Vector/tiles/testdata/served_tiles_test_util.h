#pragma once

// For loopback tests and benchmarks: base tiles (or one row of them) as the local map-data service
// sends them (legacy bytes behind the header, enciphered and raw-deflated), with the build's tile
// key loaded the way start-up loads it. The including target defines KVT_TILE_KEY. Empty on any
// failure.

#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/startup/KVTServices.h"
#include "testing/mapserver.h"
#include "testing/mapserver_dash.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTTilesProviderImpl.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvt_vector_testdata {

struct TileIndex {
  int32_t zoom;
  int32_t x;
  int32_t y;
};

// The base tiles of `tiles` in one map-tile request, in the same order.
inline std::vector<std::string> ServedBaseTiles(const std::vector<TileIndex>& tiles) {
  constexpr int kMapTileRequestID = 108;
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  if (server == nullptr || tiles.empty()) return {};
  auto request = KVTx_RNVMapTileRequestProto::create();
  for (const TileIndex& index : tiles) {
    auto tile = KVTx_RNVMapTileProto::create();
    tile->setTileType(static_cast<RNVMapTileProto_TileTypeEnum>(KVTTileTypeBase()->mapTileType()));
    tile->setZoomLevel(index.zoom);
    tile->setTileIndexX(index.x);
    tile->setTileIndexY(index.y);
    request->mapTileArray()->addObject(tile);
  }
  const auto reply = server->request(
      "POST", "/glm/mmap", {},
      kvt_testing::DashBody({{kMapTileRequestID, std::string(request->data()->view())}}));
  if (reply.status != 200) return {};
  const auto payloads = kvt_testing::DashParts(reply.body, {kMapTileRequestID});
  if (payloads.empty()) return {};
  std::optional<platform::foundation::Error> error;
  auto response = KVTx_RNVMapTileResponseProto::parseFromData(payloads[0], &error);
  if (!response || response->mapTileArray_Count() != tiles.size()) return {};

  const auto previous = KVTInstalledTilesProvider();
  KVTInstallTilesProvider();
  const auto key = KVTTileKeyFromHex(KVT_TILE_KEY);
  if (!key.has_value()) return {};
  kvtcore::cachestorage::KVTTileCrypt::LoadKey(key->data(), key->size());
  KVTSetTilesProvider(previous);

  std::vector<std::string> out(tiles.size());
  std::vector<bool> filled(tiles.size(), false);
  for (size_t i = 0; i < response->mapTileArray_Count(); ++i) {
    auto* entry = response->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileDataProto>(i);
    const auto* tile = entry->mapTile();
    size_t at = 0;
    while (at < tiles.size() &&
           (filled[at] || tiles[at].zoom != tile->zoomLevel() ||
            tiles[at].x != tile->tileIndexX() || tiles[at].y != tile->tileIndexY())) {
      ++at;
    }
    if (at == tiles.size()) return {};
    filled[at] = true;
    out[at] = KVTGenerateLegacyVectorData(*entry, response->header());
  }
  return out;
}

// Tiles (zoom, x, row) for x in [0, columns), indexed by x.
inline std::vector<std::string> ServedBaseRow(int32_t zoom, int32_t row, int32_t columns) {
  std::vector<TileIndex> tiles;
  for (int32_t x = 0; x < columns; ++x) tiles.push_back({zoom, x, row});
  return ServedBaseTiles(tiles);
}

}  // namespace kvt_vector_testdata
