// A served city with one broken tile of its data, as a host's map view draws it: the service
// leaves that tile out and serves the rest of the city, so the view across the corner of the
// West Loop's tile (zoom 13, x 2101, y 3044, given a layer of two name fields) and its three
// neighbours shows the street map in three quarters and the country map in the broken one. Each
// back end's picture is compared with its golden image
// (data/golden/sdk/street_map_broken_tile_{gl,metal}.png, 256 x 256).

#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_golden_test_util.h"
#include "testing/fresh_process.h"
#include "testing/mapserver.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kvt_map_view_broken_city_tile_test {

namespace fs = std::filesystem;

constexpr char kBrokenTile[] = "13-2101-3044.mvt";
// The corner the broken tile shares with its neighbours to the east and south.
constexpr double kCornerLatitude = 41.869560826994544, kCornerLongitude = -87.626953125;

// The service's data folder as the build names it.
fs::path DataFolder() {
  const std::vector<std::string> args = kvt_testing::MapServer::BuildArguments();
  const auto found = std::find(args.begin(), args.end(), "--data-dir");
  REQUIRE(found != args.end());
  REQUIRE(std::next(found) != args.end());
  return *std::next(found);
}

// A copy of the data folder (its files linked, not copied) whose Chicago has one tile broken:
// the tile's own bytes and, after them, a layer with two name fields, which the format's reader
// refuses.
void MakeDataWithBrokenTile(const fs::path& from, const fs::path& to) {
  for (const auto& entry : fs::directory_iterator(from)) {
    if (entry.path().filename() != "city-tiles") {
      fs::create_directory_symlink(entry.path(), to / entry.path().filename());
    }
  }
  fs::create_directory(to / "city-tiles");
  for (const auto& city : fs::directory_iterator(from / "city-tiles")) {
    if (!city.is_directory()) {
      fs::create_symlink(city.path(), to / "city-tiles" / city.path().filename());
      continue;
    }
    const fs::path folder = to / "city-tiles" / city.path().filename();
    fs::create_directories(folder);
    for (const auto& tile : fs::directory_iterator(city.path())) {
      if (city.path().filename() != "chicago" || tile.path().filename() != kBrokenTile) {
        fs::create_symlink(tile.path(), folder / tile.path().filename());
        continue;
      }
      std::ifstream in(tile.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Field 3 (a layer) of 13 bytes: version 2, then the names "poi" and "poi2".
      bytes += std::string("\x1a\x0d\x78\x02\x0a\x03poi\x0a\x04poi2", 15);
      std::ofstream(folder / tile.path().filename(), std::ios::binary) << bytes;
    }
  }
}

void DrawAcrossTheBrokenTile(bool metal) {
  kvt_kit_testing::MatchMapViewGolden(
      "street_map_broken_tile",
      KVTCameraPosition::cameraWithLatitude(kCornerLatitude, kCornerLongitude, 14, 0, 0), 256, 256,
      metal);
}

constexpr char kBrokenCityTileTest[] =
    "a city with one broken tile of data draws the rest of its street map on each back end";
TEST_CASE(kBrokenCityTileTest) {
  // The service is started by this process, before the fresh runs that draw.
  kvt_testing::TempDirectory data;
  if (!kvt_testing::KVTInFreshProcess()) {
    REQUIRE(!data.path().empty());
    MakeDataWithBrokenTile(DataFolder(), data.path());
  }
  kvt_kit_testing::RunOnEachBackEnd(kBrokenCityTileTest, DrawAcrossTheBrokenTile,
                                    {"--data-dir", data.path().native()},
                                    kvt_kit_testing::Rasteriser::kFull);
}

}  // namespace kvt_map_view_broken_city_tile_test
