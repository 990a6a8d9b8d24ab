// Tiles of the local map-data service unpack as the kit reads them from the network: legacy
// bytes behind the header, enciphered with the build's key and raw-deflated.

#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTLine.h"
#include "Vector/tiles/KVTVectorProviderImpl.h"
#include "Vector/tiles/KVTVectorTileImpl.h"
#include "Vector/tiles/testdata/legacy_tile_fixture.h"
#include "Vector/tiles/testdata/served_tiles_test_util.h"
#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/startup/KVTServices.h"
#include "testing/mapserver.h"
#include "testing/mapserver_dash.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTTilesProviderImpl.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kvt_vector_tile_loopback_test {

constexpr int32_t kZoom = 3;
constexpr int32_t kRow = 3;
constexpr int32_t kColumns = 8;

// The legacy bytes of tiles (kZoom, x, kRow) for x from 0 to kColumns - 1, as the service sent
// them, and loads the build's key the way start-up does.
std::vector<std::string> ServedRow() {
  auto row = kvt_vector_testdata::ServedBaseRow(kZoom, kRow, kColumns);
  REQUIRE(row.size() == static_cast<size_t>(kColumns));
  return row;
}

std::shared_ptr<KVTVectorTileImpl> Unpack(const std::string& bytes, int32_t x) {
  return KVTVectorTileUnpacking::unpackedTileWithTileCoords(
      KVTTileCoords::initWithZoom(kZoom, x, kRow), nullptr, bytes,
      KVTTileDecodeOptionsForWireData(), 0, KVTTileTypeBase(), 1, std::nullopt, nullptr);
}

TEST_CASE("a served tile unpacks to the water area, the land and lake areas, then the lines") {
  const auto row = ServedRow();
  const auto tile = Unpack(row[4], 4);
  REQUIRE(tile != nullptr);
  const auto& features = tile->features();
  REQUIRE(features.size() >= 3);
  // Water covers the tile in two triangles and is drawn first (z grade 0).
  const auto* water = dynamic_cast<const KVTArea*>(features[0].get());
  REQUIRE(water != nullptr);
  CHECK(water->renderOpInfo()->zGrade() == 0);
  CHECK(water->indexedTriangleList()->indices().size() == 6);
  // Then the land (z grade 1) and the lakes over it (z grade 2): central Africa's tile holds
  // Lakes Victoria, Tanganyika and Malawi.
  size_t i = 1;
  size_t land = 0;
  size_t lakes = 0;
  for (; i < features.size(); ++i) {
    const auto* area = dynamic_cast<const KVTArea*>(features[i].get());
    if (area == nullptr) break;
    const auto grade = area->renderOpInfo()->zGrade();
    CHECK((grade == 2 || (grade == 1 && lakes == 0)));
    CHECK_FALSE(area->indexedTriangleList()->indices().empty());
    CHECK(area->style()->styleID() != water->style()->styleID());
    ++(grade == 1 ? land : lakes);
  }
  CHECK(land >= 1);
  CHECK(lakes >= 1);
  size_t lines = 0;
  for (; i < features.size(); ++i) {
    const auto* line = dynamic_cast<const KVTLine*>(features[i].get());
    REQUIRE(line != nullptr);
    CHECK(line->type() == KVTFeatureTypeLine);
    CHECK_FALSE(line->lines().empty());
    ++lines;
  }
  CHECK(lines >= 1);
  CHECK(tile->dataVersion() != 0);
}

TEST_CASE("tiles unpack side by side and their factories run on another thread") {
  const auto row = ServedRow();
  // A labelled fixture tile, enciphered with the same key, joins each served one (served tiles
  // carry labels only where a country or place lies in them).
  const std::string labelled = kvt_vector_testdata::LegacyTileFixture(
      kvtcore::cachestorage::KVTTileCryptImpl::WorkingKeyByte(0), 1, 0xFFFFFFFF);
  std::vector<std::shared_ptr<KVTVectorTileImpl>> tiles(2 * kColumns);
  std::vector<std::thread> workers;
  for (int32_t x = 0; x < kColumns; ++x) {
    workers.emplace_back([&, x] {
      tiles[x] = Unpack(row[x], x);
      tiles[kColumns + x] = KVTVectorTileUnpacking::unpackedTileWithTileCoords(
          KVTTileCoords::initWithZoom(5, 10, 12), nullptr, labelled,
          KVTTileDecodeOptionsForWireData(), 0, KVTTileTypeBase(), 1, std::nullopt, nullptr);
    });
  }
  for (auto& worker : workers) worker.join();

  std::vector<KVTLabelCandidatesFactory> factories;
  for (const auto& tile : tiles) {
    REQUIRE(tile != nullptr);
    CHECK_FALSE(tile->features().empty());
    if (tile->labelCandidatesFactory()) factories.push_back(tile->labelCandidatesFactory());
  }
  CHECK(factories.size() >= static_cast<size_t>(kColumns));
  // The labeling thread calls the factories, twice each, while the tiles are released here.
  std::thread labeling([factories] {
    for (int round = 0; round < 2; ++round) {
      for (const auto& factory : factories) factory();
    }
  });
  tiles.clear();
  labeling.join();
}

}  // namespace kvt_vector_tile_loopback_test
