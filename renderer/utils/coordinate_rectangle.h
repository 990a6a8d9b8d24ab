#pragma once

// Functions of KVTCoordinateRectangle (model/geometry/kvt_coordinate.h): a centre and a span in
// degrees. The containment test of a coordinate takes longitudes across the antimeridian into
// account; the tests between two rectangles compare plain intervals. A rectangle is invalid
// when any component is the largest double (kKVTCoordinateRectangleInvalid).
//
// Pure functions, safe on any thread.

#include "model/geometry/kvt_coordinate.h"

#include <limits>

namespace kvtcore::model {
class WrappedRectangle2D;
}  // namespace kvtcore::model

inline constexpr KVTCoordinateRectangle kKVTCoordinateRectangleInvalid = {
    {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()},
    {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()}};

inline KVTCoordinateRectangle KVTCoordinateRectangleMake(KVTCoordinate center, KVTCoordinate span) {
  return {center, span};
}
inline KVTCoordinateRectangle KVTCoordinateRectangleMakeCenterSpan(double latitude,
                                                                   double longitude,
                                                                   double latitude_span,
                                                                   double longitude_span) {
  return {{latitude, longitude}, {latitude_span, longitude_span}};
}

bool KVTCoordinateRectangleIsValid(const KVTCoordinateRectangle& r);
// All four components 0.
bool KVTCoordinateRectangleIsEmpty(const KVTCoordinateRectangle& r);
// Centre minus (plus) half the spans; kKVTCoordinateInvalid for an invalid rectangle.
KVTCoordinate KVTCoordinateRectangleLow(const KVTCoordinateRectangle& r);
KVTCoordinate KVTCoordinateRectangleHigh(const KVTCoordinateRectangle& r);

// Inclusive. Longitudes are wrapped first: a rectangle centred at 179 with a span of 4 holds
// longitude -179.
bool KVTCoordinateRectangleContainsCoordinate(const KVTCoordinateRectangle& r, KVTCoordinate c);
// Both intervals overlap (touching counts), without wrapping.
bool KVTCoordinateRectanglesIntersect(const KVTCoordinateRectangle& a,
                                      const KVTCoordinateRectangle& b);
// `b`'s intervals lie within `a`'s, without wrapping.
bool KVTCoordinateRectangleContainsCoordinateRectangle(const KVTCoordinateRectangle& a,
                                                       const KVTCoordinateRectangle& b);
// The rectangle between the minima and the maxima of two corners given in any order.
KVTCoordinateRectangle KVTCoordinateRectangleFromBoundingCoords(double latitude1, double longitude1,
                                                                double latitude2,
                                                                double longitude2);
// From the plain corners of a world rectangle: the centre latitude is the mean of the corner
// latitudes (not the Mercator midpoint), the centre longitude that of the world midpoint of the
// corners, and the longitude span runs east from the low corner, across the antimeridian when
// the rectangle does.
KVTCoordinateRectangle
KVTCoordinateRectangleMakeFromWrappedRectangle2D(const kvtcore::model::WrappedRectangle2D& rect);
