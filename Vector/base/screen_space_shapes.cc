/*
 * Builds small fixed shapes as lists of 2D positions and wraps them for GL drawing. Circle points
 * come from turning one point by 3.6 degrees again and again; the polygon functions instead take
 * their offsets from CircleOffsets, which turns through only the first 12 steps and mirrors the
 * rest. The screen_space_shapes helpers turn a point list and a primitive mode into vertex data,
 * and that with a colour into an entity. The entity functions then add what is special to them,
 * the screen plane flag or a line width.
 */
#include "Vector/base/screen_space_shapes.h"

#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/interleaved_vertex_data.h"

#include <cmath>
#include <utility>

namespace kvtcore::vector {

namespace screen_space_shapes {

// GL primitive modes.
constexpr unsigned kLineLoop = 2;
constexpr unsigned kLineStrip = 3;
constexpr unsigned kTriangleFan = 6;

// No indices are passed (nullptr, 0), so the order of `points` alone, read through `mode`, decides
// what is drawn.
KVTx_base::reffed_ptr<renderer::VertexData> PositionsData(const std::vector<math::Vector2f>& points,
                                                          unsigned mode, const std::string& name) {
  return KVTx_base::reffed_ptr<renderer::VertexData>(
      new renderer::InterleavedVertexData(
          points.data(), static_cast<int>(points.size() * sizeof(math::Vector2f)), nullptr, 0,
          renderer::InterleavedVertexData::kPosition2D, mode, name),
      KVTx_base::kAdoptReference);
}

KVTx_base::reffed_ptr<renderer::GLEntity>
ColoredEntity(const KVTx_base::reffed_ptr<renderer::VertexData>& data, const math::Vector4f& colour,
              renderer::KVTPassID pass) {
  KVTx_base::reffed_ptr<renderer::GLEntity> entity(new renderer::GLEntity,
                                                   KVTx_base::kAdoptReference);
  // Geometry and colour go in under one pass; a caller adding further states uses that same pass.
  entity->SetVertexData(data, pass);
  entity->SetState(KVTx_base::reffed_ptr<renderer::EntityState>(
                       new renderer::ColoredShaderState(colour), KVTx_base::kAdoptReference),
                   pass);
  return entity;
}

}  // namespace screen_space_shapes

std::vector<math::Vector2f> CircleOutlinePoints() {
  const float angle = 6.2831855f / kNumberOfCircleSegments;
  const float t = std::tan(angle);
  const float c = std::cos(angle);
  std::vector<math::Vector2f> points;
  points.reserve(kNumberOfCircleSegments);
  math::Vector2f p{1, 0};
  for (int i = 0; i < kNumberOfCircleSegments; ++i) {
    points.push_back(p);
    // This is the plain rotation with the cosine factored out, c * t being the sine: (1, 0) goes
    // to (0.998, 0.0628). Both coordinates are computed from the old p before it is assigned.
    p = {c * (p.x - p.y * t), c * (p.y + p.x * t)};
  }
  return points;
}

math::Vector2f GetNextPointAroundUnitCircle(const math::Vector2f& point) {
  // Sine and cosine of 3.6 degrees, a full turn over 100; they do not follow
  // kNumberOfCircleSegments, so a change to it needs new values here.
  constexpr float kSin = 0.06279052f;
  constexpr float kCos = 0.9980267f;
  return {point.x * kCos - point.y * kSin, point.x * kSin + point.y * kCos};
}

namespace {

// The circle's 100 offsets from its centre: points 0, 25, 50 and 75 on the axes, points 1 to 12
// by rotation, and every other point a reflection of one of those.
std::vector<math::Vector2f> CircleOffsets(float r) {
  std::vector<math::Vector2f> p(kNumberOfCircleSegments);
  p[0] = {r, 0};
  p[25] = {0, r};
  p[50] = {-r, 0};
  p[75] = {0, -r};
  math::Vector2f q = p[0];
  // Twelve turns times eight images plus the four axis points fill all 100 slots once. For k = 1
  // the images land at 24, 26, 49, 51, 74, 76 and 99. The fixed indices hold only for 100
  // segments.
  for (int k = 1; k <= 12; ++k) {
    q = GetNextPointAroundUnitCircle(q);
    const float x = q.x, y = q.y;
    p[k] = {x, y};
    p[25 - k] = {y, x};
    p[25 + k] = {-y, x};
    p[50 - k] = {-x, y};
    p[50 + k] = {-x, -y};
    p[75 - k] = {-y, -x};
    p[75 + k] = {y, -x};
    p[100 - k] = {x, -y};
  }
  return p;
}

}  // namespace

model::Polygon2D ApproximateCircleWithPolygon(const model::Point2D& center, float radius) {
  std::vector<model::Point2D> points;
  points.reserve(kNumberOfCircleSegments);
  for (const math::Vector2f& o : CircleOffsets(radius)) {
    // Rounding the offset before the integer centre is added keeps the centre out of float
    // arithmetic, so large coordinates lose no precision.
    points.emplace_back(static_cast<int32_t>(std::round(o.x)) + center.x(),
                        static_cast<int32_t>(std::round(o.y)) + center.y());
  }
  return model::Polygon2D(std::move(points));
}

model::Polygon2f ApproximateCircleWithPolygon2f(const math::Vector2f& center, float radius) {
  std::vector<math::Vector2f> points = CircleOffsets(radius);
  for (math::Vector2f& p : points) p = {p.x + center.x, p.y + center.y};
  return model::Polygon2f(std::move(points));
}

std::vector<math::Vector2f> CircleFillPoints() {
  std::vector<math::Vector2f> points;
  points.reserve(kNumberOfCircleSegments + 2);
  points.push_back({0, 0});
  math::Vector2f p{1, 0};
  for (int i = 0; i < kNumberOfCircleSegments; ++i) {
    points.push_back(p);
    p = GetNextPointAroundUnitCircle(p);
  }
  // The exact starting point, not the turned p, closes the fan: a hundred float rotations need not
  // land on (1, 0) again, which would leave a sliver of gap or overlap at the rim.
  points.push_back({1, 0});
  return points;
}

std::vector<uint16_t> CircleFillIndices() {
  std::vector<uint16_t> indices;
  indices.reserve(3 * kNumberOfCircleSegments);
  // The last triangle is (0, 100, 101), whose 101 is the repeated first rim point, so no
  // wrap-around is needed.
  for (uint16_t i = 1; i <= kNumberOfCircleSegments; ++i) {
    indices.insert(indices.end(), {0, i, static_cast<uint16_t>(i + 1)});
  }
  return indices;
}

KVTx_base::reffed_ptr<renderer::GLEntity>
CreateScreenPlaneLineEntity(const std::vector<math::Vector2f>& points, bool flip_y,
                            const math::Vector4f& colour, renderer::KVTPassID pass) {
  if (points.size() < 2) return {};
  std::vector<math::Vector2f> copy = points;
  if (flip_y) {
    for (math::Vector2f& p : copy) p.y = -p.y;
  }
  auto entity = screen_space_shapes::ColoredEntity(
      screen_space_shapes::PositionsData(copy, screen_space_shapes::kLineStrip,
                                         "Screen plane line"),
      colour, pass);
  entity->SetDrawsInScreenPlane(true);
  return entity;
}

KVTx_base::reffed_ptr<renderer::VertexData> CreateCircleOutlineData(const std::string& name) {
  return screen_space_shapes::PositionsData(CircleOutlinePoints(), screen_space_shapes::kLineLoop,
                                            name);
}

KVTx_base::reffed_ptr<renderer::VertexData> CreateCircleFillData(const std::string& name) {
  return screen_space_shapes::PositionsData(CircleFillPoints(), screen_space_shapes::kTriangleFan,
                                            name);
}

KVTx_base::reffed_ptr<renderer::GLEntity> CreateSquareOutlineEntity(const std::string& name,
                                                                    const math::Vector4f& colour,
                                                                    renderer::KVTPassID pass,
                                                                    float line_width) {
  // Four corners are enough: the line loop draws the edge from (1, 0) back to (0, 0).
  static const std::vector<math::Vector2f> kSquare = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  auto entity = screen_space_shapes::ColoredEntity(
      screen_space_shapes::PositionsData(kSquare, screen_space_shapes::kLineLoop, name), colour,
      pass);
  entity->SetState(KVTx_base::reffed_ptr<renderer::EntityState>(new renderer::LineState(line_width),
                                                                KVTx_base::kAdoptReference),
                   pass);
  return entity;
}

}  // namespace kvtcore::vector
