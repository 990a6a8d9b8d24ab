/*
 * Converts points between coordinate systems by handing the geometry to the engine's math and
 * camera classes; the code here only repacks arrays and vectors and multiplies one matrix. The
 * pointers are dereferenced unchecked, so none may be null.
 */
#include "panorama/services/coordinate_utils.h"

#include "geo/imagery/viewer/internal/math/math.h"
#include "geo/imagery/viewer/internal/model/camera.h"

namespace math = geo_imagery_viewer::math;

IVVector4d IVGLViewCoordinateUtils::clipCoordinateFromCartesian(
    const IVVector3d* cartesian, const maps_shared::geom::Camera* camera, double) const {
  const geo_imagery_viewer::model::Camera engine_camera(*camera);
  const math::Matrix4d& m = engine_camera.matrix_clip_from_world();
  // The fourth component 1 marks a position rather than a direction, so the matrix's translation
  // applies to it.
  const double p[4] = {(*cartesian)[0], (*cartesian)[1], (*cartesian)[2], 1};
  IVVector4d clip{};
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) clip[row] += m(row, col) * p[col];
  }
  return clip;
}

IVVector3d IVGLViewCoordinateUtils::cartesianFromLngLatAlt(const IVVector3d* lngLatAlt,
                                                           double) const {
  const math::Vector3d globe =
      math::GlobeFromLngLatAlt({(*lngLatAlt)[0], (*lngLatAlt)[1], (*lngLatAlt)[2]});
  return {globe.x, globe.y, globe.z};
}

IVVector3d
IVGLViewCoordinateUtils::lngLatAltFromCartesianForCamera(const maps_shared::geom::Camera* camera,
                                                         const IVVector3d* eyeCoord, double) const {
  const geo_imagery_viewer::model::Camera engine_camera(*camera);
  // Two steps: the camera's matrix takes the point from eye space to Earth-centred coordinates,
  // which the globe function then turns into longitude, latitude and altitude.
  const math::Vector3d world = engine_camera.matrix_world_from_eye().TransformAffine(
      {(*eyeCoord)[0], (*eyeCoord)[1], (*eyeCoord)[2]});
  const math::Vector3d lng_lat_alt = math::LngLatAltFromGlobe(world);
  return {lng_lat_alt.x, lng_lat_alt.y, lng_lat_alt.z};
}
