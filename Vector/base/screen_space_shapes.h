#pragma once

// Fixed GL shapes placed by their entity's transform: a line in screen coordinates, the unit
// circle as an outline or a filled disc (the my-location dot, among others), and the unit
// square's outline. The caller sets the transform that sizes them and adds the entity.
//
// Thread safety: the vertex data and entities need a current GL context; the point lists are
// pure.

#include "model/geometry/point2d.h"
#include "model/geometry/polygon2d.h"
#include "model/geometry/polygon2f.h"
#include "model/geometry/vector2f.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/math/vector3f.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvtcore::vector {

inline constexpr int kNumberOfCircleSegments = 100;

// 100 points from (1, 0) counter-clockwise, by a repeated rotation.
std::vector<math::Vector2f> CircleOutlinePoints();
// The centre, 100 rim points from (1, 0) counter-clockwise, and (1, 0) again.
std::vector<math::Vector2f> CircleFillPoints();
// The 100 triangles of the filled circle over CircleFillPoints: (0, i, i + 1) for i = 1 ... 100.
std::vector<uint16_t> CircleFillIndices();
// `point` turned counter-clockwise by one of the circle's segments.
math::Vector2f GetNextPointAroundUnitCircle(const math::Vector2f& point);
// A circle as a polygon of 100 points every 3.6 degrees counter-clockwise from (radius, 0):
// the first eighth by repeated rotation, the rest its mirror images, so the polygon is exactly
// symmetric about both axes and both diagonals. The world form rounds each offset half away
// from zero before adding the centre.
model::Polygon2D ApproximateCircleWithPolygon(const model::Point2D& center, float radius);
model::Polygon2f ApproximateCircleWithPolygon2f(const math::Vector2f& center, float radius);

// A line strip drawn in the screen plane; y negated with `flip_y`. Null for fewer than 2 points.
KVTx_base::reffed_ptr<renderer::GLEntity>
CreateScreenPlaneLineEntity(const std::vector<math::Vector2f>& points, bool flip_y,
                            const math::Vector4f& colour, renderer::KVTPassID pass);
// The unit circle as a line loop.
KVTx_base::reffed_ptr<renderer::VertexData> CreateCircleOutlineData(const std::string& name);
// The unit disc as a triangle fan.
KVTx_base::reffed_ptr<renderer::VertexData> CreateCircleFillData(const std::string& name);
// The unit square (0, 0)-(1, 1) as a line loop of the given width.
KVTx_base::reffed_ptr<renderer::GLEntity> CreateSquareOutlineEntity(const std::string& name,
                                                                    const math::Vector4f& colour,
                                                                    renderer::KVTPassID pass,
                                                                    float line_width);

}  // namespace kvtcore::vector
