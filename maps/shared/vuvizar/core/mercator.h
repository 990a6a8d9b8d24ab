#pragma once

// vuvizar::mercator: conversions between latitude/longitude and the map core's integer world
// coordinates of the spherical Mercator plane (2^30 units around the world, x east, y north,
// both from -2^29 to 2^29), tile geometry, the tiles that cover a rectangle, and tile-local
// vertex coordinates.
//
// Pure functions of their arguments, safe on any thread. Every input has a defined answer:
// NaN and out-of-range degrees, zooms outside 0 ... 30 and extreme coordinates give saturated
// or clamped results, never undefined arithmetic.

#include "geometry/lumen/tquaternion.h"
#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/rectangle.h"
#include "maps/shared/vuvizar/core/tile_coord.h"

#include <cstdint>
#include <utility>
#include <vector>

// The paint client package declares the resolutions; its header is heavy, so here the type is
// declared alone.
namespace dive_raved_client {
enum VertexResolution : int;
}  // namespace dive_raved_client

namespace vuvizar {

class Position;
struct Pose;

struct LatLngDegrees {
  double latitude = 0;
  double longitude = 0;
};

namespace mercator {

using KVTx_lumen::math::TVec2;

// Longitudes beyond +-180 are brought back into [-180, 180) when `normalize_longitude` is set
// (180 itself stays); otherwise x is not wrapped, so 180 degrees gives 2^29. Latitudes of 90
// or beyond give y = 2^29, of -90 or below -2^29.
TVec2<int> FromLatLng(const LatLngDegrees& lat_lng, bool normalize_longitude);
// Each value times 1e-7, then FromLatLng.
TVec2<int> FromLatLngE7(int lat_e7, int lng_e7, bool normalize_longitude);
LatLngDegrees ToLatLong(const TVec2<int>& point);
// Latitude and longitude in 1e-7 degree, truncated toward zero.
std::pair<int32_t, int32_t> ToLatLngE7(const TVec2<int>& point);
// The Mercator scale at the point's latitude on a sphere of radius 6371010 m.
double WorldUnitsPerMeterAtPoint(const TVec2<int>& point);

// 2^(30 - zoom): 2^30 for a zoom of 0 or less, 0 beyond 30.
int GetTileWorldWidth(const TileCoord& tile);
Rectangle<TVec2<int>> GetBound2D(const TileCoord& tile);
TVec2<int> GetCenter2D(const TileCoord& tile);
// South-west and north-east corners.
std::pair<LatLngDegrees, LatLngDegrees> GetBoundsLatLngDegrees(const TileCoord& tile);

// The tile of `zoom` holding the point, its column brought into the world; the invalid
// coordinate (zoom -1) for a zoom outside 0 ... 30 or a y outside (-2^29, 2^29].
TileCoord MakeTileCoordsContainingPoint(int zoom, const TVec2<int>& point);
// The tiles of `zoom` the rectangle overlaps, column by column from the north-west tile.
// Columns are not wrapped: a rectangle reaching past the seam yields columns below 0 or at or
// above 2^zoom. Edges lying exactly on a tile boundary pull in no neighbour. Empty for a zoom
// of 0 or less, for an inverted rectangle, and for more than kMaxOverlappingTiles tiles (a
// request no view makes; refused rather than allocated).
inline constexpr int64_t kMaxOverlappingTiles = int64_t{1} << 20;
std::vector<TileCoord> CoordsOverlappingRectangle2D(const Rectangle<TVec2<int>>& rectangle,
                                                    int zoom);

// A tile-local vertex (units of `resolution`, y up from the tile's southern edge) to world
// coordinates, and a world point to tile-local sixteenths of a pixel.
TVec2<int> ConvertTileLocalToMercatorPixel(const TileCoord& tile,
                                           dive_raved_client::VertexResolution resolution,
                                           const TVec2<int>& local);
TVec2<int> ConvertMercatorPixelToTileLocal(const TileCoord& tile, const TVec2<int>& world);

// The position in the Y-up world frame (x east, y up, z south): a Mercator pixel (x, y) gives
// (x, 0, -y), a latitude/longitude its normalised world point the same way (altitude
// ignored); an Earth-centred point or no position gives (0, 0, 0).
KVTx_lumen::math::TVec3<double> PositionToWorld(const Position& position);
// The pose's rotation in the world frame.
KVTx_lumen::math::TQuaternion<double> PoseToMercatorRotation(const Pose& pose);

}  // namespace mercator
}  // namespace vuvizar
