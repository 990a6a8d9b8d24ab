/*
 * Converts between degrees and integer world units and does the vector, distance and segment
 * arithmetic on world points. The constructors from geographic coordinates end in
 * KVTPoint2DMakeWithLatLong; the way back runs through KVTPoint2DLatitude and KVTPoint2DLongitude.
 * Differences are taken in 32-bit integers before conversion to floating point, so nearby points
 * far from the origin keep their exact offset. Segment distances build on KVTPoint2DProject, which
 * takes its parameter from KVTPoint2DUninterpolate.
 */
#include "model/geometry/kvt_point2d.h"

#include "model/geometry/scalar_math.h"
#include "model/geometry/world_arithmetic.h"

#include <cmath>
#include <cstdio>

namespace {

using kvtcore::model::world_arithmetic::TruncateToInt32;
using kvtcore::model::world_arithmetic::WrapAdd;
using kvtcore::model::world_arithmetic::WrapSub;

constexpr double kPoint2dPi = 3.141592653589793;
constexpr double kQuarterPi = 0.7853981633974483;
// World units per radian (2^30 / 2pi) and radians per world unit.
constexpr double kUnitsPerRadian = 170891318.8941079;
constexpr double kRadiansPerUnit = 5.8516723170686385e-9;
// Pi times the radius of 6371010 m that the coordinate distances also use, so both measures share
// one sphere.
constexpr double kHalfCircumferenceMeters = 20015118.21194711;
constexpr int32_t kHalfWorld = 536870912;
constexpr int64_t kWorld = 1073741824;

}  // namespace

KVTPoint2D KVTPoint2DAdd(KVTPoint2D a, KVTPoint2D b) {
  return {WrapAdd(a.x, b.x), WrapAdd(a.y, b.y)};
}

KVTPoint2D KVTPoint2DSubtract(KVTPoint2D a, KVTPoint2D b) {
  return {WrapSub(a.x, b.x), WrapSub(a.y, b.y)};
}

// A float holds 24 significant bits, so larger components are rounded even for f = 1: 16777217
// becomes 16777216.
KVTPoint2D KVTPoint2DMultiply(KVTPoint2D p, float f) {
  return {TruncateToInt32(static_cast<float>(p.x) * f),
          TruncateToInt32(static_cast<float>(p.y) * f)};
}

// Division by zero needs no check: a nonzero component becomes infinite and saturates, and 0 / 0
// is NaN and gives 0.
KVTPoint2D KVTPoint2DDivide(KVTPoint2D p, float f) {
  return {TruncateToInt32(static_cast<float>(p.x) / f),
          TruncateToInt32(static_cast<float>(p.y) / f)};
}

// Truncation acts on the offset from a, so the direction matters: from 10 to 13 at t = 0.5 the
// offset 1.5 becomes 1 and gives 11, while from 13 to 10 it becomes -1 and gives 12.
KVTPoint2D KVTPoint2DInterpolate(KVTPoint2D a, KVTPoint2D b, float t) {
  return {WrapAdd(a.x, TruncateToInt32(static_cast<float>(WrapSub(b.x, a.x)) * t)),
          WrapAdd(a.y, TruncateToInt32(static_cast<float>(WrapSub(b.y, a.y)) * t))};
}

float KVTPoint2DDotProduct(KVTPoint2D a, KVTPoint2D b) {
  const float xx = static_cast<float>(a.x) * static_cast<float>(b.x);
  const float yy = static_cast<float>(a.y) * static_cast<float>(b.y);
  return xx + yy;
}

// With both products rounded alike, the cross product of a vector with itself is exactly 0; a
// fused multiply-subtract could leave a rounding residue.
float KVTPoint2DCrossProduct(KVTPoint2D a, KVTPoint2D b) {
  const float xy = static_cast<float>(a.x) * static_cast<float>(b.y);
  const float yx = static_cast<float>(a.y) * static_cast<float>(b.x);
  return xy - yx;
}

float KVTPoint2DNormSquared(KVTPoint2D p) {
  return KVTPoint2DDotProduct(p, p);
}

float KVTPoint2DNorm(KVTPoint2D p) {
  return std::sqrt(KVTPoint2DNormSquared(p));
}

int KVTPoint2DSign(KVTPoint2D a, KVTPoint2D b, KVTPoint2D c) {
  // Each product of two 32-bit values is exact in 64 bits; comparing them avoids forming a
  // difference that could exceed 64 bits.
  const int64_t left = int64_t{WrapSub(c.y, b.y)} * WrapSub(c.x, a.x);
  const int64_t right = int64_t{WrapSub(c.y, a.y)} * WrapSub(c.x, b.x);
  // For a = (0, 0), b = (1, 0), c = (0, 1), left is 1 * 0 = 0 and right is 1 * -1 = -1, so the
  // result is 1, counter-clockwise.
  return (left > right) - (left < right);
}

// Longitude maps linearly: 90 degrees gives 2^28. Latitude is stretched towards the poles and
// reaches the edge of the world square near 85.05 degrees.
KVTPoint2D KVTPoint2DMakeWithLatLong(double latitude, double longitude) {
  const double lat_r = latitude * kPoint2dPi / 180;
  const double lng_r = longitude * kPoint2dPi / 180;
  const double mercator = std::log(std::tan(lat_r * 0.5 + kQuarterPi));
  return {KVTInt32Round(lng_r * kUnitsPerRadian), KVTInt32Round(mercator * kUnitsPerRadian)};
}

KVTPoint2D KVTPoint2DMakeWithCoordinate(KVTCoordinate c) {
  if (c.latitude == kKVTCoordinateInvalid.latitude ||
      c.longitude == kKVTCoordinateInvalid.longitude) {
    return KVTPoint2DMakeWithLatLong(0, 0);
  }
  return KVTPoint2DMakeWithLatLong(c.latitude, c.longitude);
}

KVTPoint2D KVTPoint2DMakeWithCLCoordinate(platform::corelocation::LocationCoordinate2D c) {
  // Both components must match, because -180 alone is a real longitude and has to be projected.
  if (c.latitude == kLocationCoordinate2DInvalid.latitude &&
      c.longitude == kLocationCoordinate2DInvalid.longitude) {
    return KVTPoint2DMakeWithLatLong(0, 0);
  }
  return KVTPoint2DMakeWithLatLong(c.latitude, c.longitude);
}

// An int32 in this unit reaches about 214.7 degrees, which covers every longitude. One world unit
// is about 3.4 of these steps, so a value need not survive the way there and back.
KVTPoint2D KVTPoint2DMakeWithLatLongE7(int32_t latitude_e7, int32_t longitude_e7) {
  return KVTPoint2DMakeWithLatLong(latitude_e7 * 1e-7, longitude_e7 * 1e-7);
}

KVTPoint2D KVTPoint2DMakeWithBearingAndLength(double bearing, double length) {
  const double radians = bearing * kPoint2dPi / 180;
  // Sine goes to x and cosine to y because bearings start at north: bearing 90 with length 100
  // gives (100, 0).
  return {TruncateToInt32(std::sin(radians) * length), TruncateToInt32(std::cos(radians) * length)};
}

KVTCoordinate KVTPoint2DToCoordinate(KVTPoint2D p) {
  return {KVTPoint2DLatitude(p), KVTPoint2DLongitude(p)};
}

platform::corelocation::LocationCoordinate2D KVTPoint2DToCLCoordinate(KVTPoint2D p) {
  return {KVTPoint2DLatitude(p), KVTPoint2DLongitude(p)};
}

double KVTPoint2DLatitude(KVTPoint2D p) {
  // Half the angle is formed first and then doubled. At y = 0 the arctangent of 1 cancels against
  // pi/4. The largest 32-bit y gives about 89.9996 degrees, so the poles are not reached.
  double v = std::atan(std::exp(p.y * kRadiansPerUnit)) - kQuarterPi;
  v = v + v;
  return v * 180 / kPoint2dPi;
}

double KVTPoint2DLongitude(KVTPoint2D p) {
  // |x| < 2^31 keeps v within (-720, 720), so each loop runs at most twice.
  double v = KVTPoint2DLongitudeWithoutWrap(p);
  while (v > 180) v -= 360;
  while (v < -180) v += 360;
  return v;
}

double KVTPoint2DLongitudeWithoutWrap(KVTPoint2D p) {
  return p.x * kRadiansPerUnit * 180 / kPoint2dPi;
}

int32_t KVTPoint2DLatitudeE5(KVTPoint2D p) {
  return KVTInt32Round(KVTPoint2DLatitude(p) * 1e5);
}
int32_t KVTPoint2DLatitudeE6(KVTPoint2D p) {
  return KVTInt32Round(KVTPoint2DLatitude(p) * 1e6);
}
int32_t KVTPoint2DLatitudeE7(KVTPoint2D p) {
  return KVTInt32Round(KVTPoint2DLatitude(p) * 1e7);
}
int32_t KVTPoint2DLongitudeE5(KVTPoint2D p) {
  return KVTInt32Round(KVTPoint2DLongitude(p) * 1e5);
}
int32_t KVTPoint2DLongitudeE6(KVTPoint2D p) {
  return KVTInt32Round(KVTPoint2DLongitude(p) * 1e6);
}
// The wrapped longitude is at most 180 degrees in size, so the scaled value stays within 1.8e9 and
// fits an int32.
int32_t KVTPoint2DLongitudeE7(KVTPoint2D p) {
  return KVTInt32Round(KVTPoint2DLongitude(p) * 1e7);
}

// Only x is periodic; y stops at the edge. (536870912, 600000000) becomes (-536870912, 536870911).
KVTPoint2D KVTPoint2DWrapXAndClampY(KVTPoint2D p) {
  KVTPoint2D w = KVTPoint2DWrapX(p);
  if (w.y < -kHalfWorld) w.y = -kHalfWorld;
  if (w.y > kHalfWorld - 1) w.y = kHalfWorld - 1;
  return w;
}

// The upper edge is exclusive: longitude 180 projects to x = 2^29 and counts as outside until it
// is wrapped.
bool KVTPoint2DIsOutOfWorldBounds(KVTPoint2D p) {
  return p.x < -kHalfWorld || p.x > kHalfWorld - 1 || p.y < -kHalfWorld || p.y > kHalfWorld - 1;
}

// Measures straight across the map; points on either side of the antimeridian are nearly 2^30
// apart here.
float KVTPoint2DDistanceSquared(KVTPoint2D a, KVTPoint2D b) {
  const float dx = static_cast<float>(WrapSub(a.x, b.x));
  const float dy = static_cast<float>(WrapSub(a.y, b.y));
  return dx * dx + dy * dy;
}

float KVTPoint2DDistance(KVTPoint2D a, KVTPoint2D b) {
  return std::sqrt(KVTPoint2DDistanceSquared(a, b));
}

double KVTPoint2DShortestDistanceMeters(KVTPoint2D a, KVTPoint2D b) {
  // Only y affects the scale, so x is left at 0. One scale serves the whole way. For points in the
  // world square the sum of the y values fits 32 bits.
  const KVTPoint2D middle = {0, WrapAdd(a.y, b.y) / 2};
  return KVTPoint2DShortestDistance(a, b) / KVTPoint2DWorldUnitsPerMeterAtPoint(middle);
}

// Mercator stretches lengths by 1 / cos(latitude): about 26.8 units per metre at the equator and
// twice that at 60 degrees.
double KVTPoint2DWorldUnitsPerMeter(double latitude) {
  return kHalfWorld / (std::cos(latitude * kPoint2dPi / 180) * kHalfCircumferenceMeters);
}

double KVTPoint2DWorldUnitsPerMeterAtPoint(KVTPoint2D p) {
  return KVTPoint2DWorldUnitsPerMeter(KVTPoint2DLatitude(p));
}

int32_t KVTPoint2DMetersToWorldUnits(KVTPoint2D p, double meters) {
  // Rounding comes first, so the truncation only converts and saturates: 10 m at the equator is
  // about 268.2 units and gives 268.
  return TruncateToInt32(std::round(KVTPoint2DWorldUnitsPerMeterAtPoint(p) * meters));
}

std::string KVTPoint2DToString(KVTPoint2D p) {
  // The longest text, two times -2147483648 with punctuation, takes 26 characters and the
  // terminator.
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof(buffer), "(%d, %d)", p.x, p.y);
  return std::string(buffer, static_cast<size_t>(n));
}

uint32_t KVTPoint2DHash(KVTPoint2D p) {
  // Unsigned, so that the subtractions below wrap with a defined result and the right shift brings
  // in zeros for negative y.
  const uint32_t x = static_cast<uint32_t>(p.x);
  const uint32_t y = static_cast<uint32_t>(p.y);
  const uint32_t t = (x - y) ^ (y >> 13);
  return (y - t) ^ (t << 8);
}

double KVTPoint2DBearingToPoint(KVTPoint2D a, KVTPoint2D b) {
  const double dx = WrapSub(b.x, a.x);
  const double dy = WrapSub(b.y, a.y);
  // The arguments are swapped against the usual atan2(y, x), which makes north 0 and east 90. West
  // comes out as -90 and is lifted to 270. Equal points give 0.
  double degrees = std::atan2(dx, dy) * 180 / kPoint2dPi;
  if (degrees < 0) degrees += 360;
  return degrees;
}

double KVTPoint2DBearingDifference(double b1, double b2) {
  // Whole turns are dropped first: 370 and 350 become 10 and 350, d is 340, and the way round is
  // 20.
  const double d = std::fabs(std::fmod(b1, 360) - std::fmod(b2, 360));
  return d > 180 ? 360 - d : d;
}

float KVTPoint2DUninterpolate(KVTPoint2D p, KVTPoint2D a, KVTPoint2D b) {
  // Keeps the divisor from being zero; distinct points differ by at least one unit in a component.
  if (KVTPoint2DsAreEqual(a, b)) return 0;
  const float ux = static_cast<float>(WrapSub(b.x, a.x));
  const float uy = static_cast<float>(WrapSub(b.y, a.y));
  const float wx = static_cast<float>(WrapSub(p.x, a.x));
  const float wy = static_cast<float>(WrapSub(p.y, a.y));
  // For a = (0, 0), b = (10, 0) and p = (5, 3) this is 50 / 100 = 0.5. Feet beyond the ends give
  // values below 0 or above 1.
  return (wx * ux + uy * wy) / (ux * ux + uy * uy);
}

KVTPoint2D KVTPoint2DProject(KVTPoint2D p, KVTPoint2D a, KVTPoint2D b, bool clamp) {
  if (KVTPoint2DsAreEqual(a, b)) return a;
  const float t = KVTPoint2DUninterpolate(p, a, b);
  if (clamp) {
    // The ends are returned as they are, since recomputing b through a float offset could miss it
    // by some units on long segments.
    if (t <= 0) return a;
    if (t >= 1) return b;
  }
  // A NaN parameter truncates to 0 and so gives a.
  return {WrapAdd(a.x, TruncateToInt32(t * static_cast<float>(WrapSub(b.x, a.x)))),
          WrapAdd(a.y, TruncateToInt32(t * static_cast<float>(WrapSub(b.y, a.y))))};
}

float KVTPoint2DDistanceToLineSegment(KVTPoint2D p, KVTPoint2D a, KVTPoint2D b,
                                      KVTPoint2D* closest) {
  const KVTPoint2D q = KVTPoint2DProject(p, a, b, true);
  if (closest != nullptr) *closest = q;
  // Measures to the truncated integer point that is also handed out, so distance and closest point
  // agree. The inputs are copies, so closest may point at the caller's own p.
  return KVTPoint2DDistance(p, q);
}

float KVTPoint2DDistanceToLineSegmentSquared(KVTPoint2D p, KVTPoint2D a, KVTPoint2D b,
                                             KVTPoint2D* closest) {
  const KVTPoint2D q = KVTPoint2DProject(p, a, b, true);
  if (closest != nullptr) *closest = q;
  return KVTPoint2DDistanceSquared(p, q);
}

KVTPoint2D KVTPoint2DInterpolateShortest(KVTPoint2D a, KVTPoint2D b, float t) {
  int32_t d = WrapSub(b.x, a.x);
  // For x values in the world square one correction is enough. From 536870000 to -536870000, d is
  // -1073740000 and becomes 1824. At t = 0.5 x reaches 536870912, which the final wrap turns into
  // -536870912. Exactly half a world keeps its direction.
  if (d > kHalfWorld) d -= static_cast<int32_t>(kWorld);
  if (d < -kHalfWorld) d += static_cast<int32_t>(kWorld);
  const int32_t x = WrapAdd(a.x, TruncateToInt32(static_cast<float>(d) * t));
  const int32_t y = WrapAdd(a.y, TruncateToInt32(static_cast<float>(WrapSub(b.y, a.y)) * t));
  return KVTPoint2DWrapX({x, y});
}

KVTPoint2D KVTPoint2DRotate(KVTPoint2D p, KVTPoint2D center, double angle) {
  const double s = std::sin(angle);
  const double k = std::cos(angle);
  const double dx = WrapSub(p.x, center.x);
  const double dy = WrapSub(p.y, center.y);
  // The centre is added before truncation, so fractions are cut towards the world origin and not
  // towards the centre.
  return {TruncateToInt32((k * dx - s * dy) + center.x),
          TruncateToInt32((s * dx + k * dy) + center.y)};
}
