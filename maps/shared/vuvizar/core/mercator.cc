/*
 * Converts degrees to integer world points and back, and relates those points to tiles and
 * tile-local vertices. Doubles become integers through the saturating helpers, while tile sums are
 * taken in 64 bits and then wrapped to 32. GetBound2D is the base of the tile geometry: the
 * centre, the corner degrees and both tile-local conversions start from its result. Nothing but
 * constants is shared, so calls need no order.
 */
#include "maps/shared/vuvizar/core/mercator.h"

#include "maps/shared/vuvizar/core/int32_conversions.h"
#include "maps/shared/vuvizar/core/orientation.h"
#include "maps/shared/vuvizar/core/pose.h"
#include "maps/shared/vuvizar/core/safe_shift.h"
#include "schemas/vuvizar/position.schema.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vuvizar::mercator {

namespace {

using internal::RoundToInt32;
using internal::ShiftLeft;
using internal::ShiftRight;
using internal::TruncateToInt32;

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kWorldUnits = 1073741824.0;  // 2^30
constexpr int32_t kHalfWorld = 536870912;     // 2^29

// Sums and products of the tile arithmetic wrap in 32 bits.
int32_t Wrap(int64_t v) {
  // Keeps the low 32 bits, so 2^31 becomes -2^31. Callers add in 64 bits first because signed
  // 32-bit overflow is undefined.
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

int32_t Multiply(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// 2^29 >> zoom with the same conventions as the tile width.
int32_t HalfTileWidth(int32_t zoom) {
  // At zoom 30 a tile is one unit wide and its half is 0. Larger zooms stop here too, since
  // shifting by 32 or more is undefined.
  if (zoom <= 0) return kHalfWorld;
  return zoom > 29 ? 0 : kHalfWorld >> zoom;
}

// The resolution shift r: a tile-local unit is 2^(r - zoom + 18) world units.
int ResolutionShift(int resolution) {
  switch (resolution) {
  case dive_raved_client::Resolution4ThPixel:
    return 2;
  case dive_raved_client::Resolution8ThPixel:
    return 1;
  case dive_raved_client::Resolution32NdPixel:
    return -1;
  default:
    if (resolution >= dive_raved_client::Resolution64ThPixel &&
        resolution <= dive_raved_client::Resolution4MthPixel) {
      return 3 - resolution;
    }
    return 0;  // unknown, sixteenths of a pixel, and anything out of range
  }
}

struct ColumnRow {
  int64_t x;
  int64_t y;
};

// The tile of a (clamped) zoom nearest to the point: rows clamped into the world, columns not.
ColumnRow ClosestTile(int zoom, int64_t px, int64_t py) {
  zoom = std::clamp(zoom, 0, 30);
  const int s = 30 - zoom;
  // Rows count down from the northern edge. A point at y = -2^29 gives row 2^zoom, which the clamp
  // pulls back to the last row.
  const int64_t y = std::clamp<int64_t>((kHalfWorld - py) >> s, 0, (int64_t{1} << zoom) - 1);
  return {(px + kHalfWorld) >> s, y};
}

}  // namespace

TVec2<int> FromLatLng(const LatLngDegrees& lat_lng, bool normalize_longitude) {
  double lng = lat_lng.longitude;
  if (normalize_longitude && std::abs(lng) > 180) {
    // For 190 degrees this is 370 - 360 - 180 = -170.
    lng = ((lng + 180) - std::floor((lng + 180) / 360) * 360) - 180;
  }
  const double lat = lat_lng.latitude;
  // Past 90 degrees the tangent would turn negative and its logarithm NaN, hence the cap. With lat
  // as the first argument, std::min lets a NaN through, and it ends as y = 0.
  double a = std::min(lat, 90.0) * kDegreesToRadians * 0.5 + kQuarterPi;
  // The logarithm of tan(0) is minus infinity, which saturates and is then clamped to -2^29.
  if (lat < -90) a = 0;
  // At 90 degrees the formula gives about 6.4e9 units, so the clamp sets the edge of the world.
  const int32_t y = std::clamp(RoundToInt32(std::log(std::tan(a)) * kWorldUnits / kTwoPi),
                               -kHalfWorld, kHalfWorld);
  return {RoundToInt32(lng * kWorldUnits / 360), y};
}

TVec2<int> FromLatLngE7(int lat_e7, int lng_e7, bool normalize_longitude) {
  return FromLatLng({lat_e7 * 1e-7, lng_e7 * 1e-7}, normalize_longitude);
}

LatLngDegrees ToLatLong(const TVec2<int>& point) {
  // y = 2^29 gives about 85.05 degrees, so a pole clamped by FromLatLng does not come back as 90.
  const double lat =
      (std::atan(std::exp(point.y / kWorldUnits * kTwoPi)) - kQuarterPi) * 2 * kRadiansToDegrees;
  return {lat, point.x / kWorldUnits * 360};
}

std::pair<int32_t, int32_t> ToLatLngE7(const TVec2<int>& point) {
  const LatLngDegrees d = ToLatLong(point);
  return {TruncateToInt32(d.latitude * 10000000), TruncateToInt32(d.longitude * 10000000)};
}

double WorldUnitsPerMeterAtPoint(const TVec2<int>& point) {
  // Half the world's width over half the circumference of the parallel: about 26.8 units per metre
  // at the equator and twice that at 60 degrees.
  return 536870912.0 /
         (std::cos(ToLatLong(point).latitude * kDegreesToRadians) * 20015118.21194711);
}

int GetTileWorldWidth(const TileCoord& tile) {
  return tile.zoom() <= 0 ? 1073741824 : ShiftRight(1073741824, tile.zoom());
}

Rectangle<TVec2<int>> GetBound2D(const TileCoord& tile) {
  const int32_t w = GetTileWorldWidth(tile);
  // Rows grow southward but y grows northward, so the lower edge comes from row y + 1. For zoom 2,
  // column 1, row 2 the width is 2^28, and both coordinates of the corner are -2^28: 2^28 - 2^29
  // and 2^29 - 3 * 2^28.
  const TVec2<int> min{Wrap(int64_t{Multiply(tile.x(), w)} - kHalfWorld),
                       Wrap(int64_t{kHalfWorld} - Multiply(Wrap(int64_t{tile.y()} + 1), w))};
  return Rectangle<TVec2<int>>(min, {Wrap(int64_t{min.x} + w), Wrap(int64_t{min.y} + w)});
}

TVec2<int> GetCenter2D(const TileCoord& tile) {
  const TVec2<int> min = GetBound2D(tile).min();
  const int32_t half = HalfTileWidth(tile.zoom());
  return {Wrap(int64_t{min.x} + half), Wrap(int64_t{min.y} + half)};
}

std::pair<LatLngDegrees, LatLngDegrees> GetBoundsLatLngDegrees(const TileCoord& tile) {
  const Rectangle<TVec2<int>> bound = GetBound2D(tile);
  return {ToLatLong(bound.min()), ToLatLong(bound.max())};
}

TileCoord MakeTileCoordsContainingPoint(int zoom, const TVec2<int>& point) {
  // The y range is half-open because y = 2^29 falls in row 0, while y = -2^29 would give row
  // 2^zoom, one past the last. Checking the zoom first keeps the shifts below defined.
  if (zoom < 0 || zoom > 30 || point.y <= -kHalfWorld || point.y > kHalfWorld) {
    return TileCoord(-1, 0, 0);
  }
  const int s = 30 - zoom;
  const int64_t columns = int64_t{1} << zoom;
  int64_t x = (int64_t{point.x} + kHalfWorld) >> s;
  const int64_t y = (int64_t{kHalfWorld} - point.y) >> s;
  if (x < 0) {
    x += columns;
  } else if (x >= columns) {
    x -= columns;
  }
  return TileCoord(zoom, Wrap(x), Wrap(y));
}

std::vector<TileCoord> CoordsOverlappingRectangle2D(const Rectangle<TVec2<int>>& rectangle,
                                                    int zoom) {
  std::vector<TileCoord> tiles;
  if (zoom <= 0) return tiles;
  const TVec2<int>& min = rectangle.min();
  const TVec2<int>& max = rectangle.max();
  const ColumnRow c1 = ClosestTile(zoom, min.x, max.y);
  // The south-east corner is drawn in by one unit so that an edge on a tile boundary adds no
  // neighbour. At zoom 3, x from -2^28 to 0 ends in column (2^29 - 1) >> 27 = 3, not 4. A side of
  // zero length is left alone, or its end would lie before its start.
  const ColumnRow c2 = ClosestTile(zoom, int64_t{max.x} - (max.x != min.x ? 1 : 0),
                                   int64_t{min.y} + (max.y != min.y ? 1 : 0));
  const __int128 n = static_cast<__int128>(c2.x - c1.x + 1) * (c2.y - c1.y + 1);
  // Tested before the reserve, so an oversized request allocates nothing.
  if (n < 0 || n > kMaxOverlappingTiles) return tiles;
  tiles.reserve(static_cast<size_t>(n));
  for (int64_t x = c1.x; x <= c2.x; ++x) {
    for (int64_t y = c1.y; y <= c2.y; ++y) tiles.emplace_back(zoom, Wrap(x), Wrap(y));
  }
  return tiles;
}

TVec2<int> ConvertTileLocalToMercatorPixel(const TileCoord& tile,
                                           dive_raved_client::VertexResolution resolution,
                                           const TVec2<int>& local) {
  // Computed in 64 bits so that an extreme zoom cannot overflow. At zoom 18 a quarter pixel gives
  // s = 2, and a local 1 becomes 4 world units.
  const int64_t s = int64_t{ResolutionShift(resolution)} - tile.zoom() + 18;
  const int32_t lx = ShiftLeft(local.x, s), ly = ShiftLeft(local.y, s);
  const Rectangle<TVec2<int>> bound = GetBound2D(tile);
  return {Wrap(int64_t{bound.min().x} + lx), Wrap(int64_t{bound.min().y} + ly)};
}

TVec2<int> ConvertMercatorPixelToTileLocal(const TileCoord& tile, const TVec2<int>& world) {
  const TVec2<int> min = GetBound2D(tile).min();
  const int32_t lx = Wrap(int64_t{world.x} - min.x), ly = Wrap(int64_t{world.y} - min.y);
  // Below zoom 18 the shift drops low bits, rounding toward the tile's south-west corner: at zoom
  // 12, 64 world units share one sixteenth. Above 18 the shift is negative and scales up without
  // loss.
  const int64_t s = 18 - int64_t{tile.zoom()};
  return {ShiftRight(lx, s), ShiftRight(ly, s)};
}

KVTx_lumen::math::TVec3<double> PositionToWorld(const Position& position) {
  switch (position.position_case()) {
  case Position::kMercatorPixel: {
    const MercatorPixel& p = position.mercator_pixel();
    return {static_cast<double>(p.x()), 0, -static_cast<double>(p.y())};
  }
  case Position::kLatLongAlt: {
    const LatLongAlt& l = position.lat_long_alt();
    const TVec2<int> p = FromLatLng({l.latitude(), l.longitude()}, true);
    return {static_cast<double>(p.x), 0, -static_cast<double>(p.y)};
  }
  default:
    return {0, 0, 0};
  }
}

KVTx_lumen::math::TQuaternion<double> PoseToMercatorRotation(const Pose& pose) {
  return transform::PoseToRotationTransform(pose);
}

}  // namespace vuvizar::mercator
