/*
 * Checks the world and tile conversions against exact edge values, an outside projection program
 * and their own inverses. Tables of cases pin down the seam, the poles, NaN and zooms out of
 * range, and the round trips show how much precision survives. Tile coordinate arithmetic,
 * positions and camera zooms follow at the end. The cases share only an alias and a constant, so
 * each can run alone; one needs cs2cs installed.
 */
#include "maps/shared/vuvizar/core/camera_zoom.h"
#include "maps/shared/vuvizar/core/mercator.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/vuvizar/position.schema.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace vuvizar::mercator {
namespace {

using P = TVec2<int>;

// 2^29, the edge of the world. The implementation's own constant sits in an unnamed namespace and
// cannot be used here.
constexpr int kHalf = 536870912;

TEST_CASE("latitude and longitude to world coordinates") {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    LatLngDegrees in;
    bool normalize;
    P expected;
  };
  // Covers both sides of the seam with and without normalisation: 190 degrees unwrapped is 2^30 *
  // 190 / 360, or 566697074 after rounding. The last two rows expect saturation for a huge
  // longitude and 0 for NaN.
  const Case cases[] = {
      {{0, 0}, false, {0, 0}},
      {{0, 180}, false, {kHalf, 0}},
      {{0, 180}, true, {kHalf, 0}},
      {{0, 190}, true, FromLatLng({0, -170}, false)},
      {{0, 190}, false, {566697074, 0}},
      {{0, -540}, true, {-kHalf, 0}},
      {{90, 0}, false, {0, kHalf}},
      {{100, 0}, false, {0, kHalf}},
      {{-90, 0}, false, {0, -kHalf}},
      {{-100, 0}, false, {0, -kHalf}},
      {{0, 1e300}, false, {std::numeric_limits<int>::max(), 0}},
      {{nan, nan}, true, {0, 0}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.in.latitude);
    CAPTURE(c.in.longitude);
    const P p = FromLatLng(c.in, c.normalize);
    CHECK(p.x == c.expected.x);
    CHECK(p.y == c.expected.y);
  }
  CHECK(FromLatLngE7(0, 1800000000, false) == P{kHalf, 0});
  // One world unit is about 3.4e-7 degrees of longitude. The tolerance is relative, roughly 4e-6
  // degrees at this latitude, so rounding to whole units stays within it.
  const LatLngDegrees back = ToLatLong(FromLatLng({37.422, -122.084}, false));
  CHECK(back.latitude == doctest::Approx(37.422).epsilon(1e-7));
  CHECK(back.longitude == doctest::Approx(-122.084).epsilon(1e-7));
  // The north-east corner of the world. 180 degrees times 10^7 still fits in 32 bits, and the
  // latitude is the Mercator limit of 85.0511287 degrees, not 90.
  const auto e7 = ToLatLngE7({kHalf, kHalf});
  CHECK(e7.second == 1800000000);
  CHECK(e7.first == 850511287);
}

TEST_CASE("world y agrees with an outside Mercator projection") {
  REQUIRE_MESSAGE(kvt_testing::HaveProgram("cs2cs"), "cs2cs (proj-bin) is installed by setup");
  const std::vector<double> latitudes = {-85,       -60.5,  -33.8688, -1e-4, 0,    0.5,
                                         12.345678, 37.422, 51.5074,  64.1,  78.9, 84.9};
  std::ostringstream input;
  // EPSG:4326 puts latitude first, so each line is a latitude followed by longitude 10. The 17
  // digits carry the double over exactly.
  for (double lat : latitudes) input << std::setprecision(17) << lat << " 10\n";
  const kvt_testing::ChildResult run =
      kvt_testing::RunProgram({"cs2cs", "-f", "%.6f", "EPSG:4326", "EPSG:3857"}, {}, input.str());
  REQUIRE(run.exited);
  REQUIRE(run.exit_code == 0);
  std::istringstream lines(run.out);
  // Metres on the 6378137 m sphere to world units.
  const double scale = 1073741824.0 / (2 * 3.141592653589793 * 6378137.0);
  for (double lat : latitudes) {
    double x = 0, y = 0, z = 0;
    REQUIRE(static_cast<bool>(lines >> x >> y >> z));
    CAPTURE(lat);
    // One unit of slack covers the rounding of y to an integer and the six printed decimals.
    CHECK(std::abs(FromLatLng({lat, 10}, false).y - y * scale) <= 1.0);
  }
}

TEST_CASE("the tile that holds a point") {
  struct Case {
    int zoom;
    P point;
    TileCoord expected;
  };
  // In the third row x + 2^29 is -1, which shifts to column -1 and wraps to 1. The two rows at the
  // southern edge differ by one unit: the first is in the last row, (2^30 - 1) >> 28 = 3, the
  // second is already outside.
  const Case cases[] = {
      {0, {0, 0}, TileCoord(0, 0, 0)},
      {1, {kHalf, 1}, TileCoord(1, 0, 0)},  // column 2 wraps to 0
      {1, {-kHalf - 1, 1}, TileCoord(1, 1, 0)},
      {2, {-kHalf, kHalf}, TileCoord(2, 0, 0)},
      {2, {0, -kHalf + 1}, TileCoord(2, 2, 3)},
      {2, {0, -kHalf}, TileCoord(-1, 0, 0)},
      {31, {0, 0}, TileCoord(-1, 0, 0)},
      {-1, {0, 0}, TileCoord(-1, 0, 0)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.zoom);
    CAPTURE(c.point.x);
    CHECK(MakeTileCoordsContainingPoint(c.zoom, c.point) == c.expected);
  }
}

TEST_CASE("tile bounds, centres and the tiles over a rectangle") {
  const TileCoord tile(2, 1, 2);
  const Rectangle<P> bound = GetBound2D(tile);
  CHECK(bound.min() == P{-268435456, -268435456});
  CHECK(bound.max() == P{0, 0});
  CHECK(GetCenter2D(tile) == P{-134217728, -134217728});
  // Zoom 30 is the last with a width: 2^30 >> 30 is 1, and deeper tiles measure 0.
  CHECK(GetTileWorldWidth(TileCoord(30, 0, 0)) == 1);
  CHECK(GetTileWorldWidth(TileCoord(40, 0, 0)) == 0);
  const auto corners = GetBoundsLatLngDegrees(TileCoord(1, 1, 0));
  CHECK(corners.first.latitude == 0);
  CHECK(corners.first.longitude == 0);
  CHECK(corners.second.longitude == 180);

  // The tile's own bound must give back just that tile, though all four edges touch neighbours.
  CHECK(CoordsOverlappingRectangle2D(bound, 2) == std::vector<TileCoord>{tile});
  CHECK(CoordsOverlappingRectangle2D(bound, 0).empty());
  // One zoom deeper the same square splits into four, listed north to south within each column.
  CHECK(CoordsOverlappingRectangle2D(bound, 3) ==
        std::vector<TileCoord>{TileCoord(3, 2, 4), TileCoord(3, 2, 5), TileCoord(3, 3, 4),
                               TileCoord(3, 3, 5)});
  // Past the seam: column 4 of zoom 2 is not wrapped.
  CHECK(CoordsOverlappingRectangle2D(Rectangle<P>({kHalf - 10, 0}, {kHalf + 10, 0}), 2) ==
        std::vector<TileCoord>{TileCoord(2, 3, 2), TileCoord(2, 4, 2)});
  // The whole world at the deepest zoom is refused rather than allocated.
  CHECK(CoordsOverlappingRectangle2D(Rectangle<P>({-kHalf, -kHalf}, {kHalf, kHalf}), 30).empty());
}

TEST_CASE("tile-local coordinates round-trip in sixteenths of a pixel") {
  // Coordinates of opposite sign and with low bits set, so that a wrong rounding direction or a
  // flipped axis shows.
  const P world{123456789, -98765432};
  // At zoom 18 one world unit is one sixteenth of a pixel, so the list covers coarser, equal and
  // finer local units.
  for (const int zoom : {12, 17, 18, 20, 25}) {
    CAPTURE(zoom);
    const TileCoord tile = MakeTileCoordsContainingPoint(zoom, world);
    const P local = ConvertMercatorPixelToTileLocal(tile, world);
    const P back =
        ConvertTileLocalToMercatorPixel(tile, dive_raved_client::Resolution16ThPixel, local);
    if (zoom >= 18) {
      CHECK(back == world);
    } else {
      // Rounded down toward the tile's south-west corner to whole sixteenths.
      const int unit = 1 << (18 - zoom);
      // Offsets from the minimum corner are not negative inside the tile, so this integer division
      // rounds down just as the shift does. At zoom 12 the unit is 64.
      const P min = GetBound2D(tile).min();
      CHECK(back.x == min.x + (world.x - min.x) / unit * unit);
      CHECK(back.y == min.y + (world.y - min.y) / unit * unit);
    }
  }
  // Other resolutions scale the local unit: a quarter pixel is four sixteenths.
  const TileCoord tile(18, 0, 0);
  // This tile is 4096 units wide and touches the northern edge, so its southern edge is at 2^29 -
  // 4096.
  CHECK(ConvertTileLocalToMercatorPixel(tile, dive_raved_client::Resolution4ThPixel, {1, 1}) ==
        P{-kHalf + 4, kHalf - 4096 + 4});
  // Sixty-fourths shift the other way: 8 local units become 8 >> 2 = 2 world units.
  CHECK(ConvertTileLocalToMercatorPixel(tile, dive_raved_client::Resolution64ThPixel, {8, 8}) ==
        P{-kHalf + 2, kHalf - 4096 + 2});
}

TEST_CASE("tile coordinate arithmetic") {
  const TileCoord deep(3, 5, 6);
  // Two levels up, column 5 and row 6 are halved twice to 1 and 1; asking for a deeper zoom
  // returns the tile itself.
  CHECK(deep.CoordsForParentZoom(1) == TileCoord(1, 1, 1));
  CHECK(deep.CoordsForParentZoom(5) == deep);
  CHECK(deep.Overlaps(TileCoord(1, 1, 1)));
  CHECK(TileCoord(1, 1, 1).Overlaps(deep));
  CHECK_FALSE(deep.Overlaps(TileCoord(1, 0, 1)));
  CHECK(TileCoord(1, 1, 1).CornerCoordForDescendantZoom(3) == TileCoord(3, 4, 4));
  // Columns wrap modulo 4 at zoom 2: -1 becomes 3 and 9 becomes 1.
  CHECK(TileCoord(2, -1, 1).normalized() == TileCoord(2, 3, 1));
  CHECK(TileCoord(2, 9, 1).normalized() == TileCoord(2, 1, 1));
  CHECK(TileCoord(1, 2, 3).Hash() == ((1 * 31 + 2) * 31 + 3) * 31 * 31);
  // Going up 70 levels exceeds the width of the integers, yet must still round down: -7 ends at -1
  // and 7 at 0.
  CHECK(TileCoord(30, -7, 7).CoordsForParentZoom(-40) == TileCoord(-40, -1, 0));
}

TEST_CASE("positions in the Y-up world frame") {
  Position position;
  CHECK(PositionToWorld(position) == KVTx_lumen::math::TVec3<double>{0, 0, 0});
  position.mutable_mercator_pixel()->set_x(10);
  position.mutable_mercator_pixel()->set_y(-20);
  CHECK(PositionToWorld(position) == KVTx_lumen::math::TVec3<double>{10, 0, 20});
  // Setting another kind of point replaces the Mercator pixel from above. The latitude is left
  // unset and counts as 0, and the altitude must not reach the result.
  position.mutable_lat_long_alt()->set_longitude(190);
  position.mutable_lat_long_alt()->set_altitude(1000);
  const P expected = FromLatLng({0, -170}, false);
  const KVTx_lumen::math::TVec3<double> west{static_cast<double>(expected.x), 0, 0};
  CHECK(PositionToWorld(position) == west);
  position.mutable_ecef_point()->set_x(1);
  CHECK(PositionToWorld(position) == KVTx_lumen::math::TVec3<double>{0, 0, 0});
}

TEST_CASE("camera zoom conversions") {
  using namespace maps_shared_client_camera;
  CHECK(CameraZoomToS2TileZoom(10.5f) == 9.5f);
  CHECK(S2TileZoomToCameraZoom(9.5f) == 10.5f);
  CHECK(GetEquivalentEcefZoomFromMercator(10, 0) == 9);
  CHECK(GetEquivalentMercatorZoomFromEcef(9, 0) == 10);
  // At 60 degrees the Mercator scale is 2: one zoom level.
  CHECK(GetEquivalentEcefZoomFromMercator(10, 60) == doctest::Approx(10));
  // At 45 degrees the Mercator scale is the square root of 2, half a zoom level, so the round trip
  // has a fractional term to cancel.
  CHECK(GetEquivalentMercatorZoomFromEcef(GetEquivalentEcefZoomFromMercator(7.25f, 45), 45) ==
        doctest::Approx(7.25f));
}

}  // namespace
}  // namespace vuvizar::mercator
