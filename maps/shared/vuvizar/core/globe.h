#pragma once

// vuvizar::globe: the globe of the globe camera, a perfect sphere of radius 6,371,010 m
// centred at the origin of the Z-up Earth-centred frame, and its link to latitude and
// longitude and to the integer Mercator world.
//
// Pure functions, safe on any thread.

#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/mercator.h"

namespace vuvizar::globe {

inline constexpr double kRadius = 6371010.0;

KVTx_lumen::math::TVec3<double> FromLatLong(const LatLngDegrees& lat_lng);
KVTx_lumen::math::TVec3<double> FromMercatorPixel(const KVTx_lumen::math::TVec2<int>& pixel);
// The latitude and longitude of the direction of v (its length does not matter).
LatLngDegrees ToLatLong(const KVTx_lumen::math::TVec3<double>& v);
// The normalised Mercator point of that direction.
KVTx_lumen::math::TVec2<int> ToMercatorPixel(const KVTx_lumen::math::TVec3<double>& v);
// True when `point` lies farther from `eye` than the eye's tangent distance to the globe.
bool IsBeyondHorizon(const KVTx_lumen::math::TVec3<double>& point,
                     const KVTx_lumen::math::TVec3<double>& eye);

}  // namespace vuvizar::globe
