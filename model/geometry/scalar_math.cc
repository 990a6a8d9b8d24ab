/*
 * Rounds doubles to int32, wraps and clamps angles in degrees, and derives great-circle distance
 * and bearing from radians. Nothing here keeps state. Rounding takes a fast path for values well
 * within int32 and leaves NaN and the extremes to a saturating one.
 */
#include "model/geometry/scalar_math.h"

#include <bit>
#include <cmath>
#include <limits>

namespace kvtcore::math {

int32_t Int32RoundSlow(double v) {
  if (std::isnan(v)) return std::numeric_limits<int32_t>::min();
  const double t = std::signbit(v) ? v + -0.5 : v + 0.5;
  // Saturate before the cast, which is undefined for a double outside int32.
  if (t >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (t <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(t);
}

uint32_t RoundUpToPowerOfTwo(uint32_t n) {
  // No higher power of two fits in 32 bits, and bit_ceil is undefined there.
  if (n > (1u << 31)) return 0;
  return std::bit_ceil(n);  // bit_ceil(0) is 1
}

// Gives the squared sine of half the central angle, not yet a distance; KVTDistanceUnitRadius
// finishes it.
double HaversineDistance(double lat1, double lat2, double delta_longitude) {
  const double half_lng = std::sin(delta_longitude / 2);
  const double half_lat = std::sin((lat1 - lat2) / 2);
  return (std::cos(lat1) * (half_lng * half_lng)) * std::cos(lat2) + half_lat * half_lat;
}

}  // namespace kvtcore::math

int32_t KVTInt32Round(double v) {
  // Inside this range the biased value truncates into int32 without a saturation check.
  if (v >= -2147483647.0 && v <= 2147483646.0) {
    return static_cast<int32_t>(std::signbit(v) ? v + -0.5 : v + 0.5);
  }
  return kvtcore::math::Int32RoundSlow(v);
}

double KVTWrapLongitude(double v) {
  // 190 gives -170, and 180 itself becomes -180.
  return v - 360 * std::floor((v + 180) / 360);
}

double KVTClampLatitude(double v) {
  if (v > 90) return 90;
  if (v < -90) return -90;
  return v;
}

double KVTWrapHeading(double v) {
  return v - 360 * std::floor(v / 360);
}

double KVTClampToModRange(double v, double low, double high) {
  if (low <= v && v < high) return v;
  const double r = high - low;
  // fmod keeps its dividend's sign, so r is added before the second fmod: in [-180, 180), -190
  // goes through -10 and 350 to 170.
  return low + std::fmod(r + std::fmod(v - low, r), r);
}

void KVTNormalizeIntervalToModRange(double* start, double* end, double low, double high) {
  const double r = high - low;
  *start = KVTClampToModRange(*start, low, high);
  *end = KVTClampToModRange(*end, low, high);
  // More than half a range apart, the larger end moves down a turn, possibly below low: 170 and
  // -170 become -190 and -170.
  if (std::fabs(*end - *start) > r / 2) {
    if (*start > *end) {
      *start -= r;
    } else {
      *end -= r;
    }
  }
}

double KVTDistanceUnitRadius(double lat1, double lng1, double lat2, double lng2) {
  const double h = kvtcore::math::HaversineDistance(lat1, lat2, lng1 - lng2);
  const double half = std::asin(std::sqrt(h));
  return half + half;
}

double KVTInitialBearing(double lat1, double lng1, double lat2, double lng2) {
  const double delta = lng2 - lng1;
  const double half = std::sin(delta / 2);
  const double cos_lat2 = std::cos(lat2);
  return std::atan2(cos_lat2 * std::sin(delta),
                    std::sin(lat2 - lat1) + 2 * std::sin(lat1) * cos_lat2 * (half * half));
}
