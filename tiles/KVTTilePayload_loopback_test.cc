// The vector tile the local map-data service serves decodes with the kit's own key (the stored
// key of the build loaded at start-up, worked with the build's constant) and payload decoder.

#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/tile_coordinate.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/startup/KVTServices.h"
#include "testing/mapserver.h"
#include "testing/mapserver_dash.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTTilesProviderImpl.h"

#include <doctest/doctest.h>

namespace kvt_tile_payload_loopback_test {

constexpr int kMapTileRequestID = 108;

TEST_CASE("a served vector tile decodes with the kit's key into the tile message") {
  auto server = kvt_testing::MapServer::Start();
  REQUIRE(server);
  auto request = KVTx_RNVMapTileRequestProto::create();
  auto tile = KVTx_RNVMapTileProto::create();
  tile->setTileType(static_cast<RNVMapTileProto_TileTypeEnum>(KVTTileTypeBase()->mapTileType()));
  tile->setZoomLevel(3);
  tile->setTileIndexX(4);
  tile->setTileIndexY(3);
  request->mapTileArray()->addObject(tile);
  const auto reply = server->request(
      "POST", "/glm/mmap", {},
      kvt_testing::DashBody({{kMapTileRequestID, std::string(request->data()->view())}}));
  REQUIRE(reply.status == 200);
  const auto parts = kvt_testing::DashParts(reply.body, {kMapTileRequestID});
  std::optional<platform::foundation::Error> error;
  auto response = KVTx_RNVMapTileResponseProto::parseFromData(parts[0], &error);
  REQUIRE(response);
  REQUIRE(response->mapTileArray_Count() == 1);
  auto* entry = response->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileDataProto>(0);
  REQUIRE(entry->mapTile()->versionId()->hasVersionId());

  // Start-up's path: the stored key of the build through the installed tiles provider.
  const auto previous = KVTInstalledTilesProvider();
  KVTInstallTilesProvider();
  const auto key = KVTTileKeyFromHex(KVT_TILE_KEY);
  REQUIRE(key.has_value());
  kvtcore::cachestorage::KVTTileCrypt::LoadKey(key->data(), key->size());
  KVTSetTilesProvider(previous);

  const auto record = KVTCacheableTileProto(entry->tileData(), entry->mapTile(), *KVTTileTypeBase(),
                                            response->header(), {}, "", 1);
  const auto decoded = KVTInflateTile(*record, KVTTileDecodeOptionsForWireData());
  REQUIRE(decoded);
  REQUIRE(decoded->tileOneOfCase() == 2);
  const KVTx_LQVCClientVectorTile* paint = decoded->vectorTile()->paintTile();
  CHECK(paint->coords()->zoom() == 3);
  CHECK(paint->coords()->x() == 4);
  CHECK(paint->coords()->y() == 3);
  CHECK(paint->tileOptions()->vertexResolution() == 1);
  // Water, land and central Africa's lakes.
  CHECK(paint->areaGroup()->areaOpArray_Count() == 3);

  // Without the key the same bytes are no tile.
  kvtcore::cachestorage::KVTTileCryptImpl::ClearKey();
  CHECK_FALSE(KVTInflateTile(*record, KVTTileDecodeOptionsForWireData()));
  CHECK(server->stop());
}

}  // namespace kvt_tile_payload_loopback_test
