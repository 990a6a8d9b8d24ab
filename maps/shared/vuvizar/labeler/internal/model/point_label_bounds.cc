/*
 * A rectangle relative to its anchor first becomes four corners, which are turned in the screen
 * plane or sent to the ground and back; only then does ShiftAndScaleScreenBounds scale them, move
 * them to the anchor and round them. The route for 3-D orientations starts instead from a
 * rectangle already placed on screen and casts a ray through its corners onto a plane. Both
 * projecting routes give up at the first corner that fails, so a caller never gets part of an
 * outline. Nothing is kept between calls.
 */
#include "maps/shared/vuvizar/labeler/internal/model/point_label_bounds.h"

#include "maps/shared/vuvizar/core/projection_callbacks.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace vuvizar::plane_util {

Plane PlaneFromNormalAndPoint(const KVTx_lumen::math::TVec3<double>& normal,
                              const KVTx_lumen::math::TVec3<double>& point) {
  const KVTx_lumen::math::TVec3<double> unit = KVTx_lumen::math::Normalize(normal);
  // The offset has to use the unit normal: normal (0, 0, 2) through (0, 0, 5) gives offset 5,
  // where the raw normal would give 10.
  return Plane{unit, KVTx_lumen::math::Dot(unit, point)};
}

std::optional<KVTx_lumen::math::TVec3<double>> Intersect(const Plane& plane, const Ray& ray) {
  KVTx_lumen::math::TVec3<double> hit;
  if (KVTx_imp::collision::PlaneIntersectsRay(plane, ray, &hit) != KVTx_imp::collision::kHit) {
    return std::nullopt;
  }
  return hit;
}

}  // namespace vuvizar::plane_util

namespace vuvizar::labeler {
namespace {

float RoundCoordinate(float c) {
  // Past 2^30 every float is a whole number already, and the integer step below would overflow.
  if (!(std::fabs(c) < 1073741824.0f)) return c;
  const float twice = 2 * c;
  // The half is added in double because float would round the sum: 0.49999997 + 0.5 becomes 1 in
  // float and would truncate to 1 instead of 0.
  const double shifted = static_cast<double>(twice) + (c >= 0 ? 0.5 : -0.5);
  return static_cast<float>(static_cast<int32_t>(shifted)) / 2;
}

}  // namespace

Vec2f RoundScreenBounds(Vec2f point) {
  return Vec2f(RoundCoordinate(point.x), RoundCoordinate(point.y));
}

std::vector<Vec2f>
RotateScreenBoundsIfNeeded(const Rectangle<Vec2f>& rect,
                           const dive_raved_client::AbsoluteLabelPosition& position, float bearing,
                           bool flipped) {
  std::vector<Vec2f> corners = {Vec2f(rect.max().x, rect.min().y), rect.max(),
                                Vec2f(rect.min().x, rect.max().y), rect.min()};
  if (!position.has_rotation() && !flipped) return corners;
  const float degrees = static_cast<float>(position.rotation()) / 10.0f - bearing;
  float a = static_cast<float>(static_cast<double>(degrees) * std::numbers::pi / 180.0);
  if (flipped) a = static_cast<float>(static_cast<double>(a) + std::numbers::pi);
  const float s = std::sin(a);
  const float c = std::cos(a);
  // With y running down, a positive angle turns clockwise on screen: (10, 0) turned by 90 degrees
  // lands on (0, 10), below the anchor.
  for (Vec2f& p : corners) {
    const float x = p.x;
    const float y = p.y;
    p = Vec2f(x * c - y * s, x * s + y * c);
  }
  return corners;
}

std::vector<Vec2f> CalculateSplattedBounds(const Rectangle<Vec2f>& rect, Vec2f anchor,
                                           const Vec3d& world_point,
                                           const dive_raved_client::AbsoluteLabelPosition& position,
                                           const camera::ProjectionCallbacks& projection,
                                           bool flipped) {
  // Bearing 0 is passed because the corners are turned on the ground here; projecting them back
  // brings in the camera's heading.
  std::vector<Vec2f> corners = RotateScreenBoundsIfNeeded(rect, position, 0, flipped);
  // Five pixels to the right of the anchor measure the ground's scale there.
  const std::optional<KVTx_lumen::math::TVec2<int>> m =
      projection.RouteVoMercatorPixelFromViewPixel(Vec2f(anchor.x + 5, anchor.y));
  if (!m || corners.empty()) return {};
  const double dx = world_point.x - m->x;
  const double dy = world_point.y - m->y;
  const double units_per_pixel = std::sqrt(dx * dx + dy * dy) / 5;
  for (Vec2f& p : corners) {
    // Rectangle y runs down, so it is subtracted. If five pixels span 20 world units, the scale is
    // 4, and a corner at (10, 5) lies 40 units along x and 20 back along y.
    const Vec3d q(world_point.x + p.x * units_per_pixel, world_point.y - p.y * units_per_pixel, 0);
    const std::optional<Vec2f> v = projection.ViewPixelFromWorldPoint(q);
    if (!v) return {};
    p = Vec2f(v->x - anchor.x, v->y - anchor.y);
  }
  return corners;
}

Polygon<Vec2f> ShiftAndScaleScreenBounds(std::vector<Vec2f> points, Vec2f anchor, float scale) {
  for (Vec2f& p : points) {
    p = RoundScreenBounds(Vec2f(anchor.x + p.x * scale, anchor.y + p.y * scale));
  }
  return Polygon<Vec2f>(std::move(points));
}

Rectangle<Vec2f> ShiftAndScaleScreenBounds(const Rectangle<Vec2f>& rect, Vec2f anchor,
                                           float scale) {
  const Vec2f a =
      RoundScreenBounds(Vec2f(anchor.x + rect.min().x * scale, anchor.y + rect.min().y * scale));
  const Vec2f b =
      RoundScreenBounds(Vec2f(anchor.x + rect.max().x * scale, anchor.y + rect.max().y * scale));
  // A negative scale swaps the corners, so they are sorted again: (1, 2)-(3, 4) at scale -1 about
  // the origin becomes (-3, -4)-(-1, -2).
  return Rectangle<Vec2f>(Vec2f(std::fmin(a.x, b.x), std::fmin(a.y, b.y)),
                          Vec2f(std::fmax(a.x, b.x), std::fmax(a.y, b.y)));
}

plane_util::Ray RayThroughScreenPoint(const camera::ProjectionCallbacks& projection, Vec2f p) {
  plane_util::Ray ray = projection.WorldRayFromViewPixel(p);
  ray.direction = ray.direction / KVTx_lumen::math::Length(ray.direction);
  return ray;
}

std::optional<Polygon<Vec2f>>
CalculateAbsolutelyRotatedBounds(const Rectangle<Vec2f>& rect, const plane_util::Plane& plane,
                                 const camera::ProjectionCallbacks& projection, const Vec3d& w,
                                 const Quatd& q) {
  using KVTx_lumen::math::Dot;
  using KVTx_lumen::math::Normalize;
  // The order matters: corner 0 is bottom left, 1 bottom right and 3 top left, which is what makes
  // the differences below the right and up axes.
  const Vec2f corners[4] = {Vec2f(rect.min().x, rect.max().y), rect.max(),
                            Vec2f(rect.max().x, rect.min().y), rect.min()};
  Vec3d hits[4];
  for (int i = 0; i < 4; ++i) {
    const std::optional<Vec3d> h =
        plane_util::Intersect(plane, RayThroughScreenPoint(projection, corners[i]));
    if (!h) return std::nullopt;
    hits[i] = *h;
  }
  const Vec3d up = Normalize(hits[3] - hits[0]);
  const Vec3d right = Normalize(hits[1] - hits[0]);
  std::vector<Vec2f> points;
  points.reserve(4);
  for (const Vec3d& h : hits) {
    const Vec3d local(Dot(h - w, right), Dot(h - w, up), 0);
    const std::optional<Vec2f> v = projection.ViewPixelFromWorldPoint(w + q.Rotate(local));
    if (!v) return std::nullopt;
    const Vec2f r = RoundScreenBounds(*v);
    if (std::isnan(r.x) || std::isnan(r.y)) return std::nullopt;
    points.push_back(r);
  }
  return Polygon<Vec2f>(std::move(points));
}

}  // namespace vuvizar::labeler
