#pragma once

// Conversions between world units and latitude-longitude, the world-unit scale per metre, and
// world units against map tiles and zoom levels.
//
// World units are integer spherical-Mercator coordinates on a square world 2^30 units wide and
// tall: (0, 0) is latitude 0, longitude 0; x grows eastwards and y northwards; x = +-2^29 is
// longitude +-180 and y = +-2^29 is latitude +-85.0511287798066.
//
// Every function is pure: no state, no allocation, no failure reporting; any thread may call
// it. Results are reproducible to the bit: every step is a separately rounded double operation
// in a fixed order, so the source builds without fused multiply-adds. Each function states its
// domain; arguments outside it give arbitrary values (never undefined behaviour or a hang).

#include "maps/pathfinder/offline/client/routile_polyline.h"
#include "maps/rnv/geometry/point2.h"

#include <cstdint>
#include <utility>

namespace maps_rnv_geometry {

using WorldPoint = geometry3d::Point2<int>;
using LatLngE5 = pathfinder::routile_polyline::LatLngE5;
using LatLngE7 = pathfinder::routile_polyline::LatLngE7;

// Degrees.
struct LatLng {
  double lat = 0;
  double lng = 0;
};

// Latitude in degrees of a world-unit y (fractional y allowed).
double LatFromWorldUnitY(double y);
// The latitude scaled by 1e5 or 1e7, truncated toward zero (not rounded).
int32_t LatE5FromWorldUnitY(int32_t y);
int32_t LatE7FromWorldUnitY(int32_t y);

// Longitude in degrees within [-180, 180]; both ends are kept as they are, so x = 2^29 gives
// 180 and x = -2^29 gives -180. `x` must be finite.
double LngFromWorldUnitX(double x);
// The longitude scaled by 1e5 or 1e7, truncated toward zero.
int32_t LngE5FromWorldUnitX(int32_t x);
int32_t LngE7FromWorldUnitX(int32_t x);

LatLng LatLngFromWorldUnits(const WorldPoint& p);
LatLngE5 LatLngE5FromWorldUnits(int32_t x, int32_t y);
LatLngE5 LatLngE5FromWorldUnits(WorldPoint p);
LatLngE7 LatLngE7FromWorldUnits(int32_t x, int32_t y);
LatLngE7 LatLngE7FromWorldUnits(WorldPoint p);

// World units per metre along the ground at a latitude (of a point, in degrees, or of a
// world-unit y). AtYs takes the midpoint of two ys: their sum wraps in 32 bits and the halving
// truncates toward zero.
double WorldUnitsPerMeterAtLatLng(const LatLng& lat_lng);
double WorldUnitsPerMeterAtLat(double lat);
double WorldUnitsPerMeterAtY(int32_t y);
double WorldUnitsPerMeterAtYs(int32_t y1, int32_t y2);

// The world point of a latitude-longitude, rounded to the nearest unit (ties to even), the low
// 32 bits of each coordinate kept. Latitudes lie in [-90, 90]: y is clamped to the int32 range
// first, which takes care of the poles. Longitudes lie in [-180, 180]; x is neither wrapped
// nor clamped.
WorldPoint WorldUnitPointFromLatLngE5(int32_t lat_e5, int32_t lng_e5);
WorldPoint WorldUnitPointFromLatLngE5(const LatLngE5& lat_lng);
WorldPoint WorldUnitPointFromLatLngE7(int32_t lat_e7, int32_t lng_e7);
WorldPoint WorldUnitPointFromLatLngE7(const LatLngE7& lat_lng);
WorldPoint WorldUnitPointFromLatLng(double lat, double lng);
WorldPoint WorldUnitPointFromLatLng(const LatLng& lat_lng);
// The same point unrounded, as (x, y), y clamped.
std::pair<double, double> WorldUnitDblPointFromLatLng(double lat, double lng);

// The tile (column, row) holding `p` at zoom 0 to 30; rows count from the north edge. Points
// outside the world give tiles outside the zoom level's grid, unclamped.
std::pair<int32_t, int32_t> TileCoordsFromWorldUnits(WorldPoint p, int32_t zoom);
// The same as fractional tile coordinates.
std::pair<double, double> RealTileCoordsFromWorldUnits(WorldPoint p, int32_t zoom);

// 30 - log2(ratio); 30 for a ratio in [0, 1]; NaN for a negative or NaN ratio.
double ZoomLevelFromWorldUnitsPerTileRatio(double ratio);
// 2^(30 - zoom): 1 from zoom 30 up; a negative zoom counts as 0; NaN stays NaN.
double WorldUnitsPerTileRatioFromZoomLevel(double zoom);

}  // namespace maps_rnv_geometry
