#pragma once

// Scalar helpers of world geometry: rounding to 32-bit integers, wrapping of longitudes and
// headings, clamping of latitudes, reduction into modular ranges, powers of two and the
// great-circle terms. Pure functions of their arguments, safe on any thread; every input,
// including NaN and infinities, has a defined answer.

#include <cstdint>

// Nearest integer, halves away from zero, saturating at the 32-bit bounds; NaN gives
// -2147483648. The half is added in double first, so 0.49999999999999994 rounds to 1.
int32_t KVTInt32Round(double v);

// v - 360 * floor((v + 180) / 360): longitudes in [-180, 180).
double KVTWrapLongitude(double v);

// Latitudes clamped to [-90, 90]; NaN passes through.
double KVTClampLatitude(double v);

// v - 360 * floor(v / 360): headings in [0, 360).
double KVTWrapHeading(double v);

// v when low <= v < high; otherwise v reduced into the range of width high - low.
double KVTClampToModRange(double v, double low, double high);

// Reduces both ends into [low, high) and then lets the interval run the short way around, so
// the greater end may be moved below `low`.
void KVTNormalizeIntervalToModRange(double* start, double* end, double low, double high);

// The central angle in radians between two points given in radians (lat1, lng1, lat2, lng2).
double KVTDistanceUnitRadius(double lat1, double lng1, double lat2, double lng2);

// The initial bearing from the first point to the second, both in radians; radians, in the
// range of atan2.
double KVTInitialBearing(double lat1, double lng1, double lat2, double lng2);

namespace kvtcore::math {

// The same rule as KVTInt32Round, as one routine for any input.
int32_t Int32RoundSlow(double v);

// 1 for 0; the smallest power of two >= n; 0 above 2^31.
uint32_t RoundUpToPowerOfTwo(uint32_t n);

// The haversine of the central angle between two latitudes `delta_longitude` apart (all in
// radians): sin^2((lat1 - lat2) / 2) + cos(lat1) cos(lat2) sin^2(delta_longitude / 2). Not a
// length.
double HaversineDistance(double lat1, double lat2, double delta_longitude);

}  // namespace kvtcore::math
