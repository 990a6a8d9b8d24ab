#pragma once

// World points: positions in integer units of a spherical Mercator projection whose world is
// 2^30 units wide. x grows eastward and is periodic (x and x + 2^30 name the same meridian), y
// grows northward and is not; the world square is [-2^29, 2^29 - 1] in both. (0, 0) is where
// the equator meets the prime meridian.
//
// Arithmetic conventions, relied on by every caller that compares results bit for bit:
// - sums and differences of components wrap in 32-bit two's complement;
// - a float or double result entering a component is truncated toward zero and saturated, and
//   NaN becomes 0, unless a function says it rounds (then KVTInt32Round);
// - each function computes in the precision its comment names (float or double), with every
//   product rounded on its own.
// So every input, including coordinates at the poles, NaN and infinities, has a defined result.
//
// Pure functions on 8-byte values, safe on any thread; only KVTPoint2DToString allocates.

#include "model/geometry/kvt_coordinate.h"
#include "platform/corelocation/coordinate/location_coordinate.h"

#include <cmath>
#include <cstdint>
#include <string>

struct KVTPoint2D {
  int32_t x;
  int32_t y;
};

inline constexpr KVTPoint2D KVTPoint2DZero = {0, 0};
// The marker for "no point".
inline constexpr KVTPoint2D KVTPoint2DInvalid = {2147483647, 2147483647};

// The location services' marker for "no coordinate".
inline constexpr platform::corelocation::LocationCoordinate2D kLocationCoordinate2DInvalid = {
    -180.0, -180.0};

inline KVTPoint2D KVTPoint2DMake(int32_t x, int32_t y) {
  return {x, y};
}
inline bool KVTPoint2DsAreEqual(KVTPoint2D a, KVTPoint2D b) {
  return a.x == b.x && a.y == b.y;
}
inline bool KVTPoint2DIsValid(KVTPoint2D p) {
  return !KVTPoint2DsAreEqual(p, KVTPoint2DInvalid);
}

// Component-wise, wrapping.
KVTPoint2D KVTPoint2DAdd(KVTPoint2D a, KVTPoint2D b);
KVTPoint2D KVTPoint2DSubtract(KVTPoint2D a, KVTPoint2D b);
// Each component as a float times (divided by) f in float, truncated.
KVTPoint2D KVTPoint2DMultiply(KVTPoint2D p, float f);
KVTPoint2D KVTPoint2DDivide(KVTPoint2D p, float f);
// a + trunc(float(b - a) * t) per component.
KVTPoint2D KVTPoint2DInterpolate(KVTPoint2D a, KVTPoint2D b, float t);

// In float: two rounded products, then their sum (difference).
float KVTPoint2DDotProduct(KVTPoint2D a, KVTPoint2D b);
float KVTPoint2DCrossProduct(KVTPoint2D a, KVTPoint2D b);
float KVTPoint2DNormSquared(KVTPoint2D p);
float KVTPoint2DNorm(KVTPoint2D p);

// The exact orientation of a, b, c: 1 when they turn counter-clockwise, -1 clockwise, 0 when
// collinear. The 32-bit differences are multiplied exactly, so the answer holds for every
// input, also near the 32-bit bounds where a float evaluation loses precision.
int KVTPoint2DSign(KVTPoint2D a, KVTPoint2D b, KVTPoint2D c);

// The Mercator projection in double, rounded with KVTInt32Round. Nothing is wrapped or
// clamped: longitude 180 gives x = 2^29, the poles give saturated y.
KVTPoint2D KVTPoint2DMakeWithLatLong(double latitude, double longitude);
// As above; an invalid coordinate (either component) projects to (0, 0).
KVTPoint2D KVTPoint2DMakeWithCoordinate(KVTCoordinate c);
// As above; only a coordinate equal to kLocationCoordinate2DInvalid in both components
// projects to (0, 0).
KVTPoint2D KVTPoint2DMakeWithCLCoordinate(platform::corelocation::LocationCoordinate2D c);
// Degrees times 10^7.
KVTPoint2D KVTPoint2DMakeWithLatLongE7(int32_t latitude_e7, int32_t longitude_e7);
// A vector (not a position) of `length` units pointing to `bearing` degrees clockwise from
// north.
KVTPoint2D KVTPoint2DMakeWithBearingAndLength(double bearing, double length);

KVTCoordinate KVTPoint2DToCoordinate(KVTPoint2D p);
platform::corelocation::LocationCoordinate2D KVTPoint2DToCLCoordinate(KVTPoint2D p);
// The inverse projection of y, in degrees.
double KVTPoint2DLatitude(KVTPoint2D p);
// The inverse projection of x, in degrees, wrapped into [-180, 180] (both ends reachable).
double KVTPoint2DLongitude(KVTPoint2D p);
double KVTPoint2DLongitudeWithoutWrap(KVTPoint2D p);
// Degrees times 10^5, 10^6 or 10^7, rounded with KVTInt32Round.
int32_t KVTPoint2DLatitudeE5(KVTPoint2D p);
int32_t KVTPoint2DLatitudeE6(KVTPoint2D p);
int32_t KVTPoint2DLatitudeE7(KVTPoint2D p);
int32_t KVTPoint2DLongitudeE5(KVTPoint2D p);
int32_t KVTPoint2DLongitudeE6(KVTPoint2D p);
int32_t KVTPoint2DLongitudeE7(KVTPoint2D p);

// x moved into [-2^29, 2^29 - 1] by a multiple of 2^30, for every 32-bit x; y unchanged.
// Inline: the sticker keys of a turning camera wrap every marker each frame.
inline KVTPoint2D KVTPoint2DWrapX(KVTPoint2D p) {
  // Shift the world square to [0, 2^30), reduce modulo 2^30 with a mask, shift back.
  constexpr uint32_t kHalf = uint32_t{1} << 29;
  const uint32_t shifted = (static_cast<uint32_t>(p.x) + kHalf) & ((kHalf << 1) - 1);
  return {static_cast<int32_t>(shifted) - static_cast<int32_t>(kHalf), p.y};
}
// As KVTPoint2DWrapX, and y clamped into [-2^29, 2^29 - 1].
KVTPoint2D KVTPoint2DWrapXAndClampY(KVTPoint2D p);
bool KVTPoint2DIsOutOfWorldBounds(KVTPoint2D p);

// Euclidean distance in float of the wrapped 32-bit differences (squared: no root).
float KVTPoint2DDistance(KVTPoint2D a, KVTPoint2D b);
float KVTPoint2DDistanceSquared(KVTPoint2D a, KVTPoint2D b);
// Distance in float going the shorter way around the world in x. Inline: a line's length and
// its distances along sum it over every step, millions of them.
inline float KVTPoint2DShortestDistance(KVTPoint2D a, KVTPoint2D b) {
  const auto d = static_cast<int32_t>(static_cast<uint32_t>(a.x) - static_cast<uint32_t>(b.x));
  // |d| as an unsigned number (-2^31 gives 2^31); the way around the world is formed before
  // any rounding, so that x differences near 2^30 keep their exact remainder.
  const int64_t direct = d < 0 ? -int64_t{d} : int64_t{d};
  const int64_t around = (int64_t{1} << 30) - direct;
  const float dx = static_cast<float>(around > direct ? direct : around);
  const float dy = static_cast<float>(
      static_cast<int32_t>(static_cast<uint32_t>(a.y) - static_cast<uint32_t>(b.y)));
  // Each product a statement of its own: rounded on its own wherever the header is compiled,
  // never fused into the sum.
  const float xx = dx * dx;
  const float yy = dy * dy;
  return std::sqrt(xx + yy);
}
// KVTPoint2DShortestDistance in metres at the latitude of the mean y.
double KVTPoint2DShortestDistanceMeters(KVTPoint2D a, KVTPoint2D b);
// World units per metre at a latitude in degrees (at a point).
double KVTPoint2DWorldUnitsPerMeter(double latitude);
double KVTPoint2DWorldUnitsPerMeterAtPoint(KVTPoint2D p);
// `meters` in world units at p, rounded half away from zero and saturated (NaN gives 0).
int32_t KVTPoint2DMetersToWorldUnits(KVTPoint2D p, double meters);

// "(x, y)".
std::string KVTPoint2DToString(KVTPoint2D p);
uint32_t KVTPoint2DHash(KVTPoint2D p);

// Degrees clockwise from north, in [0, 360); the antimeridian is not considered.
double KVTPoint2DBearingToPoint(KVTPoint2D a, KVTPoint2D b);
// The unsigned difference of two bearings in degrees, in [0, 180].
double KVTPoint2DBearingDifference(double b1, double b2);

// The parameter of the foot of p on the line a->b (0 at a, 1 at b), in float; 0 when a = b.
float KVTPoint2DUninterpolate(KVTPoint2D p, KVTPoint2D a, KVTPoint2D b);
// The foot of p on the line a->b, or with `clamp` on the segment. a = b gives a.
KVTPoint2D KVTPoint2DProject(KVTPoint2D p, KVTPoint2D a, KVTPoint2D b, bool clamp);
// The float distance (squared) from p to the segment a-b; the closest point is written to
// `closest` when it is not null.
float KVTPoint2DDistanceToLineSegment(KVTPoint2D p, KVTPoint2D a, KVTPoint2D b,
                                      KVTPoint2D* closest);
float KVTPoint2DDistanceToLineSegmentSquared(KVTPoint2D p, KVTPoint2D a, KVTPoint2D b,
                                             KVTPoint2D* closest);
// Interpolation from a to b going the shorter way around the world in x; x is wrapped into
// the world, y is not clamped.
KVTPoint2D KVTPoint2DInterpolateShortest(KVTPoint2D a, KVTPoint2D b, float t);
// p turned counter-clockwise about `center` by `angle` radians, in double, truncated.
KVTPoint2D KVTPoint2DRotate(KVTPoint2D p, KVTPoint2D center, double angle);
