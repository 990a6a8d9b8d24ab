#pragma once

// vuvizar::camera::ProjectionCallbacks: how the label placement engine projects between the
// view and the world: view pixels (y down, from the top-left corner) to world rays and Mercator
// points, world points to view pixels and clip depths, the culling test, the perspective scale
// of a label and distances to the camera target. World points are in the coordinate space of
// the camera that made the implementation (see ProjectionCallbacksSnapshot).
//
// Implementations are immutable; every operation is const and may be called from any thread.

#include "geometry/lumen/plane_intersects_ray.h"
#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/mercator.h"
#include "schemas/vuvizar/camera/projection_snapshot.schema.h"

#include <memory>
#include <optional>

namespace vuvizar::camera {

class ProjectionCallbacks {
 public:
  using Vec2f = KVTx_lumen::math::TVec2<float>;
  using Vec2i = KVTx_lumen::math::TVec2<int>;
  using Vec3d = KVTx_lumen::math::TVec3<double>;
  using Ray = KVTx_imp::GenericRay<double>;

  virtual ~ProjectionCallbacks() = default;

  virtual Ray WorldRayFromViewPixel(const Vec2f& pixel) const = 0;
  // Nothing for a point behind the camera (or beyond the globe's horizon).
  virtual std::optional<Vec2f> ViewPixelFromWorldPoint(const Vec3d& point) const = 0;
  virtual std::optional<float> ClipDepthFromWorldPoint(const Vec3d& point) const = 0;
  virtual std::optional<Vec2f> ViewPixelFromLatLng(const LatLngDegrees& lat_lng,
                                                   std::optional<double> altitude) const = 0;
  // The integer world x, y under a pixel; nothing where the pixel sees no ground.
  virtual std::optional<Vec2i> RouteVoMercatorPixelFromViewPixel(const Vec2f& pixel) const = 0;
  // How much larger than at the camera target a label at the point appears, in [0.75, 1.15].
  virtual float GetPerspectiveScale(const Vec3d& point) const = 0;
  virtual bool WorldPointInCullingFrustum(const Vec3d& point, float margin_pixels) const = 0;
  virtual std::optional<Vec3d> WorldPointFromLatLng(const LatLngDegrees& lat_lng,
                                                    std::optional<double> altitude) const = 0;
  virtual LatLngDegrees LatLngFromWorldPoint(const Vec3d& point) const = 0;
  // Metres; -1 when there is no target or no way to measure.
  virtual float GetMetersFromCameraTarget(const Vec3d& point) const = 0;
  // A copy owned by the caller.
  virtual std::unique_ptr<ProjectionCallbacks> Snapshot() const = 0;
  virtual ProjectionSnapshot Serialize() const = 0;
};

}  // namespace vuvizar::camera
