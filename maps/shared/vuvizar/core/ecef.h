#pragma once

// vuvizar::ecef: latitude and longitude in degrees (with an altitude in metres above the WGS84
// ellipsoid) to Earth-centred positions and surface normals, in the Z-up frame or its Y-up
// form (x, z, -y), and back (the altitude is dropped on the way back).
//
// Pure functions, safe on any thread.

#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/mercator.h"

#include <utility>

namespace vuvizar::ecef {

// Position first, unit normal second.
std::pair<KVTx_lumen::math::TVec3<double>, KVTx_lumen::math::TVec3<double>>
LatLngToEcefZUp(const LatLngDegrees& lat_lng, double altitude);
std::pair<KVTx_lumen::math::TVec3<double>, KVTx_lumen::math::TVec3<double>>
LatLngToEcefYUp(const LatLngDegrees& lat_lng, double altitude);

LatLngDegrees EcefZUpToLatLng(const KVTx_lumen::math::TVec3<double>& position);
LatLngDegrees EcefYUpToLatLng(const KVTx_lumen::math::TVec3<double>& position);

}  // namespace vuvizar::ecef
