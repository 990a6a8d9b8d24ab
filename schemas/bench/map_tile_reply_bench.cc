// A map-tile reply of 16 tiles of 64 KB each, parsed with parseFromData, against copying the
// same tile bytes with memcpy, in the same run. Goal: at least half of memcpy's speed.

#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kTiles = 16;
constexpr size_t kTileBytes = 64 * 1024;

std::string MakeReply() {
  auto reply = KVTx_RNVMapTileResponseProto::create();
  reply->header()->setResponseCode(RNVMapTileResponseHeader_ResponseCode_TileOk);
  std::string tile(kTileBytes, '\0');
  for (int i = 0; i < kTiles; ++i) {
    auto data = KVTx_RNVMapTileDataProto::create();
    KVTx_RNVMapTileProto* mapTile = data->mapTile();
    mapTile->setTileType(RNVMapTileProto_TileTypeEnum_VectorAtlas);
    mapTile->setTileIndexX(1000 + i);
    mapTile->setTileIndexY(2000 + i);
    mapTile->setZoomLevel(14);
    for (size_t b = 0; b < tile.size(); ++b) tile[b] = static_cast<char>((b * 31 + i) & 0xFF);
    data->setTileData(tile);
    reply->mapTileArray()->addObject(std::move(data));
  }
  return std::string(reply->data()->view());
}

TEST_CASE("map-tile reply: parse against memcpy of its tile bytes") {
  const std::string bytes = MakeReply();
  auto parsed = KVTx_RNVMapTileResponseProto::parseFromData(bytes, nullptr);
  REQUIRE(parsed);
  REQUIRE(parsed->mapTileArray_Count() == kTiles);
  std::printf("reply of %zu bytes\n", bytes.size());

  // The tile bytes as they lie in the reply, and where the baseline copies them.
  std::vector<std::string_view> tiles;
  for (int i = 0; i < kTiles; ++i) {
    tiles.push_back(
        parsed->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileDataProto>(i)->tileData());
  }
  std::vector<std::vector<char>> copies(kTiles,
                                        std::vector<char>(kTileBytes + kvt::bench::kPageBytes));
  std::vector<char*> copy_to;
  for (int i = 0; i < kTiles; ++i) {
    copy_to.push_back(kvt::bench::AtSourcePageOffset(tiles[i].data(), copies[i].data()));
  }

  kvt::bench::Compare(
      "schemas: parse a map-tile reply of 16 x 64 KB tiles (parseFromData)",
      "memcpy of the 16 x 64 KB tile bytes", kvt::bench::Goal::Faster(0.5),
      [&] {
        kvt::bench::DoNotOptimize(KVTx_RNVMapTileResponseProto::parseFromData(bytes, nullptr));
      },
      [&] {
        for (int i = 0; i < kTiles; ++i) std::memcpy(copy_to[i], tiles[i].data(), kTileBytes);
        kvt::bench::DoNotOptimize(copies);
      });
}

}  // namespace
