#pragma once

// Screen bounds of point labels: a label's group rectangles (relative to its anchor, unscaled
// pixels, y down) become screen polygons, rotated in the screen plane, laid flat on the ground
// and projected back ("splatted"), or turned by a 3-D orientation, then rounded to half pixels.
// Projection failures give empty results, never errors. Pure functions; any thread.

#include "geometry/lumen/plane_intersects_ray.h"
#include "geometry/lumen/tquaternion.h"
#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/polygon.h"
#include "maps/shared/vuvizar/core/rectangle.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_alignment.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <optional>
#include <vector>

namespace vuvizar::camera {
class ProjectionCallbacks;
}  // namespace vuvizar::camera

namespace vuvizar::plane_util {

using Plane = KVTx_imp::GenericPlane<double>;
using Ray = KVTx_imp::GenericRay<double>;

// The plane through `point` with the unit normal along `normal`.
Plane PlaneFromNormalAndPoint(const KVTx_lumen::math::TVec3<double>& normal,
                              const KVTx_lumen::math::TVec3<double>& point);
std::optional<KVTx_lumen::math::TVec3<double>> Intersect(const Plane& plane, const Ray& ray);

}  // namespace vuvizar::plane_util

namespace vuvizar::labeler {

using Vec3d = KVTx_lumen::math::TVec3<double>;
using Quatd = KVTx_lumen::math::TQuaternion<double>;

// Each coordinate to the nearest half pixel, halves away from zero; NaN stays NaN.
Vec2f RoundScreenBounds(Vec2f point);

// The corners (max x, min y), (max x, max y), (min x, max y), (min x, min y), turned by the
// position's rotation (tenths of a degree) less `bearing` (degrees), and by half a turn more
// when `flipped`; unturned when the position has no rotation and the label is not flipped.
std::vector<Vec2f>
RotateScreenBoundsIfNeeded(const Rectangle<Vec2f>& rect,
                           const dive_raved_client::AbsoluteLabelPosition& position, float bearing,
                           bool flipped);

// The rectangle laid flat around `world_point` at the scale of the ground under `anchor`, and
// projected back, relative to `anchor`. Empty when the ground or a corner cannot be projected.
std::vector<Vec2f> CalculateSplattedBounds(const Rectangle<Vec2f>& rect, Vec2f anchor,
                                           const Vec3d& world_point,
                                           const dive_raved_client::AbsoluteLabelPosition& position,
                                           const camera::ProjectionCallbacks& projection,
                                           bool flipped);

// anchor + p * scale for each point, rounded to half pixels, in order. The points are taken:
// corners made for the call become the polygon's own.
Polygon<Vec2f> ShiftAndScaleScreenBounds(std::vector<Vec2f> points, Vec2f anchor, float scale);
Rectangle<Vec2f> ShiftAndScaleScreenBounds(const Rectangle<Vec2f>& rect, Vec2f anchor, float scale);

// The view ray through a pixel, its direction of unit length.
plane_util::Ray RayThroughScreenPoint(const camera::ProjectionCallbacks& projection, Vec2f p);

// The screen rectangle `rect` taken onto `plane`, turned about `w` by `q` and projected back;
// nothing when a corner misses the plane, cannot be projected or comes out NaN.
std::optional<Polygon<Vec2f>>
CalculateAbsolutelyRotatedBounds(const Rectangle<Vec2f>& rect, const plane_util::Plane& plane,
                                 const camera::ProjectionCallbacks& projection, const Vec3d& w,
                                 const Quatd& q);

}  // namespace vuvizar::labeler
