// Building the local map-data service's real base tiles on GL: every tile of zooms 3-8 that the
// demo's view (Lisbon, zoom 7, 512 x 512) shows or that is a parent of one, with the served
// style table, decoded once and built as the tile loader builds them (the render tile made from
// the decoded tile, then its groups built with the view's resources) against uploading the
// bytes the build writes with plain glBufferData, each buffer from bytes of its own. The build
// may cost at most 4 times the raw upload.

#include "Vector/buildings/building_test_util.h"
#include "Vector/render_tiles/KVTUWFRenderTileImpl.h"
#include "Vector/tiles/KVTVectorProviderImpl.h"
#include "Vector/tiles/KVTVectorTileImpl.h"
#include "Vector/tiles/testdata/served_tiles_test_util.h"
#include "model/style/KVTLazyMultiZoomStyleTable.h"
#include "model/style/KVTStyleTable.h"
#include "platform/gles/display.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/gl/bench/gl_upload_recorder.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "testing/bench_report.h"
#include "testing/mapserver.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace kvt_served_tiles_build_bench {

using kvt_vector_testdata::TileIndex;

// The demo's view: its centre, zoom and size in points of 256-point tiles.
constexpr double kLatitude = 38.7223;
constexpr double kLongitude = -9.1393;
constexpr int32_t kViewZoom = 7;
constexpr double kViewTiles = 512.0 / 256.0;

// The tiles of zoom `zoom` that meet the view's extent.
std::vector<TileIndex> TilesOfView(int32_t zoom) {
  const double n = std::ldexp(1.0, zoom);
  const double x = (kLongitude + 180.0) / 360.0 * n;
  const double phi = kLatitude * std::numbers::pi / 180.0;
  const double y = (1.0 - std::asinh(std::tan(phi)) / std::numbers::pi) / 2.0 * n;
  const double half = kViewTiles / 2.0 * std::ldexp(1.0, zoom - kViewZoom);
  std::vector<TileIndex> tiles;
  for (auto ty = static_cast<int32_t>(std::floor(y - half));
       ty <= static_cast<int32_t>(std::floor(y + half)); ++ty) {
    for (auto tx = static_cast<int32_t>(std::floor(x - half));
         tx <= static_cast<int32_t>(std::floor(x + half)); ++tx) {
      tiles.push_back({zoom, tx, ty});
    }
  }
  return tiles;
}

std::shared_ptr<KVTStyleTable> ServedStyleTable() {
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  if (server == nullptr) return nullptr;
  const auto reply = server->request("GET", "/styles/roadmap");
  if (reply.status != 200) return nullptr;
  std::optional<platform::foundation::Error> error;
  auto lazy = KVTLazyMultiZoomStyleTable::tableFromData(reply.body, 1, &error);
  if (lazy == nullptr) return nullptr;
  return KVTStyleTable::initWithLazyStyleTable(lazy, 8, nullptr, nullptr, nullptr, std::nullopt);
}

TEST_CASE("building the service's tiles of the demo's view and its parents on GL") {
  // As in the dense tile's benchmark: a warm heap for both sides, whatever freed what before.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  platform::gles::UseSoftwareRendererForTesting();
  const auto table = ServedStyleTable();
  REQUIRE(table != nullptr);
  std::vector<TileIndex> indices;
  for (int32_t zoom = 3; zoom <= 8; ++zoom) {
    for (const TileIndex& index : TilesOfView(zoom)) indices.push_back(index);
  }
  const std::vector<std::string> bytes = kvt_vector_testdata::ServedBaseTiles(indices);
  REQUIRE(bytes.size() == indices.size());
  std::vector<std::shared_ptr<KVTVectorTileImpl>> decoded;
  for (size_t i = 0; i < indices.size(); ++i) {
    auto tile = KVTVectorTileUnpacking::unpackedTileWithTileCoords(
        KVTTileCoords::initWithZoom(indices[i].zoom, indices[i].x, indices[i].y), nullptr, bytes[i],
        KVTTileDecodeOptionsForWireData(), 0, KVTTileTypeBase(), 1, std::nullopt, nullptr);
    REQUIRE(tile != nullptr);
    decoded.push_back(std::move(tile));
  }

  // The road mask that shapes strokes' edges, as the started kit finds it.
  kvtcore::renderer::testing::ScopedKitResourceDirectory images(
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle");
  kvtcore::renderer::GLTestContext context;
  const auto resources = kvt_building_testing::GLBuildingResources(context);
  auto kit = [&] {
    for (const auto& vectorTile : decoded) {
      KVTVectorRenderTileArgs args;
      args.vectorTile = vectorTile;
      args.styleTable = table;
      args.nextMultiZoom = vectorTile->coords()->zoom() + 1;
      auto tile = KVTUWFRenderTileImpl::initWithVectorTile(args);
      if (tile != nullptr) tile->buildEntitiesWithEntityResources(resources, nullptr);
    }
    kvtcore::renderer::gl::Api().Flush();
  };
  const kvt_gl_upload_bench::Uploads uploads = kvt_gl_upload_bench::RecordUploads(kit);
  const int64_t total = kvt_gl_upload_bench::TotalBytes(uploads);
  REQUIRE(total > 0);
  const kvt_gl_upload_bench::ByHandUploads by_hand(uploads);
  kit();
  by_hand();
  // The row names the work; what it came to goes to the log.
  std::printf("GL build of the served tiles: %zu tiles, %zu buffers, %lld KiB\n", decoded.size(),
              uploads.size(), static_cast<long long>(total / 1024));
  kvt::bench::Compare("GL build of the service's tiles of zooms 3-8 of the demo's view",
                      "glBufferData of the same bytes", kvt::bench::Goal::Within(4.0), kit,
                      by_hand);
}

}  // namespace kvt_served_tiles_build_bench
