/*
 * Converts between latitude and longitude and a flat Mercator plane, and measures and blends
 * points there. KVTProject and KVTUnproject pair the single-axis functions, which undo each other
 * up to rounding. Interpolation and distance work on projected points and treat x as a circle of
 * circumference 2.
 */
#include "sdk/api/values/KVTMapPoint.h"

#include <cmath>

namespace kvt_map_point {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kOneOver180 = 0.005555555555555556;

double Lerp(double a, double b, double t) {
  return a * (1 - t) + b * t;
}

}  // namespace kvt_map_point

double KVTMercatorX(double longitude) {
  return longitude * kvt_map_point::kOneOver180;
}

double KVTMercatorY(double latitude) {
  using namespace kvt_map_point;
  // Grows without bound towards the poles, so a latitude near 90 gives a very large y.
  return std::log(std::tan(latitude * kRadiansPerDegree * 0.5 + kQuarterPi)) / kPi;
}

double KVTInvMercatorLongitude(double x) {
  return x * 180;
}

double KVTInvMercatorLatitude(double y) {
  using namespace kvt_map_point;
  return (2 * std::atan(std::exp(y * kPi)) - kHalfPi) * kDegreesPerRadian;
}

KVTMapPoint KVTProject(platform::corelocation::LocationCoordinate2D coordinate) {
  return {KVTMercatorX(coordinate.longitude), KVTMercatorY(coordinate.latitude)};
}

platform::corelocation::LocationCoordinate2D KVTUnproject(KVTMapPoint point) {
  return {KVTInvMercatorLatitude(point.y), KVTInvMercatorLongitude(point.x)};
}

KVTMapPoint KVTMapPointInterpolate(KVTMapPoint a, KVTMapPoint b, double t) {
  using kvt_map_point::Lerp;
  const double y = Lerp(a.y, b.y, t);
  if (std::fabs(a.x - b.x) <= 1) return {Lerp(a.x, b.x, t), y};
  // More than half the world apart: go across the wrap by lifting the western end a world east.
  double ax = a.x;
  double bx = b.x;
  // From x = 0.9 to -0.9, b is lifted to 1.1; t = 0.75 gives 1.05, which wraps back to -0.95.
  if (ax < bx) {
    ax += 2;
  } else {
    bx += 2;
  }
  double x = Lerp(ax, bx, t);
  if (x > 1) x -= 2;
  return {x, y};
}

double KVTMapPointDistance(KVTMapPoint a, KVTMapPoint b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  double horizontal = dx * dx;
  // The square exceeds 1 exactly when |dx| does. For dx = 1.8 the way across the wrap is 0.2.
  if (horizontal > 1) {
    const double across = 2 - std::fabs(dx);
    horizontal = across * across;
  }
  return std::sqrt(horizontal + dy * dy);
}
