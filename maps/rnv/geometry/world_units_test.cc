// World-unit conversions: the fixed edge values, and bit-for-bit agreement with an oracle
// written in Python (testdata/make_world_unit_cases.py) on a random sample.

#include "maps/rnv/geometry/world_units.h"

#include <doctest/doctest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace wu = maps_rnv_geometry;

// Half the width of the world in world units, 2^29: +kHalf is the east or north edge, -kHalf the
// west or south edge.
constexpr int32_t kHalf = 1 << 29;

TEST_CASE("edge values of the world-unit conversions") {
  CHECK(wu::LatFromWorldUnitY(0) == 0.0);
  CHECK(wu::LatFromWorldUnitY(kHalf) == 85.0511287798066);
  // The last digits differ from the north edge because the exponential and arctangent round
  // separately for y and -y. The comparisons are exact, so the two constants must not be merged
  // into one.
  CHECK(wu::LatFromWorldUnitY(-kHalf) == -85.05112877980659);
  // 8505112.87798066 is truncated, not rounded.
  CHECK(wu::LatE5FromWorldUnitY(kHalf) == 8505112);
  // Truncation goes toward zero on this side too; a floor would give -8505113.
  CHECK(wu::LatE5FromWorldUnitY(-kHalf) == -8505112);
  // Both ends of the longitude range stay as they are.
  CHECK(wu::LngFromWorldUnitX(kHalf) == 180.0);
  CHECK(wu::LngFromWorldUnitX(-kHalf) == -180.0);
  // One unit past the east edge is over 180, loses 360 and lands one unit east of the west edge.
  CHECK(wu::LngFromWorldUnitX(kHalf + 1) == wu::LngFromWorldUnitX(1 - kHalf));
  // The widest x wraps twice.
  CHECK(wu::LngE7FromWorldUnitX(INT32_MAX) == wu::LngE7FromWorldUnitX((1 << 30) - 1));
  CHECK(wu::WorldUnitsPerMeterAtLat(0) == 26.823269606248914);
  CHECK(wu::WorldUnitsPerMeterAtLatLng({0, 123}) == 26.823269606248914);
  // The midpoint -1.5 is truncated toward zero; the sum wraps instead of overflowing.
  CHECK(wu::WorldUnitsPerMeterAtYs(-3, 0) == wu::WorldUnitsPerMeterAtY(-1));
  // INT32_MAX + 1 wraps to INT32_MIN, and half of that is -2^30.
  CHECK(wu::WorldUnitsPerMeterAtYs(INT32_MAX, 1) == wu::WorldUnitsPerMeterAtY(INT32_MIN / 2));
}

TEST_CASE("latitudes and longitudes become world points, the poles clamped") {
  struct Case {
    double lat, lng;
    int32_t x, y;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {90, 0, 0, INT32_MAX},
      {-90, 0, 0, INT32_MIN},
      {85.0511287798066, 180, kHalf, kHalf},
      {-85.05112877980659, -180, -kHalf, -kHalf},
  };
  for (const Case& c : cases) {
    CAPTURE(c.lat);
    CAPTURE(c.lng);
    const auto p = wu::WorldUnitPointFromLatLng(c.lat, c.lng);
    // At 90 degrees the tangent is huge but finite, and y comes out near 6.4e9, so the clamp to
    // the int32 range is what yields INT32_MAX. Without it, rounding would keep the low 32 bits,
    // an unrelated number.
    CHECK(p.x == c.x);
    CHECK(p.y == c.y);
    CHECK(wu::WorldUnitPointFromLatLng(wu::LatLng{c.lat, c.lng}) == p);
  }
  CHECK(wu::WorldUnitDblPointFromLatLng(-90, 0).second == -2147483648.0);
  CHECK(wu::WorldUnitPointFromLatLngE5(wu::LatLngE5{8505112, 18000000}) ==
        wu::WorldUnitPointFromLatLngE5(8505112, 18000000));
  CHECK(wu::WorldUnitPointFromLatLngE7(wu::LatLngE7{0, -1800000000}).x == -kHalf);
}

TEST_CASE("tiles and zoom ratios") {
  // At zoom 0 the whole world is tile (0, 0); at zoom 30 a tile is one unit, rows from the north.
  for (const auto& p : {wu::WorldPoint{-kHalf, kHalf}, wu::WorldPoint{kHalf - 1, 1 - kHalf},
                        wu::WorldPoint{0, 0}}) {
    // The points stop at kHalf - 1 in x and 1 - kHalf in y because the east and south edges are
    // exclusive: x = kHalf gives 2^30 >> 30 = 1, the next column.
    CHECK(wu::TileCoordsFromWorldUnits(p, 0) == std::pair<int32_t, int32_t>{0, 0});
  }
  CHECK(wu::TileCoordsFromWorldUnits({5, 7}, 30) ==
        std::pair<int32_t, int32_t>{5 + kHalf, kHalf - 7});
  // The origin is the corner shared by the four tiles of zoom 1 and counts as part of the
  // south-eastern one: 2^29 >> 29 is 1 on both axes.
  CHECK(wu::TileCoordsFromWorldUnits({0, 0}, 1) == std::pair<int32_t, int32_t>{1, 1});
  CHECK(wu::RealTileCoordsFromWorldUnits({0, 0}, 1) == std::pair<double, double>{1.0, 1.0});
  // Outside the world: unclamped, and wrapping rather than overflowing.
  CHECK(wu::TileCoordsFromWorldUnits({INT32_MAX, INT32_MIN}, 30).first == INT32_MIN + kHalf - 1);
  // Negating INT32_MIN in 32 bits gives INT32_MIN again, so the row is -2^31 + 2^29 and not a
  // large positive number.
  CHECK(wu::RealTileCoordsFromWorldUnits({0, INT32_MIN}, 30).second == -2147483648.0 + kHalf);

  struct Case {
    double ratio, zoom;
  };
  const Case zooms[] = {{1073741824, 0}, {0.5, 30}, {0, 30}, {1, 30}, {2, 29}};
  for (const Case& c : zooms) {
    CAPTURE(c.ratio);
    CHECK(wu::ZoomLevelFromWorldUnitsPerTileRatio(c.ratio) == c.zoom);
  }
  CHECK(std::isnan(wu::ZoomLevelFromWorldUnitsPerTileRatio(-1)));
  CHECK(std::isnan(wu::ZoomLevelFromWorldUnitsPerTileRatio(NAN)));
  // This direction is not the plain inverse of the table above: zooms below 0 count as 0, and
  // zooms above 30 still give a ratio of 1.
  const Case ratios[] = {{1073741824, -3}, {1073741824, 0}, {1, 31}, {1, 30}, {2, 29}};
  for (const Case& c : ratios) {
    CAPTURE(c.zoom);
    CHECK(wu::WorldUnitsPerTileRatioFromZoomLevel(c.zoom) == c.ratio);
  }
  // A NaN fails both range comparisons and so reaches `exp2`, which passes it on.
  CHECK(std::isnan(wu::WorldUnitsPerTileRatioFromZoomLevel(NAN)));
}

TEST_CASE("arguments outside the domains give some value, not undefined behaviour") {
  // Run under the undefined-behaviour sanitizer these would report a bad conversion or shift.
  (void)wu::WorldUnitPointFromLatLng(NAN, 1e300);
  (void)wu::WorldUnitPointFromLatLng(120, -1e20);
  (void)wu::TileCoordsFromWorldUnits({1, 2}, -5);
  (void)wu::TileCoordsFromWorldUnits({1, 2}, INT32_MIN);
  (void)wu::RealTileCoordsFromWorldUnits({1, 2}, 31);
  // The remainder of infinity is NaN, which ends both wrapping loops at once. Subtracting 360 from
  // infinity would never bring it into range.
  CHECK(std::isnan(wu::LngFromWorldUnitX(INFINITY)));
  const double far = wu::LngFromWorldUnitX(1e300);
  CHECK(far >= -180.0);
  CHECK(far <= 180.0);
}

// Unlike `std::stoi`, `strtod` does not throw: text that is not a number gives 0. It also reads
// "nan" and "inf".
double Double(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// Equal to the bit, so that -0.0 and 0.0 differ and NaNs compare.
void CheckBits(double got, const std::string& want) {
  CHECK(std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(Double(want)));
}

TEST_CASE("conversions agree to the bit with the Python oracle") {
  std::ifstream in(KVT_WORLD_UNITS_TESTDATA "/world_unit_cases.txt");
  // Without this check a missing file would skip the loop and the test would pass having compared
  // nothing.
  REQUIRE(in);
  std::string line;
  while (std::getline(in, line)) {
    CAPTURE(line);
    std::istringstream fields(line);
    std::string name, a, b, c, d, e, f, g;
    // Rows have different lengths. Fields a row lacks stay empty, and a branch that passes an
    // empty one to `std::stoi` throws, which fails the test case.
    fields >> name >> a >> b >> c >> d >> e >> f >> g;
    if (name == "lat_from_y") {
      const int32_t y = std::stoi(a);
      CheckBits(wu::LatFromWorldUnitY(y), b);
      CHECK(wu::LatE5FromWorldUnitY(y) == std::stoi(c));
      CHECK(wu::LatE7FromWorldUnitY(y) == std::stoi(d));
    } else if (name == "per_meter_at_y") {
      CheckBits(wu::WorldUnitsPerMeterAtY(std::stoi(a)), b);
    } else if (name == "lat_from_dbl_y") {
      CheckBits(wu::LatFromWorldUnitY(Double(a)), b);
    } else if (name == "lng_from_dbl_x") {
      CheckBits(wu::LngFromWorldUnitX(Double(a)), b);
    } else if (name == "lng_from_x") {
      const int32_t x = std::stoi(a);
      CheckBits(wu::LngFromWorldUnitX(x), b);
      CHECK(wu::LngE5FromWorldUnitX(x) == std::stoi(c));
      CHECK(wu::LngE7FromWorldUnitX(x) == std::stoi(d));
      const auto e5 = wu::LatLngE5FromWorldUnits(x, 0);
      CHECK(e5.lng == std::stoi(c));
      // y = 0 gives exp(0) = 1, whose arctangent cancels the quarter pi, so the latitude is
      // exactly 0 whatever x is.
      CHECK(e5.lat == 0);
      CHECK(wu::LatLngE7FromWorldUnits(wu::WorldPoint{x, 0}).lng == std::stoi(d));
    } else if (name == "per_meter_at_ys") {
      CheckBits(wu::WorldUnitsPerMeterAtYs(std::stoi(a), std::stoi(b)), c);
    } else if (name == "point") {
      const auto [x, y] = wu::WorldUnitDblPointFromLatLng(Double(a), Double(b));
      CheckBits(x, c);
      CheckBits(y, d);
      const auto p = wu::WorldUnitPointFromLatLng(Double(a), Double(b));
      CHECK(p.x == std::stoi(e));
      CHECK(p.y == std::stoi(f));
    } else if (name == "per_meter_at_lat") {
      CheckBits(wu::WorldUnitsPerMeterAtLat(Double(a)), b);
    } else if (name == "point_e5") {
      CHECK(wu::WorldUnitPointFromLatLngE5(std::stoi(a), std::stoi(b)) ==
            wu::WorldPoint{std::stoi(c), std::stoi(d)});
    } else if (name == "point_e7") {
      CHECK(wu::WorldUnitPointFromLatLngE7(std::stoi(a), std::stoi(b)) ==
            wu::WorldPoint{std::stoi(c), std::stoi(d)});
    } else if (name == "tile") {
      const wu::WorldPoint p{std::stoi(a), std::stoi(b)};
      const auto tile = wu::TileCoordsFromWorldUnits(p, std::stoi(c));
      CHECK(tile.first == std::stoi(d));
      CHECK(tile.second == std::stoi(e));
      const auto real = wu::RealTileCoordsFromWorldUnits(p, std::stoi(c));
      CheckBits(real.first, f);
      CheckBits(real.second, g);
    } else if (name == "zoom_from_ratio") {
      CheckBits(wu::ZoomLevelFromWorldUnitsPerTileRatio(Double(a)), b);
    } else if (name == "ratio_from_zoom") {
      CheckBits(wu::WorldUnitsPerTileRatioFromZoomLevel(Double(a)), b);
    } else {
      // A new kind of row needs its own branch above. An empty line ends up here too, since its
      // name is empty.
      FAIL("unknown case " << name);
    }
  }
}

}  // namespace
