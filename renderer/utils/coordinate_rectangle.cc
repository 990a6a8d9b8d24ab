/*
 * Turns a centre and span into corners and back, and answers containment and overlap questions on
 * the result. The tests between two rectangles work on the low and high corners as plain numbers,
 * while the test of a single coordinate wraps its longitudes first. World rectangles come in
 * through their unwrapped corners, so one that crosses the antimeridian keeps its eastward extent.
 * Nothing is stored between calls.
 */
#include "renderer/utils/coordinate_rectangle.h"

#include "model/geometry/kvt_point2d.h"
#include "model/geometry/scalar_math.h"
#include "model/geometry/wrapped_rectangle2d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Marks a component as invalid. It is compared exactly, so a value that has been through
// arithmetic no longer matches it.
constexpr double kInvalid = std::numeric_limits<double>::max();

}  // namespace

bool KVTCoordinateRectangleIsValid(const KVTCoordinateRectangle& r) {
  // One marked component is enough to make the whole rectangle invalid. NaN differs from the
  // marker and therefore passes.
  return r.center.latitude != kInvalid && r.center.longitude != kInvalid &&
         r.span.latitude != kInvalid && r.span.longitude != kInvalid;
}

bool KVTCoordinateRectangleIsEmpty(const KVTCoordinateRectangle& r) {
  return r.center.latitude == 0 && r.center.longitude == 0 && r.span.latitude == 0 &&
         r.span.longitude == 0;
}

KVTCoordinate KVTCoordinateRectangleLow(const KVTCoordinateRectangle& r) {
  // Without this check the marker would be halved into the sum: the low corner of the invalid
  // rectangle would be half the largest double, which no longer reads as invalid.
  if (!KVTCoordinateRectangleIsValid(r)) return kKVTCoordinateInvalid;
  return {r.center.latitude - r.span.latitude / 2, r.center.longitude - r.span.longitude / 2};
}

KVTCoordinate KVTCoordinateRectangleHigh(const KVTCoordinateRectangle& r) {
  // Here the unchecked sum would overflow to infinity, which does not match the marker either.
  if (!KVTCoordinateRectangleIsValid(r)) return kKVTCoordinateInvalid;
  return {r.center.latitude + r.span.latitude / 2, r.center.longitude + r.span.longitude / 2};
}

bool KVTCoordinateRectangleContainsCoordinate(const KVTCoordinateRectangle& r, KVTCoordinate c) {
  const double half_latitude = r.span.latitude / 2;
  // The condition is written as a negation so that a NaN latitude, which fails both comparisons,
  // is rejected.
  if (!(c.latitude >= r.center.latitude - half_latitude &&
        c.latitude <= r.center.latitude + half_latitude)) {
    return false;
  }
  const double low = KVTWrapLongitude(r.center.longitude - r.span.longitude / 2);
  const double high = KVTWrapLongitude(r.center.longitude + r.span.longitude / 2);
  const double x = KVTWrapLongitude(c.longitude);
  // After wrapping, low lies above high when the rectangle crosses the antimeridian. Centre 179
  // with span 4 gives 177 and -179, so a longitude is inside if it is at least 177 or at most
  // -179.
  if (low > high) return x >= low || x <= high;
  return low <= x && x <= high;
}

bool KVTCoordinateRectanglesIntersect(const KVTCoordinateRectangle& a,
                                      const KVTCoordinateRectangle& b) {
  const KVTCoordinate a_low = KVTCoordinateRectangleLow(a), a_high = KVTCoordinateRectangleHigh(a);
  const KVTCoordinate b_low = KVTCoordinateRectangleLow(b), b_high = KVTCoordinateRectangleHigh(b);
  return a_low.latitude <= b_high.latitude && b_low.latitude <= a_high.latitude &&
         a_low.longitude <= b_high.longitude && b_low.longitude <= a_high.longitude;
}

bool KVTCoordinateRectangleContainsCoordinateRectangle(const KVTCoordinateRectangle& a,
                                                       const KVTCoordinateRectangle& b) {
  const KVTCoordinate a_low = KVTCoordinateRectangleLow(a), a_high = KVTCoordinateRectangleHigh(a);
  const KVTCoordinate b_low = KVTCoordinateRectangleLow(b), b_high = KVTCoordinateRectangleHigh(b);
  return a_low.latitude <= b_low.latitude && b_high.latitude <= a_high.latitude &&
         a_low.longitude <= b_low.longitude && b_high.longitude <= a_high.longitude;
}

KVTCoordinateRectangle KVTCoordinateRectangleFromBoundingCoords(double latitude1, double longitude1,
                                                                double latitude2,
                                                                double longitude2) {
  // Sorting each axis on its own accepts any two opposite corners. Longitudes are not wrapped: 170
  // and -170 give centre 0 and span 340, not the 20 degrees across the antimeridian.
  const double min_lat = std::min(latitude1, latitude2), max_lat = std::max(latitude1, latitude2);
  const double min_lng = std::min(longitude1, longitude2),
               max_lng = std::max(longitude1, longitude2);
  return {{(min_lat + max_lat) / 2, (min_lng + max_lng) / 2},
          {max_lat - min_lat, max_lng - min_lng}};
}

KVTCoordinateRectangle
KVTCoordinateRectangleMakeFromWrappedRectangle2D(const kvtcore::model::WrappedRectangle2D& rect) {
  // The unwrapped high corner may lie past the world's edge, which keeps the midpoint below
  // between the corners. The midpoint itself can then fall outside the world and is wrapped back
  // in x.
  const KVTPoint2D low = rect.unwrapped().min_point().point();
  const KVTPoint2D high = rect.unwrapped().max_point().point();
  const double low_latitude = KVTPoint2DLatitude(low);
  const double high_latitude = KVTPoint2DLatitude(high);
  // Halved toward zero; the sum of two 32-bit values halved fits in 32 bits again.
  const KVTPoint2D center = KVTPoint2DWrapX({static_cast<int32_t>((int64_t{low.x} + high.x) / 2),
                                             static_cast<int32_t>((int64_t{low.y} + high.y) / 2)});
  // Adding 360 before the remainder keeps the longitude span from going negative: from 170 to -170
  // the difference is -340, which becomes 20.
  return {{(low_latitude + high_latitude) / 2, KVTPoint2DLongitude(center)},
          {high_latitude - low_latitude,
           std::fmod(KVTPoint2DLongitude(high) - KVTPoint2DLongitude(low) + 360, 360)}};
}
