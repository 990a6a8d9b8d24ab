// Vector tiles of the local map-data service, decoded as the kit decodes server tiles and
// triangulated as the kit triangulates their polygons: the country map's land, which the kit
// tessellates, covers a point known to be on land; and the street map's polygons with holes,
// which come with their fills made, leave their holes unfilled: Sherman Park's island in
// Chicago is the park's lawn, not water, and a San Francisco school's roof leaves its
// courtyards open and stands walls round them.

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

// The base map's vector tile (z, x, y) as the service sends it, decoded as the kit decodes it.
struct ServedTile {
  ZRCRef<KVTCVectorTile> vector;
  KVTx_LQVCClientVectorTile* paint = nullptr;
  std::shared_ptr<const KVTTileCoords> coords;
  KVTWireContextPtr context;
};

ServedTile ServeTile(kvt_testing::MapServer& server, int z, int x, int y) {
  auto request = KVTx_RNVMapTileRequestProto::create();
  auto tile = KVTx_RNVMapTileProto::create();
  tile->setTileType(static_cast<RNVMapTileProto_TileTypeEnum>(10));
  tile->setZoomLevel(z);
  tile->setTileIndexX(x);
  tile->setTileIndexY(y);
  request->mapTileArray()->addObject(tile);
  const auto reply =
      server.request("POST", "/glm/mmap", {}, DashTileBody(std::string(request->data()->view())));
  REQUIRE(reply.status == 200);
  std::optional<platform::foundation::Error> error;
  auto tiles = KVTx_RNVMapTileResponseProto::parseFromData(DashTilePart(reply.body), &error);
  REQUIRE(tiles);
  REQUIRE(tiles->mapTileArray_Count() == 1);

  LoadBuildTileKey();
  auto record = KVTCCachedTile::create();
  record->setWireTile(
      tiles->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileDataProto>(0)->tileData());
  ServedTile served;
  served.vector = KVTInflateVectorTile(*record, kKVTTileDecodeOptionDeobfuscate |
                                                    kKVTTileDecodeOptionRawInflate);
  REQUIRE(served.vector);
  served.paint = served.vector->paintTile();
  served.coords = KVTTileCoords::initWithZoom(
      served.paint->coords()->zoom(), served.paint->coords()->x(), served.paint->coords()->y());
  served.context = KVTWireContext::initWithTileCoords(
      served.coords, ZRCRef<KVTx_LQVCTileOptions>::retain(served.paint->tileOptions()), nullptr);
  return served;
}

bool Covers(const IndexedTriangleList2D& list, const Point2D& point) {
  const auto& v = list.vertices();
  const auto& idx = list.indices();
  for (size_t t = 0; t + 2 < idx.size(); t += 3) {
    if (kvtcore::model::Triangle2D(v[idx[t]], v[idx[t + 1]], v[idx[t + 2]]).ContainsPoint(point)) {
      return true;
    }
  }
  return false;
}

TEST_CASE("tile (3, 4, 3) of the local service triangulates; a land triangle covers 5N 20E") {
  auto server = kvt_testing::MapServer::Start();
  REQUIRE(server);
  const ServedTile served = ServeTile(*server, 3, 4, 3);
  KVTx_LQVCClientVectorTile* paint = served.paint;

  const Point2D land_point(KVTPoint2DMakeWithLatLong(5.0, 20.0));
  REQUIRE(served.coords->bound2D().ContainsPoint(land_point));
  bool covered = false;
  size_t triangles = 0;
  for (uint64_t i = 0; i < paint->areaGroup()->areaOpArray_Count(); ++i) {
    auto* op = paint->areaGroup()->areaOpArray()->objectAtIndexAs<KVTx_LQVCAreaRenderOp>(i);
    const IndexedTriangleList2D list =
        kvtcore::model::MakeIndexedTriangleList2DFromPolyPolygon(*op->polygon(), *served.context);
    triangles += list.indices().size() / 3;
    // The land is the area the client tessellates; the water is one full-coverage square.
    if (!op->polygon()->hasClientSideTessellateStartIndex()) continue;
    CHECK(list.indices().size() >= 3);
    covered = covered || Covers(list, land_point);
  }
  CHECK(triangles > 2);
  CHECK(covered);
  CHECK(server->stop());
}

// Style ids of data/mapserver/style.json.
constexpr int64_t kParkStyle = 128;
constexpr int64_t kCityWaterStyle = 140;

TEST_CASE("the street map's polygons with holes fill round their holes, as the kit fills them") {
  auto server = kvt_testing::MapServer::Start();
  REQUIRE(server);
  SUBCASE("Sherman Park's island is the park's lawn, the lagoon round it water") {
    const ServedTile served = ServeTile(*server, 16, 16810, 24377);
    const Point2D island(KVTPoint2DMakeWithLatLong(41.79621, -87.65729));
    const Point2D lagoon(KVTPoint2DMakeWithLatLong(41.79729, -87.65885));
    bool island_water = false, island_park = false, lagoon_water = false;
    for (uint64_t i = 0; i < served.paint->areaGroup()->areaOpArray_Count(); ++i) {
      auto* op =
          served.paint->areaGroup()->areaOpArray()->objectAtIndexAs<KVTx_LQVCAreaRenderOp>(i);
      const IndexedTriangleList2D list =
          kvtcore::model::MakeIndexedTriangleList2DFromPolyPolygon(*op->polygon(), *served.context);
      if (op->multiZoomStyleId() == kCityWaterStyle) {
        island_water = island_water || Covers(list, island);
        lagoon_water = lagoon_water || Covers(list, lagoon);
      } else if (op->multiZoomStyleId() == kParkStyle) {
        island_park = island_park || Covers(list, island);
      }
    }
    CHECK_FALSE(island_water);
    CHECK(island_park);
    CHECK(lagoon_water);
  }
  SUBCASE("a school's roof leaves its three courtyards open and walls them") {
    const ServedTile served = ServeTile(*server, 17, 20954, 50660);
    const Point2D courtyard(KVTPoint2DMakeWithLatLong(37.77796, -122.44665));
    REQUIRE(served.paint->volumeGroup()->volumeOpArray_Count() == 1);
    auto* volume =
        served.paint->volumeGroup()->volumeOpArray()->objectAtIndexAs<KVTx_LQVCVolumeRenderOp>(0);
    int schools = 0;
    for (uint64_t i = 0; i < volume->extrudedAreaArray_Count(); ++i) {
      const KVTx_LQVCPolyPolygon& polygon =
          *volume->extrudedAreaArray()->objectAtIndexAs<KVTx_LQVCExtrudedArea>(i)->component();
      // The school: an exterior ring of 30 points and three courtyards, 44 points in all
      // before its fill's.
      if (polygon.loopBreakArray_Count() < 3 || polygon.loopBreakArray()->valueAtIndex(0) != 30) {
        continue;
      }
      ++schools;
      const IndexedTriangleList2D roof =
          kvtcore::model::MakeIndexedTriangleList2DFromPolyPolygon(polygon, *served.context);
      CHECK_FALSE(Covers(roof, courtyard));
      const std::vector<uint16_t> walls =
          kvtcore::model::MakeIndexedTriangleList2DEdgeIndicesFromPolyPolygon(roof, polygon);
      REQUIRE(polygon.loopBreakArray_Count() == 4);
      const auto fill_start = static_cast<uint16_t>(polygon.loopBreakArray()->valueAtIndex(3));
      CHECK(fill_start == 44);
      // A wall on each edge of the four rings, none from the fill's points.
      CHECK(walls.size() == 2 * size_t{fill_start});
      for (uint16_t end : walls) CHECK(end < fill_start);
    }
    CHECK(schools == 1);
  }
  CHECK(server->stop());
}

}  // namespace kvt_triangulation_loopback_test
