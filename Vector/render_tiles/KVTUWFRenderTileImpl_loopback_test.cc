// The local map-data service's base tiles become render tiles: unpacked as the kit reads them
// from the network, filtered and built into groups on the recording Metal device.

#include "Vector/areas/area_group.h"
#include "Vector/buildings/building_test_util.h"
#include "Vector/lines/stroke_layer_group.h"
#include "Vector/render_tiles/KVTUWFRenderTileImpl.h"
#include "Vector/tiles/KVTVectorProviderImpl.h"
#include "Vector/tiles/KVTVectorTileImpl.h"
#include "Vector/tiles/testdata/served_tiles_test_util.h"
#include "model/style/KVTStyleTable.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace kvt_uwf_render_tile_loopback_test {

TEST_CASE("the service's base tiles build into water and land bins and one stroke group") {
  auto resources =
      kvt_building_testing::MetalBuildingResources(platform::metal::SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  const auto row = kvt_vector_testdata::ServedBaseRow(3, 3, 8);
  REQUIRE(row.size() == 8);
  for (int32_t x = 0; x < 8; ++x) {
    CAPTURE(x);
    auto vectorTile = KVTVectorTileUnpacking::unpackedTileWithTileCoords(
        KVTTileCoords::initWithZoom(3, x, 3), nullptr, row[static_cast<size_t>(x)],
        KVTTileDecodeOptionsForWireData(), 0, KVTTileTypeBase(), 1, std::nullopt, nullptr);
    REQUIRE(vectorTile != nullptr);
    KVTVectorRenderTileArgs args;
    args.vectorTile = vectorTile;
    args.styleTable = KVTStyleTable::initEmpty();
    args.nextMultiZoom = 4;
    auto tile = KVTUWFRenderTileImpl::initWithVectorTile(args);
    REQUIRE(tile != nullptr);
    CHECK_FALSE(tile->isEmpty());
    tile->buildEntitiesWithEntityResources(resources, nullptr);
    const auto& groups = tile->layeredGroups();
    REQUIRE_FALSE(groups.empty());
    // Water (grade 0), land (grade 1) when the tile has land and lakes (grade 2) when it has
    // them, as central Africa's (x 4) has; the lines' group last.
    CHECK(dynamic_cast<kvtcore::vector::AreaGroup*>(groups.front().get()) != nullptr);
    CHECK(dynamic_cast<kvtcore::vector::StrokeLayerGroup*>(groups.back().get()) != nullptr);
    if (x == 4) CHECK(groups.size() == 4);
  }
}

}  // namespace kvt_uwf_render_tile_loopback_test
