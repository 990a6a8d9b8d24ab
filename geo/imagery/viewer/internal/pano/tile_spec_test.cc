#include "geo/imagery/viewer/internal/pano/tile_spec.h"

#include <doctest/doctest.h>

#include <array>

using geo_imagery_viewer::math::BBox;
using geo_imagery_viewer::pano::TileCoord;
using geo_imagery_viewer::pano::TileSpec;

TEST_CASE("the pyramid of a full-size panorama") {
  TileSpec pyramid({13312, 6656}, {512, 512});
  CHECK(pyramid.max_zoom() == 5);
  CHECK(pyramid.GetNumTilesAtZoom(5) == std::array<int, 2>{26, 13});
  CHECK(pyramid.GetNumTilesAtZoom(0) == std::array<int, 2>{1, 1});
  CHECK(pyramid.GetScaledImageSizePx(0) == std::array<double, 2>{416, 208});
  CHECK(pyramid.GetTileOriginNic({1, 1, 1}) == std::array<double, 2>{512.0 / 832, 512.0 / 416});
  CHECK(pyramid.GetTileSizeNic(5) == std::array<double, 2>{512.0 / 13312, 512.0 / 6656});
  CHECK(pyramid.GetCroppedTileSizeNic({25, 0, 5})[0] == doctest::Approx(512.0 / 13312));
  CHECK(pyramid.GetMinimumZoomLevelForPatchGeneration() == 2);
  TileSpec same = pyramid.CreateVirtualTilespecForPatchGeneration();
  CHECK(same.tile_size() == std::array<int, 2>{512, 512});
  CHECK(TileCoord::Root() == TileCoord{0, 0, 0});
}

TEST_CASE("sizes that do not fill the pyramid") {
  struct Case {
    std::array<int, 2> image, tile;
    int max_zoom;
    std::array<int, 2> tiles_at_max;
  };
  for (const Case& c :
       {Case{{1000, 500}, {0, 0}, 1, {2, 1}}, Case{{300, 200}, {512, 512}, 0, {1, 1}},
        Case{{0, 0}, {0, 0}, 0, {0, 0}}, Case{{-5, 7}, {512, 512}, 0, {-0, 1}}}) {
    CAPTURE(c.image[0]);
    TileSpec pyramid(c.image, c.tile);
    CHECK(pyramid.max_zoom() == c.max_zoom);
    CHECK(pyramid.GetNumTilesAtZoom(c.max_zoom) == c.tiles_at_max);
    CHECK(pyramid.GetMinimumZoomLevelForPatchGeneration() == -1);
  }
  // The last column of a 13000-pixel image is only partly on the image.
  TileSpec pyramid({13000, 6500}, {512, 512});
  CHECK(pyramid.GetCroppedTileSizeNic({25, 0, 5})[0] == doctest::Approx((13000 - 25 * 512) / 13000.0));
}

TEST_CASE("the virtual pyramid halves its tiles until the mesh has 4 x 2 patches") {
  struct Case {
    std::array<int, 2> image;
    int tile;
  };
  for (const Case& c : {Case{{1000, 500}, 256}, Case{{400, 300}, 128}}) {
    CAPTURE(c.image[0]);
    TileSpec v = TileSpec(c.image, {512, 512}).CreateVirtualTilespecForPatchGeneration();
    CHECK(v.tile_size() == std::array<int, 2>{c.tile, c.tile});
    CHECK(v.image_size() == c.image);
    CHECK(v.GetMinimumZoomLevelForPatchGeneration() > 1);
  }
  // A one-pixel image never gets there.
  TileSpec none = TileSpec({1, 1}, {512, 512}).CreateVirtualTilespecForPatchGeneration();
  CHECK(none.image_size() == std::array<int, 2>{0, 0});
}

TEST_CASE("the tile holding a box is the deepest one that holds all of it") {
  TileSpec pyramid({13312, 6656}, {512, 512});
  const double tile = 512.0 / 13312;
  BBox<double> inside{{0.1 * tile, 0.1}, {0.9 * tile, 0.11}};
  TileCoord t = pyramid.FindTileContainingBoxNic(inside, 5);
  CHECK(t.zoom == 5);
  CHECK(t.x == 0);
  BBox<double> straddling{{0.9 * tile, 0.1}, {1.1 * tile, 0.11}};
  TileCoord lower = pyramid.FindTileContainingBoxNic(straddling, 5);
  CHECK(lower.zoom == 4);
  CHECK(lower.x == 0);
  CHECK(pyramid.FindTileContainingBoxNic({{0.6, 0.6}, {0.9, 0.9}}, 0) == TileCoord{0, 0, 0});
}
