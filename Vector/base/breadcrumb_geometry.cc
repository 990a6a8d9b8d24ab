/*
 * Turns a polyline into a row of textured quads, or stamps, each carrying its distance along the
 * line. ExtrudeBreadcrumbPolyline moves the points near an origin and walks the segments; each one
 * is sampled as a spline into stamp centres, then every centre becomes a quad. The last stamp's
 * position is passed from segment to segment, so spacing carries on across corners and segments
 * must be handled in order. Output is indexed while 16-bit indices suffice and plain triangles
 * otherwise, and BreadcrumbVertexData wraps either form.
 */
#include "Vector/base/breadcrumb_geometry.h"

#include "model/geometry/point_util2d.h"
#include "renderer/gl/interleaved_vertex_data.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvtcore::vector {

namespace breadcrumb_geometry {

using math::Vector2f;

Vector2f Add(const Vector2f& a, const Vector2f& b) {
  return {a.x + b.x, a.y + b.y};
}
Vector2f Sub(const Vector2f& a, const Vector2f& b) {
  return {a.x - b.x, a.y - b.y};
}
Vector2f Scale(const Vector2f& a, float s) {
  return {a.x * s, a.y * s};
}
float LengthSquared(const Vector2f& a) {
  return a.x * a.x + a.y * a.y;
}

// 2^-23: the smallest distance the shaders tell from "no distance".
constexpr float kLeastDistance = 1.1920929e-7f;
// Samples per segment beyond which a line is far too thin for its length to stamp; the work
// would grow without bound for a near-zero width.
constexpr double kMaximumSamplesPerSegment = 1 << 22;
// 16-bit indices address this many stamps of four vertices.
constexpr int64_t kMaximumIndexedStamps = 16384;
// Storage reserved up front is capped; longer lines grow as they go.
constexpr int64_t kMaximumReservedStamps = 1 << 16;

// Indexed stamps that outgrew 16 bits become plain triangles.
void Unindex(std::vector<TexturedDistanceVertex>* vertices, size_t first_vertex,
             std::vector<uint16_t>* indices) {
  // Copied out first, because the six-vertex quads written below would overwrite four-vertex ones
  // not yet read.
  std::vector<TexturedDistanceVertex> quads(
      vertices->begin() + static_cast<ptrdiff_t>(first_vertex), vertices->end());
  vertices->resize(first_vertex);
  for (size_t q = 0; q + 3 < quads.size(); q += 4) {
    // The same corner order as the indices in OutputBreadcrumbQuad, so triangles and winding stay
    // unchanged.
    for (size_t k : {0, 1, 2, 3, 0, 2}) vertices->push_back(quads[q + k]);
  }
  // Drops every index, so this suits only a buffer whose indexed vertices all start at
  // first_vertex or later.
  indices->clear();
}

}  // namespace breadcrumb_geometry

// Subtracts as integers before converting, since a float holds only 24 significant bits and large
// coordinates would lose detail. The unsigned subtraction wraps instead of overflowing: x =
// -2147483648 with origin 2147483647 gives 1.
math::Vector2f Vector2fWithOffsetAndOrigin(const model::Point2D* points, size_t offset,
                                           const model::Point2D& origin) {
  const model::Point2D& p = points[offset];
  return {static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(p.x()) -
                                                  static_cast<uint32_t>(origin.x()))),
          static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(p.y()) -
                                                  static_cast<uint32_t>(origin.y())))};
}

// Samples a cubic Hermite curve from p0 to p1 with tangents t0 and t1, and keeps a sample only
// when it is far enough from the last stamp kept. Returns how many were added; with none added,
// last_stamp is unchanged and the next segment goes on measuring from it.
int StampCardinalSplineSegment(const math::Vector2f& p0, const math::Vector2f& p1,
                               const math::Vector2f& t0, const math::Vector2f& t1, float length,
                               float spacing, math::Vector2f* last_stamp, bool last_segment,
                               std::vector<math::Vector2f>* out) {
  using namespace breadcrumb_geometry;
  // Written as a negation so that NaN is turned away along with zero and negative spacing.
  if (!(spacing > 0)) return 0;
  const double samples = std::trunc(static_cast<double>(length) * 3 / spacing);
  // Checked while still a double, so a huge or infinite count never reaches the cast to int. A
  // segment shorter than a third of the spacing gives 0 samples and no stamps.
  if (!(samples > 0) || samples > kMaximumSamplesPerSegment) return 0;
  const int n = static_cast<int>(samples);
  // Stamps stay at least two spacings apart. The caller passes the half width as spacing and a
  // quad is two half widths long, so on a straight line quads do not overlap.
  const float min_gap_squared = (2 * spacing) * (2 * spacing);
  const size_t first = out->size();
  for (int j = 0; j <= n; ++j) {
    const float u = static_cast<float>(j) / static_cast<float>(n);
    const float u2 = u * u, u3 = u2 * u;
    // The four Hermite weights: at u = 0 only p0 counts and at u = 1 only p1, so the curve passes
    // through both ends.
    const Vector2f m = Add(Add(Scale(p0, 2 * u3 - 3 * u2 + 1), Scale(t0, u3 - 2 * u2 + u)),
                           Add(Scale(p1, -2 * u3 + 3 * u2), Scale(t1, u3 - u2)));
    if (LengthSquared(Sub(m, *last_stamp)) >= min_gap_squared) {
      out->push_back(m);
      *last_stamp = m;
    }
  }
  const int added = static_cast<int>(out->size() - first);
  if (last_segment && added > 0) {
    // Spread what is left up to the line's end over the segment's stamps.
    const float gap = std::sqrt(LengthSquared(Sub(p1, out->back())));
    const Vector2f direction = Scale(Sub(p1, p0), 1 / length);
    for (int j = 0; j < added; ++j) {
      Vector2f& stamp = (*out)[first + static_cast<size_t>(j)];
      // The shift grows along the segment: with a gap of 2 and four stamps they move by 0, 0.5, 1
      // and 1.5, so the first stays in place and no single space takes up the whole gap.
      stamp = Add(stamp, Scale(direction, gap * static_cast<float>(j) / static_cast<float>(added)));
    }
    *last_stamp = out->back();
  }
  return added;
}

// Adds one stamp: four vertices and six indices, or six vertices when indices is null. The along
// side takes corners 1 and 2, the trailing side corners 0 and 3, so the texture's top edge in the
// rectangle's coordinates points down the line.
void OutputBreadcrumbQuad(const math::Vector2f& center, const math::Vector2f& along,
                          const math::Vector2f& across, const math::Vector2f corners[4],
                          float distance, std::vector<TexturedDistanceVertex>* vertices,
                          std::vector<uint16_t>* indices) {
  using namespace breadcrumb_geometry;
  vertices->push_back({Sub(Add(center, along), across), corners[2], distance});
  vertices->push_back({Add(Add(center, across), along), corners[1], distance});
  vertices->push_back({Sub(Add(center, across), along), corners[0], distance});
  vertices->push_back({Sub(Sub(center, across), along), corners[3], distance});
  const size_t n = vertices->size();
  if (indices != nullptr) {
    // Counts back from the end of the vertices, so the first quad gets 0, 1, 2, 3, 0, 2. Past
    // 65536 vertices the cast wraps; ExtrudeBreadcrumbPolyline checks for that afterwards and
    // discards such indices.
    const auto at = [n](size_t back) { return static_cast<uint16_t>(n - back); };
    indices->insert(indices->end(), {at(4), at(3), at(2), at(1), at(4), at(2)});
  } else {
    // Copies, not references, because the first push_back may move the vector's storage.
    const TexturedDistanceVertex first = (*vertices)[n - 4];
    const TexturedDistanceVertex third = (*vertices)[n - 2];
    vertices->push_back(first);
    vertices->push_back(third);
  }
}

void OutputBreadcrumbSplineSegment(const math::Vector2f& p0, const math::Vector2f& p1,
                                   const math::Vector2f& t0, const math::Vector2f& t1,
                                   math::Vector2f* last_stamp, const math::Vector2f corners[4],
                                   bool last_segment, std::vector<TexturedDistanceVertex>* vertices,
                                   float length, float half_width, float start_distance,
                                   float end_distance, std::vector<uint16_t>* indices) {
  using namespace breadcrumb_geometry;
  // Repeated points give a length near zero; they add nothing, and the divisions by length below
  // never see them.
  if (!(length >= 1e-6f)) return;
  std::vector<Vector2f> stamps;
  StampCardinalSplineSegment(p0, p1, t0, t1, length, half_width, last_stamp, last_segment, &stamps);
  const Vector2f direction = Scale(Sub(p1, p0), 1 / length);
  const Vector2f along = Scale(direction, half_width);
  // A right angle to the direction, with the same length as along: direction (1, 0) gives across
  // (0, -half_width).
  const Vector2f across = Scale({direction.y, -direction.x}, half_width);
  const float per_unit = (end_distance - start_distance) / length;
  for (const Vector2f& stamp : stamps) {
    // Measured in a straight line from p0, after any shift on the last segment. With distances 100
    // to 110 over length 5, a stamp 3 from p0 gets 106.
    float distance = start_distance + per_unit * std::sqrt(LengthSquared(Sub(stamp, p0)));
    if (distance == 0) distance = kLeastDistance;
    OutputBreadcrumbQuad(stamp, along, across, corners, distance, vertices, indices);
  }
}

// Appends one line's stamps to the given vectors, so several lines can share a buffer, all in the
// form, indexed or plain, that the first one chose.
void ExtrudeBreadcrumbPolyline(const model::Point2D* begin, const model::Point2D* end,
                               const model::Point2D& origin, float half_width, float start_distance,
                               const math::Vector4f& texture_rect,
                               std::vector<TexturedDistanceVertex>* vertices,
                               std::vector<uint16_t>* indices) {
  using namespace breadcrumb_geometry;
  const ptrdiff_t count = end - begin;
  if (count < 2 || !(half_width > 0)) return;
  // The texture rectangle is an origin (x, y) and a size (z, w), not two corners.
  const Vector2f corners[4] = {{texture_rect.x, texture_rect.y + texture_rect.w},
                               {texture_rect.x, texture_rect.y},
                               {texture_rect.x + texture_rect.z, texture_rect.y},
                               {texture_rect.x + texture_rect.z, texture_rect.y + texture_rect.w}};
  std::vector<float> distances;
  model::PointUtil2D::ComputeDistancesAlongPoints<float>(begin, end, &distances, nullptr);

  // A guess at the stamp count, used to choose the form and to reserve storage. Three points with
  // a total distance of 1000 and half width 2 give 3 + 500 + 1 = 504.
  const double estimate =
      static_cast<double>(count) + std::trunc(distances.back() / half_width) + 1;
  // A buffer that already has indices must stay indexed, and one with vertices but no indices must
  // stay plain; only an empty buffer is free to choose.
  const bool indexed = !indices->empty() || (estimate < kMaximumIndexedStamps && vertices->empty());
  const size_t reserve = static_cast<size_t>(std::min<double>(estimate, kMaximumReservedStamps));
  const size_t first_vertex = vertices->size();
  const size_t first_index = indices->size();
  vertices->reserve(first_vertex + reserve * (indexed ? 4 : 6));
  if (indexed) indices->reserve(indices->size() + reserve * 6);

  std::vector<Vector2f> points;
  points.reserve(static_cast<size_t>(count));
  for (size_t k = 0, n = static_cast<size_t>(end - begin); k < n; ++k) {
    points.push_back(Vector2fWithOffsetAndOrigin(begin, k, origin));
  }
  const auto tangent = [&](size_t k) {
    // A twentieth of the way to the next point, which keeps the curve close to the straight
    // segment. Neighbouring segments share the tangent at their common point, and the final point
    // has none.
    return k + 1 < points.size() ? Scale(Sub(points[k + 1], points[k]), 0.05f) : Vector2f{0, 0};
  };
  // So far away that its squared distance to any real sample overflows to infinity, which means
  // the first sample is always kept.
  Vector2f last_stamp{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    const float length = std::sqrt(LengthSquared(Sub(points[k + 1], points[k])));
    OutputBreadcrumbSplineSegment(points[k], points[k + 1], tangent(k), tangent(k + 1), &last_stamp,
                                  corners, k + 2 == points.size(), vertices, length, half_width,
                                  distances[k] + start_distance, distances[k + 1] + start_distance,
                                  indexed ? indices : nullptr);
  }
  // 65536 vertices still fit, the highest index being 65535. The real count is tested here because
  // the estimate above may fall short.
  if (indexed && vertices->size() > 65536) {
    if (first_vertex == 0) {
      Unindex(vertices, first_vertex, indices);
    } else {
      // Another line's indexed stamps come first: ours cannot join them, so none are added.
      vertices->resize(first_vertex);
      // Undone together with the vertices, so no index is left pointing at a removed vertex and
      // the earlier lines stay intact.
      indices->resize(first_index);
    }
  }
}

KVTx_base::reffed_ptr<renderer::VertexData>
CreateBreadcrumbPolylineData(const model::Point2D* begin, const model::Point2D* end,
                             const model::Point2D& origin, float half_width, float start_distance,
                             const math::Vector4f& texture_rect) {
  std::vector<TexturedDistanceVertex> vertices;
  std::vector<uint16_t> indices;
  ExtrudeBreadcrumbPolyline(begin, end, origin, half_width, start_distance, texture_rect, &vertices,
                            &indices);
  // A line that yields no stamps, such as a single point, gives a null reference rather than an
  // empty buffer.
  return BreadcrumbVertexData(vertices, indices);
}

KVTx_base::reffed_ptr<renderer::VertexData>
BreadcrumbVertexData(const std::vector<TexturedDistanceVertex>& vertices,
                     const std::vector<uint16_t>& indices) {
  if (vertices.empty()) return {};
  using Format = renderer::InterleavedVertexData::Format;
  // Sizes are passed in bytes, not elements. The format flags name the parts of a vertex as
  // OutputBreadcrumbQuad fills them: position, texture coordinate, then distance in attribute 7.
  return KVTx_base::reffed_ptr<renderer::VertexData>(
      new renderer::InterleavedVertexData(
          vertices.data(), static_cast<int>(vertices.size() * sizeof(TexturedDistanceVertex)),
          indices.empty() ? nullptr : indices.data(),
          static_cast<int>(indices.size() * sizeof(uint16_t)),
          Format::kPosition2D | Format::kTextureCoordinate2D | Format::kAttribute7, 4,
          "Breadcrumb"),
      KVTx_base::kAdoptReference);
}

}  // namespace kvtcore::vector
