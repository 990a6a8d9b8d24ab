#pragma once

// Conversions between geographic coordinates (longitude, latitude in degrees, altitude in
// metres, in that order), Earth-centred coordinates in metres, a camera's eye space and its clip
// space, with the engine's own camera model built afresh from the camera message at each call.
// The geoid offset is accepted and not used.
//
// Threads: stateless; any thread.

#include <array>

namespace maps_shared::geom {
class Camera;
}  // namespace maps_shared::geom

using IVVector3d = std::array<double, 3>;
using IVVector4d = std::array<double, 4>;

class IVCoordinateUtils {
 public:
  virtual ~IVCoordinateUtils() = default;
  virtual IVVector4d clipCoordinateFromCartesian(const IVVector3d* cartesian,
                                                 const maps_shared::geom::Camera* camera,
                                                 double geoidOffset) const = 0;
  virtual IVVector3d cartesianFromLngLatAlt(const IVVector3d* lngLatAlt,
                                            double geoidOffset) const = 0;
  virtual IVVector3d lngLatAltFromCartesianForCamera(const maps_shared::geom::Camera* camera,
                                                     const IVVector3d* eyeCoord,
                                                     double geoidOffset) const = 0;
};

class IVGLViewCoordinateUtils final : public IVCoordinateUtils {
 public:
  // The point's clip coordinate for the camera, before the perspective divide.
  IVVector4d clipCoordinateFromCartesian(const IVVector3d* cartesian,
                                         const maps_shared::geom::Camera* camera,
                                         double geoidOffset) const override;
  IVVector3d cartesianFromLngLatAlt(const IVVector3d* lngLatAlt, double geoidOffset) const override;
  // The geographic position of a point in the camera's eye space.
  IVVector3d lngLatAltFromCartesianForCamera(const maps_shared::geom::Camera* camera,
                                             const IVVector3d* eyeCoord,
                                             double geoidOffset) const override;
};
