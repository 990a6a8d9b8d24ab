#pragma once

// Breadcrumb lines: a polyline drawn as a row of square texture stamps along a smooth curve
// through its points. Each stamp carries its distance along the line, which the distance
// shaders use to draw the consumed part differently and to hide what is not yet revealed.
// Stamps are sampled three times per half width along each segment's cubic curve and kept at
// least a full width apart, also across segments.
//
// Positions are model units relative to an origin; distances are the polyline's world-unit
// distances plus a start distance. A stamp at distance exactly 0 gets 2^-23, so that a
// distance of 0 always means "not drawn" to the shaders.
//
// Thread safety: the geometry functions are pure; the vertex data needs a current GL context.

#include "model/geometry/point2d.h"
#include "model/geometry/vector2f.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/math/vector3f.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <vector>

namespace kvtcore::vector {

// A GL breadcrumb vertex: position (location 0), texture coordinate (location 4) and distance
// along the line (location 7).
struct TexturedDistanceVertex {
  math::Vector2f position;
  math::Vector2f texture;
  float distance;
};
static_assert(sizeof(TexturedDistanceVertex) == 20);

// The world point at `points + offset` as float model units from `origin`, the difference taken
// in wrapping 32-bit world arithmetic so that lines across the antimeridian stay whole.
math::Vector2f Vector2fWithOffsetAndOrigin(const model::Point2D* points, size_t offset,
                                           const model::Point2D& origin);

// Appends the stamp centres of one segment of the curve from p0 (tangent t0) to p1 (tangent
// t1) to `out` and returns how many. `last_stamp` is the previous stamp (the largest float for
// a new line) and is updated; on the last segment the new stamps are spread to close the gap to
// p1. Segments too short for a sample, or sampled finer than a line can sensibly be, give none.
int StampCardinalSplineSegment(const math::Vector2f& p0, const math::Vector2f& p1,
                               const math::Vector2f& t0, const math::Vector2f& t1, float length,
                               float spacing, math::Vector2f* last_stamp, bool last_segment,
                               std::vector<math::Vector2f>* out);

// One square stamp of four vertices with `corners` as texture coordinates; indexed when
// `indices` is not null, else as six vertices of two triangles.
void OutputBreadcrumbQuad(const math::Vector2f& center, const math::Vector2f& along,
                          const math::Vector2f& across, const math::Vector2f corners[4],
                          float distance, std::vector<TexturedDistanceVertex>* vertices,
                          std::vector<uint16_t>* indices);

// The stamps of one segment, their distances running from `start_distance` to `end_distance`.
void OutputBreadcrumbSplineSegment(const math::Vector2f& p0, const math::Vector2f& p1,
                                   const math::Vector2f& t0, const math::Vector2f& t1,
                                   math::Vector2f* last_stamp, const math::Vector2f corners[4],
                                   bool last_segment, std::vector<TexturedDistanceVertex>* vertices,
                                   float length, float half_width, float start_distance,
                                   float end_distance, std::vector<uint16_t>* indices);

// The stamps of the points [begin, end). Indexed while the stamps fit 16-bit indices and the
// vertex list starts empty (or already has indices); otherwise plain triangles, `indices`
// untouched. `texture_rect` is (x, y, width, height) in texture coordinates.
void ExtrudeBreadcrumbPolyline(const model::Point2D* begin, const model::Point2D* end,
                               const model::Point2D& origin, float half_width, float start_distance,
                               const math::Vector4f& texture_rect,
                               std::vector<TexturedDistanceVertex>* vertices,
                               std::vector<uint16_t>* indices);

// Stamps as GL vertex data (triangles, indexed when `indices` is not empty); null without
// vertices.
KVTx_base::reffed_ptr<renderer::VertexData>
BreadcrumbVertexData(const std::vector<TexturedDistanceVertex>& vertices,
                     const std::vector<uint16_t>& indices);

// The stamps as GL vertex data (triangles, indexed when they fit); null without stamps.
KVTx_base::reffed_ptr<renderer::VertexData>
CreateBreadcrumbPolylineData(const model::Point2D* begin, const model::Point2D* end,
                             const model::Point2D& origin, float half_width, float start_distance,
                             const math::Vector4f& texture_rect);

}  // namespace kvtcore::vector
