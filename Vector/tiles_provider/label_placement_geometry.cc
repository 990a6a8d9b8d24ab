/*
 * Converts between label rectangles, world directions and screen pixels. The matrices work with y
 * up while projected points have y down, so each crossing between the two negates y. Both bounds
 * functions carry all four corners through and enclose them, since after a turn or a projection
 * any corner can be the outermost.
 */
#include "Vector/tiles_provider/label_placement_geometry.h"

#include "model/geometry/kvt_point2d.h"
#include "model/polyline/kvt_polyline2f.h"
#include "renderer/vector/camera.h"

#include <cmath>
#include <vector>

namespace kvtcore::vector {

// Multiplies column vectors: a quarter turn takes (1, 0) to (0, 1). The last column keeps the
// identity's zero translation, which callers may fill in afterwards.
math::Matrix4f RotationAboutZ(float radians) {
  const float c = std::cos(radians), sn = std::sin(radians);
  math::Matrix4f m = math::Matrix4f::Identity();
  m(0, 0) = c;
  m(1, 0) = sn;
  m(0, 1) = -sn;
  m(1, 1) = c;
  return m;
}

// Projects p and a second point one step away, then measures the angle between them on screen, so
// heading and tilt enter through the projection alone. For a quarter turn the step is (0, -1000).
math::Matrix4f ComputeRotationMatrix(const Camera& camera, const model::Point2D& p, float radians) {
  const math::Vector2f s = camera.GetScreenCoordinatesPx(p);
  // A long step, so that truncating it to whole world units barely moves its direction.
  const KVTPoint2D step{static_cast<int32_t>(1000 * std::cos(radians)),
                        static_cast<int32_t>(-1000 * std::sin(radians))};
  const math::Vector2f q = camera.GetScreenCoordinatesPx(KVTPoint2DAdd(p.point(), step));
  // Screen y grows downward; the rotation is for y growing upward.
  return RotationAboutZ(std::atan2(-(q.y - s.y), q.x - s.x));
}

math::Matrix4f ComputeLineLabelEntityTransform(const KVTPolyline2f& line, float fraction) {
  const double bearing = line.segmentBearingAtIndex(line.segmentIndexAtFraction(fraction));
  const math::Vector2f p = line.interpolatedVertexAtFraction(fraction);
  // Screen y grows downward: the label turns by minus the segment's bearing.
  math::Matrix4f m = RotationAboutZ(static_cast<float>(-bearing));
  // The translation is the screen point with y flipped: halfway down a line from (0, 0) to (0,
  // 10), the point (0, 5) becomes (0, -5).
  m(0, 3) = p.x;
  m(1, 3) = -p.y;
  return m;
}

model::Rectangle2f CalculateBoundsForRotatedLabel(const model::Rectangle2f& r,
                                                  const math::Matrix4f& m) {
  const math::Vector2f corners[4] = {{r.min_point().x, r.min_point().y},
                                     {r.max_point().x, r.min_point().y},
                                     {r.min_point().x, r.max_point().y},
                                     {r.max_point().x, r.max_point().y}};
  std::vector<math::Vector2f> turned;
  turned.reserve(4);
  for (const math::Vector2f& c : corners) {
    turned.push_back({m(0, 0) * c.x + m(0, 1) * c.y, m(1, 0) * c.x + m(1, 1) * c.y});
  }
  return model::Rectangle2f(turned);
}

std::optional<model::Rectangle2f> CalculateBoundsForSplattedLabel(const model::Point2D& p,
                                                                  float bearing_degrees,
                                                                  const Camera& camera,
                                                                  const model::Rectangle2f& r) {
  // The rectangle's x extents run along b1 and its y extents along b2, a quarter turn further.
  // Each sum wraps to stay below 360: a bearing of 0 gives 90 and 180, and 300 gives 30 and 120.
  const double b1 = bearing_degrees < 270 ? bearing_degrees + 90.0 : bearing_degrees - 270.0;
  const double b2 = b1 < 270 ? b1 + 90.0 : b1 - 270.0;
  // One depth, taken at p, scales all four extents. Perspective across the label comes only from
  // projecting the corners below.
  const float depth = camera.GetSceneDepth(p, true);
  auto along = [&](double bearing, float extent) {
    return KVTPoint2DMakeWithBearingAndLength(bearing, camera.GetModelSize(extent, depth));
  };
  const KVTPoint2D a = along(b1, r.min_point().x), b = along(b1, r.max_point().x);
  const KVTPoint2D c = along(b2, r.min_point().y), d = along(b2, r.max_point().y);
  const KVTPoint2D pc = KVTPoint2DAdd(p.point(), c), pd = KVTPoint2DAdd(p.point(), d);
  const KVTPoint2D corners[4] = {KVTPoint2DAdd(pc, a), KVTPoint2DAdd(pc, b), KVTPoint2DAdd(pd, b),
                                 KVTPoint2DAdd(pd, a)};
  std::vector<math::Vector2f> screen;
  screen.reserve(4);
  for (const KVTPoint2D& corner : corners) {
    bool ok = false;
    screen.push_back(camera.GetScreenCoordinatesPx(corner, &ok));
    // One failed corner discards the whole result, because bounds over the remaining corners would
    // not enclose the label.
    if (!ok) return std::nullopt;
  }
  return model::Rectangle2f(screen);
}

}  // namespace kvtcore::vector
