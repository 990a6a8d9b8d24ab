#pragma once

// KVTVectorMapCameraPosition: the map view's record of where the camera is, the platform-side
// twin of kvtcore::vector::CameraPosition (same fields, same order, no clamping). A plain
// struct.

#include "model/geometry/kvt_point2d.h"

struct KVTVectorMapCameraPosition {
  KVTPoint2D target;
  float zoom;
  double viewingAngle;
  double bearing;
  float centerOffsetRatioX;
  float lookAhead;
  double verticalFOV;
  double targetAltitude;
  float targetAltitudeStrength;
};
