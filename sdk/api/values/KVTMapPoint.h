#pragma once

// KVTMapPoint: the projected plane of the public interface. The world spans x from -1 to 1
// (x = longitude / 180, so the plane wraps at x = +-1) and y is the Mercator ordinate divided by
// pi (y = +-1 at latitude +-85.0511). Distances and interpolation take the shorter way across
// the wrap. Pure functions; nothing is validated, wrapped or clamped.

#include "platform/corelocation/coordinate/location_coordinate.h"

struct KVTMapPoint {
  double x;
  double y;
};

KVTMapPoint KVTProject(platform::corelocation::LocationCoordinate2D coordinate);
platform::corelocation::LocationCoordinate2D KVTUnproject(KVTMapPoint point);
// From a (t = 0) to b (t = 1) the shorter way in x; the result's x may reach 1 but no further.
KVTMapPoint KVTMapPointInterpolate(KVTMapPoint a, KVTMapPoint b, double t);
double KVTMapPointDistance(KVTMapPoint a, KVTMapPoint b);

double KVTMercatorX(double longitude);
double KVTMercatorY(double latitude);
double KVTInvMercatorLongitude(double x);
double KVTInvMercatorLatitude(double y);
