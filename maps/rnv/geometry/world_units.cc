#include "maps/rnv/geometry/world_units.h"

#include <cmath>
#include <cstdint>

namespace maps_rnv_geometry {

namespace {

// The constants are written out rather than computed so that every build rounds them alike.
constexpr double kHalfWorld = 536870912.0;                   // 2^29
constexpr double kInverseWorldSize = 9.313225746154785e-10;  // 2^-30, exact
constexpr double kDegreesPerUnit = 3.3527612686157227e-07;   // 360 / 2^30
constexpr double kUnitsPerDegree = 2982616.177777778;        // 2^30 / 360
constexpr double kUnitsPerRadian = 170891318.8941079;        // 2^30 / (2 pi)
constexpr double kTwoPi = 6.283185307179586;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kHalfEarthCircumferenceMeters = 20015118.21194711;  // pi * 6371010 m
constexpr double kE5ToDegrees = 1e-05;
constexpr double kDegreesToE5 = 100000.0;
constexpr double kE7ToDegrees = 1e-07;
constexpr double kDegreesToE7 = 10000000.0;
constexpr double kMinY = -2147483648.0;
constexpr double kMaxY = 2147483647.0;
constexpr int32_t kMaxZoom = 30;
constexpr double kLogOfTwo = 0.6931471805599453;

// Truncates toward zero into int32. Inside the domains of the callers the value always fits;
// outside them NaN gives 0 and anything else saturates, where a plain cast would be undefined.
int32_t TruncateToInt32(double v) {
  if (!(v == v)) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Rounds to nearest with ties to even, as a 64-bit integer, and keeps the low 32 bits. Values
// beyond int64 (only outside the domain: NaN, huge longitudes) give 0 instead of undefined
// behaviour.
int32_t RoundToLow32Bits(double v) {
  const double rounded = std::nearbyint(v);
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return 0;
  return static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(rounded))));
}

// The shift between a zoom level and world units, 30 - zoom, reduced to a shift width so that
// zooms outside 0 to 30 stay defined.
uint32_t ShiftForZoom(int32_t zoom) {
  return (static_cast<uint32_t>(kMaxZoom) - static_cast<uint32_t>(zoom)) & 31u;
}

}  // namespace

double LatFromWorldUnitY(double y) {
  return (std::atan(std::exp(y * kTwoPi * kInverseWorldSize)) + (-kQuarterPi)) * 2 *
         kRadiansToDegrees;
}

int32_t LatE5FromWorldUnitY(int32_t y) {
  return TruncateToInt32(LatFromWorldUnitY(y) * kDegreesToE5);
}

int32_t LatE7FromWorldUnitY(int32_t y) {
  return TruncateToInt32(LatFromWorldUnitY(y) * kDegreesToE7);
}

double LngFromWorldUnitX(double x) {
  double lng = x * kDegreesPerUnit;
  // Any int32 x needs at most two steps of 360 in all. Far larger longitudes are first brought
  // near the range by an exact remainder, so the loops stay short whatever x is (an infinite x
  // gives NaN).
  if (std::fabs(lng) > 3600) lng = std::fmod(lng, 360.0);
  while (lng > 180) lng -= 360;
  while (lng < -180) lng += 360;
  return lng;
}

int32_t LngE5FromWorldUnitX(int32_t x) {
  return TruncateToInt32(LngFromWorldUnitX(x) * kDegreesToE5);
}

int32_t LngE7FromWorldUnitX(int32_t x) {
  return TruncateToInt32(LngFromWorldUnitX(x) * kDegreesToE7);
}

LatLng LatLngFromWorldUnits(const WorldPoint& p) {
  return {LatFromWorldUnitY(p.y), LngFromWorldUnitX(p.x)};
}

LatLngE5 LatLngE5FromWorldUnits(int32_t x, int32_t y) {
  return {LatE5FromWorldUnitY(y), LngE5FromWorldUnitX(x)};
}

LatLngE5 LatLngE5FromWorldUnits(WorldPoint p) {
  return LatLngE5FromWorldUnits(p.x, p.y);
}

LatLngE7 LatLngE7FromWorldUnits(int32_t x, int32_t y) {
  return {LatE7FromWorldUnitY(y), LngE7FromWorldUnitX(x)};
}

LatLngE7 LatLngE7FromWorldUnits(WorldPoint p) {
  return LatLngE7FromWorldUnits(p.x, p.y);
}

double WorldUnitsPerMeterAtLatLng(const LatLng& lat_lng) {
  return WorldUnitsPerMeterAtLat(lat_lng.lat);
}

double WorldUnitsPerMeterAtLat(double lat) {
  return kHalfWorld / (std::cos(lat * kDegreesToRadians) * kHalfEarthCircumferenceMeters);
}

double WorldUnitsPerMeterAtY(int32_t y) {
  return WorldUnitsPerMeterAtLat(LatFromWorldUnitY(y));
}

double WorldUnitsPerMeterAtYs(int32_t y1, int32_t y2) {
  const auto sum = static_cast<int32_t>(static_cast<uint32_t>(y1) + static_cast<uint32_t>(y2));
  return WorldUnitsPerMeterAtY(sum / 2);
}

std::pair<double, double> WorldUnitDblPointFromLatLng(double lat, double lng) {
  const double x = lng * kUnitsPerDegree;
  double y = std::log(std::tan(lat * kDegreesToRadians * 0.5 + kQuarterPi)) * kUnitsPerRadian;
  if (y > kMaxY) y = kMaxY;
  if (y < kMinY) y = kMinY;
  return {x, y};
}

WorldPoint WorldUnitPointFromLatLng(double lat, double lng) {
  const auto [x, y] = WorldUnitDblPointFromLatLng(lat, lng);
  return {RoundToLow32Bits(x), RoundToLow32Bits(y)};
}

WorldPoint WorldUnitPointFromLatLng(const LatLng& lat_lng) {
  return WorldUnitPointFromLatLng(lat_lng.lat, lat_lng.lng);
}

WorldPoint WorldUnitPointFromLatLngE5(int32_t lat_e5, int32_t lng_e5) {
  return WorldUnitPointFromLatLng(lat_e5 * kE5ToDegrees, lng_e5 * kE5ToDegrees);
}

WorldPoint WorldUnitPointFromLatLngE5(const LatLngE5& lat_lng) {
  return WorldUnitPointFromLatLngE5(lat_lng.lat, lat_lng.lng);
}

WorldPoint WorldUnitPointFromLatLngE7(int32_t lat_e7, int32_t lng_e7) {
  return WorldUnitPointFromLatLng(lat_e7 * kE7ToDegrees, lng_e7 * kE7ToDegrees);
}

WorldPoint WorldUnitPointFromLatLngE7(const LatLngE7& lat_lng) {
  return WorldUnitPointFromLatLngE7(lat_lng.lat, lat_lng.lng);
}

std::pair<int32_t, int32_t> TileCoordsFromWorldUnits(WorldPoint p, int32_t zoom) {
  const uint32_t shift = ShiftForZoom(zoom);
  constexpr uint32_t kHalf = 1u << 29;
  // Sums and differences wrap in 32 bits; the right shifts are arithmetic.
  const auto x = static_cast<int32_t>(static_cast<uint32_t>(p.x) + kHalf);
  const auto y = static_cast<int32_t>(kHalf - static_cast<uint32_t>(p.y));
  return {x >> shift, y >> shift};
}

std::pair<double, double> RealTileCoordsFromWorldUnits(WorldPoint p, int32_t zoom) {
  const double size = static_cast<int32_t>(1u << ShiftForZoom(zoom));
  const auto negated_y = static_cast<int32_t>(0u - static_cast<uint32_t>(p.y));
  return {(p.x + kHalfWorld) / size, (negated_y + kHalfWorld) / size};
}

double ZoomLevelFromWorldUnitsPerTileRatio(double ratio) {
  if (ratio >= 0 && ratio <= 1) return kMaxZoom;
  return std::log(ratio) / (-kLogOfTwo) + kMaxZoom;
}

double WorldUnitsPerTileRatioFromZoomLevel(double zoom) {
  if (zoom >= kMaxZoom) return 1.0;
  if (zoom < 0) zoom = 0;
  return std::exp2(kMaxZoom - zoom);
}

}  // namespace maps_rnv_geometry
