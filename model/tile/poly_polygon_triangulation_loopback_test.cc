// A vector tile of the local map-data service, decoded as the kit decodes server tiles, has its
// land triangulated on the client: the land triangles cover a point known to be on land.

#include "model/geometry/kvt_point2d.h"
#include "model/geometry/triangle2d.h"
#include "model/tile/poly_polygon_triangulation.h"
#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "testing/mapserver.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTWireContext.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvt_triangulation_loopback_test {

using kvtcore::model::IndexedTriangleList2D;
using kvtcore::model::Point2D;

void PutBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A DASH body of one map-tile request, and the payload of its answer (uncompressed: the body
// asks for no compression).
std::string DashTileBody(const std::string& request) {
  std::string body;
  PutBigEndian(body, 24, 2);
  PutBigEndian(body, 0, 8);
  for (std::string_view text : {"en", "ios:test", "1.0", "iOS-AppStore"}) {
    PutBigEndian(body, text.size(), 2);
    body += text;
  }
  PutBigEndian(body, 108, 2);
  PutBigEndian(body, request.size(), 4);
  return body + request;
}

std::string DashTilePart(const std::string& reply) {
  REQUIRE(reply.size() >= 8);
  auto get = [&](size_t pos, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(reply[pos + i]);
    return v;
  };
  CHECK(get(0, 2) == 24);
  CHECK(get(2, 2) == 108);
  const uint64_t length = get(4, 4);
  REQUIRE(8 + length == reply.size());
  return reply.substr(8);
}

// The build's stored tile key, as start-up loads it.
void LoadBuildTileKey() {
  const std::vector<std::string> arguments = kvt_testing::MapServer::BuildArguments();
  std::string hex;
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--tile-key") hex = arguments[i + 1];
  }
  REQUIRE(hex.size() == 32);
  uint8_t key[16];
  for (size_t i = 0; i < 16; ++i) {
    key[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  kvtcore::cachestorage::KVTTileCryptImpl::LoadKey(key, sizeof key);
}

TEST_CASE("tile (3, 4, 3) of the local service triangulates; a land triangle covers 5N 20E") {
  auto server = kvt_testing::MapServer::Start();
  REQUIRE(server);
  auto request = KVTx_RNVMapTileRequestProto::create();
  auto tile = KVTx_RNVMapTileProto::create();
  tile->setTileType(static_cast<RNVMapTileProto_TileTypeEnum>(10));
  tile->setZoomLevel(3);
  tile->setTileIndexX(4);
  tile->setTileIndexY(3);
  request->mapTileArray()->addObject(tile);
  const auto reply =
      server->request("POST", "/glm/mmap", {}, DashTileBody(std::string(request->data()->view())));
  REQUIRE(reply.status == 200);
  std::optional<platform::foundation::Error> error;
  auto tiles = KVTx_RNVMapTileResponseProto::parseFromData(DashTilePart(reply.body), &error);
  REQUIRE(tiles);
  REQUIRE(tiles->mapTileArray_Count() == 1);

  LoadBuildTileKey();
  auto record = KVTCCachedTile::create();
  record->setWireTile(
      tiles->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileDataProto>(0)->tileData());
  auto vector = KVTInflateVectorTile(*record, kKVTTileDecodeOptionDeobfuscate |
                                                  kKVTTileDecodeOptionRawInflate);
  REQUIRE(vector);
  KVTx_LQVCClientVectorTile* paint = vector->paintTile();
  const auto coords = KVTTileCoords::initWithZoom(paint->coords()->zoom(), paint->coords()->x(),
                                                  paint->coords()->y());
  const KVTWireContextPtr context = KVTWireContext::initWithTileCoords(
      coords, ZRCRef<KVTx_LQVCTileOptions>::retain(paint->tileOptions()), nullptr);

  const Point2D land_point(KVTPoint2DMakeWithLatLong(5.0, 20.0));
  REQUIRE(coords->bound2D().ContainsPoint(land_point));
  bool covered = false;
  size_t triangles = 0;
  for (uint64_t i = 0; i < paint->areaGroup()->areaOpArray_Count(); ++i) {
    auto* op = paint->areaGroup()->areaOpArray()->objectAtIndexAs<KVTx_LQVCAreaRenderOp>(i);
    const IndexedTriangleList2D list =
        kvtcore::model::MakeIndexedTriangleList2DFromPolyPolygon(*op->polygon(), *context);
    triangles += list.indices().size() / 3;
    // The land is the area the client tessellates; the water is one full-coverage square.
    if (!op->polygon()->hasClientSideTessellateStartIndex()) continue;
    CHECK(list.indices().size() >= 3);
    const auto& v = list.vertices();
    const auto& idx = list.indices();
    for (size_t t = 0; t + 2 < idx.size() && !covered; t += 3) {
      covered = kvtcore::model::Triangle2D(v[idx[t]], v[idx[t + 1]], v[idx[t + 2]])
                    .ContainsPoint(land_point);
    }
  }
  CHECK(triangles > 2);
  CHECK(covered);
  CHECK(server->stop());
}

}  // namespace kvt_triangulation_loopback_test
