#pragma once

// The WGS84 ellipsoid: geodetic points (latitude and longitude in radians, altitude in metres
// above the ellipsoid) to and from Earth-centred, Earth-fixed positions in metres, in the Z-up
// frame (x through latitude 0 longitude 0, y through longitude 90 east, z through the North
// Pole), and the geodetic up direction (surface normal) at a point.
//
// The inverse is Bowring's method with one step: within a millimetre of the exact geodetic
// point for positions near the surface. Pure functions, safe on any thread; NaN input gives NaN
// output, never a trap.

namespace maps_util::coordinates::three_dim::core {

struct Wgs84Point {
  double latitude = 0;   // radians
  double longitude = 0;  // radians
  double altitude = 0;   // metres
};

struct Vector3d {
  double x = 0;
  double y = 0;
  double z = 0;
};

inline constexpr double kSemiMajorAxis = 6378137.0;
inline constexpr double kSemiMinorAxis = 6356752.31424518;

// The position and the unit normal. The normal is the difference between the positions one
// metre higher and at the altitude, each component taken with one rounding, normalised; where
// that difference vanishes (it cannot for finite input) both outputs are zero.
void Wgs84ToEcefAndSurfaceNormal(const Wgs84Point& point, Vector3d& position, Vector3d& normal);
Vector3d Wgs84ToEcef(const Wgs84Point& point);
Vector3d EcefNormalForPoint(const Wgs84Point& point);
// The normal at the geodetic point of an Earth-centred position.
Vector3d EcefNormalForPoint(const Vector3d& position);
// The origin gives latitude 0 (the horizontal distance is kept from 0 to avoid a division by
// zero).
Wgs84Point EcefToWgs84(const Vector3d& position);
// The position at `altitude` above the point whose geodetic up direction is the unit vector
// `direction`; its normal goes to `normal` when that is not null.
Vector3d S2ToEcef(const Vector3d& direction, double altitude, Vector3d* normal);

}  // namespace maps_util::coordinates::three_dim::core
