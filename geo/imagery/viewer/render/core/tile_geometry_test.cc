// Tile selection against a pinhole model of the view: every tile that a pixel of the screen
// sees is selected, whatever the heading, pitch and field of view, poles and corners included.

#include "geo/imagery/viewer/internal/model/camera.h"
#include "geo/imagery/viewer/internal/pano/metadata.h"
#include "geo/imagery/viewer/render/core/photo_cache.h"
#include "geo/imagery/viewer/render/core/tile_geometry.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

namespace geo_imagery_viewer::tile_selection {
namespace {

constexpr double kDeg = std::numbers::pi / 180;
// Wider than tall, as the demo's view; small enough to walk every pixel of every camera.
constexpr int kScreenWidth = 160;
constexpr int kScreenHeight = 100;
// 8192 x 4096 in 128-pixel tiles: zooms 0 to 6, zoom z a 2^z x 2^(z-1) grid.
constexpr int kImageWidth = 8192;
constexpr int kImageHeight = 4096;
constexpr int kTile = 128;

// A level photo facing north.
api::Photo LevelPhoto() {
  api::Photo photo;
  photo.mutable_id()->set_id("sphere");
  photo.mutable_location()->set_latitude(37);
  photo.mutable_location()->set_longitude(-122);
  photo.mutable_location()->set_altitude(10);
  photo.mutable_original_size()->set_width(kImageWidth);
  photo.mutable_original_size()->set_height(kImageHeight);
  photo.mutable_tile_size()->set_width(kTile);
  photo.mutable_tile_size()->set_height(kTile);
  return photo;
}

maps_shared::geom::Camera ViewCamera(double heading, double pitch, double fovy) {
  maps_shared::geom::Camera camera;
  *camera.mutable_location() = LevelPhoto().location();
  camera.mutable_rotation()->set_heading(heading);
  camera.mutable_rotation()->set_tilt(90 + pitch);
  camera.mutable_screen_size()->set_width(kScreenWidth);
  camera.mutable_screen_size()->set_height(kScreenHeight);
  camera.set_field_of_view_y(fovy);
  return camera;
}

// A pinhole camera turned to `heading` and pitched up by `pitch`: its forward, right and up
// axes in east, north and up, and the tangents of its half fields of view.
struct Pinhole {
  Pinhole(double heading, double pitch, double fovy) {
    const double h = heading * kDeg;
    const double p = pitch * kDeg;
    forward = {std::sin(h) * std::cos(p), std::cos(h) * std::cos(p), std::sin(p)};
    right = {std::cos(h), -std::sin(h), 0};
    up = {-std::sin(h) * std::sin(p), -std::cos(h) * std::sin(p), std::cos(p)};
    half_y = std::tan(fovy / 2 * kDeg);
    half_x = half_y * kScreenWidth / kScreenHeight;
  }

  // The column and row, on an image cut into `columns` x `rows` tiles, that the ray through the
  // centre of pixel (px, py) meets: its compass bearing and its angle from the zenith on the
  // equirectangular image.
  std::pair<int, int> TileAt(int px, int py, int columns, int rows) const {
    const double x = (2 * (px + 0.5) / kScreenWidth - 1) * half_x;
    const double y = (1 - 2 * (py + 0.5) / kScreenHeight) * half_y;
    std::array<double, 3> d;
    for (int k = 0; k < 3; ++k) d[k] = forward[k] + x * right[k] + y * up[k];
    const double norm = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double nic_x = std::atan2(d[0], d[1]) / (2 * std::numbers::pi) + 0.5;
    const double nic_y = std::acos(d[2] / norm) / std::numbers::pi;
    return {std::clamp(static_cast<int>(std::floor(nic_x * columns)), 0, columns - 1),
            std::clamp(static_cast<int>(std::floor(nic_y * rows)), 0, rows - 1)};
  }

  std::array<double, 3> forward, right, up;
  double half_x, half_y;
};

TEST_CASE("the view selects every tile a pixel of the screen sees") {
  const pano::Metadata metadata(LevelPhoto());
  int cameras = 0;
  int finest = 0;
  // Fields of view that take zoom 6, 4 and 2 on this screen.
  for (const double fovy : {8.0, 30.0, 90.0}) {
    for (double pitch = -80; pitch <= 80; pitch += 10) {
      for (double heading = 0; heading < 360; heading += 15) {
        const std::vector<pano::TileCoord> selected =
            core::SelectTiles(metadata, model::Camera(ViewCamera(heading, pitch, fovy)), false,
                              core::kDefaultMaxTileBytes);
        REQUIRE(selected.size() > 1u);
        REQUIRE(selected.front() == pano::TileCoord::Root());
        const int zoom = selected[1].zoom;
        finest = std::max(finest, zoom);
        const std::array<int, 2> grid = metadata.tile_spec.GetNumTilesAtZoom(zoom);
        std::vector<bool> chosen(static_cast<size_t>(grid[0] * grid[1]), false);
        bool one_zoom = true;
        for (size_t k = 1; k < selected.size(); ++k) {
          one_zoom &= selected[k].zoom == zoom;
          chosen[static_cast<size_t>(selected[k].y * grid[0] + selected[k].x)] = true;
        }
        REQUIRE(one_zoom);
        const Pinhole view(heading, pitch, fovy);
        std::set<std::pair<int, int>> missed;
        for (int py = 0; py < kScreenHeight; ++py) {
          for (int px = 0; px < kScreenWidth; ++px) {
            const auto [x, y] = view.TileAt(px, py, grid[0], grid[1]);
            if (!chosen[static_cast<size_t>(y * grid[0] + x)]) missed.insert({x, y});
          }
        }
        CAPTURE(fovy);
        CAPTURE(pitch);
        CAPTURE(heading);
        CHECK(missed.empty());
        ++cameras;
      }
    }
  }
  CHECK(cameras == 3 * 17 * 24);
  CHECK(finest == 6);
}

}  // namespace
}  // namespace geo_imagery_viewer::tile_selection
