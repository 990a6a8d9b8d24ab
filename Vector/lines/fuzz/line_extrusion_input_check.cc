/*
 * Decodes a byte string into stroke options and points, extrudes the points as one to eight
 * polylines into shared buffers, and aborts the process when a result breaks a rule. A first pass
 * adds up the polylines' budgets to size the buffers; a second pass with the same split extrudes
 * them and measures what each one added. Cap entries, finite floats and dangling indices are
 * tested after the last polyline.
 */
#include "Vector/lines/fuzz/line_extrusion_input_check.h"

#include "Vector/base/stroke_vertex_emission.h"
#include "model/geometry/point2d.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kvt_fuzz {
namespace {

using kvtcore::model::Point2D;
using namespace kvtcore::vector;

// Prints first, so that the output names the broken rule. Unlike assert, it still works when
// NDEBUG is defined.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "line extrusion check failed: %s\n", what);
  std::abort();
}

// Copies the bytes because offsets such as 3, 5 and 7 need not be aligned for T. The caller makes
// sure that sizeof(T) bytes remain.
template <typename T>
T Read(const uint8_t* data) {
  T value;
  std::memcpy(&value, data, sizeof(T));
  return value;
}

}  // namespace

size_t CheckStrokeExtrusionInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  // Three bits reach only 0 to 7, so a flag bit swaps in 9 or 200 to try a value beyond them: 0x0A
  // gives a start cap of 9, not 2.
  const uint32_t start_cap = (data[0] & 0x08) != 0 ? 9u : data[0] & 0x07u;
  const uint32_t end_cap = (data[0] & 0x80) != 0 ? 200u : (data[0] >> 4) & 0x07u;
  const bool markup = (data[1] & 0x01) != 0;
  const bool with_distance = (data[1] & 0x02) != 0;
  const bool split = (data[1] & 0x04) != 0;
  const bool non_miter = (data[1] & 0x08) != 0;
  const bool continue_previous = (data[1] & 0x10) != 0;
  const size_t polylines = static_cast<size_t>(data[1] >> 5) + 1;
  const int zoom = data[2] % 31;
  const float half_width = Read<uint16_t>(data + 3) * 0.125f;
  const float offset = static_cast<float>(Read<int16_t>(data + 5));
  std::vector<Point2D> points;
  // A tail shorter than 8 bytes is dropped: 30 bytes hold points at 7 and 15 and leave 7 bytes
  // unread.
  for (size_t at = 7; at + 8 <= size; at += 8) {
    points.emplace_back(Read<int32_t>(data + at), Read<int32_t>(data + at + 4));
  }
  // The last polyline takes the remainder: 10 points over 4 polylines make 2, 2, 2 and 4. With
  // fewer points than polylines the share is 0, so the last one gets every point and the others
  // are empty.
  const size_t per_polyline = points.size() / polylines;

  uint64_t vertex_budget = 0, index_budget = 0;
  for (size_t k = 0; k < polylines; ++k) {
    const size_t count = k + 1 == polylines ? points.size() - k * per_polyline : per_polyline;
    // The arguments must match those of the extrusion pass, or the buffers would be sized for
    // other strokes.
    const StrokeBudget budget =
        StrokeVertexBudget(count, start_cap, end_cap, continue_previous && k > 0, split);
    vertex_budget += budget.vertices;
    index_budget += budget.indices;
  }
  SafeAppendBuffer<KVTLineFixedTileAttributes> tile(markup ? 0 : vertex_budget);
  SafeAppendBuffer<KVTLineFixedMarkupAttributes> markup_buffer(markup ? vertex_budget : 0);
  SafeAppendBuffer<KVTLineDistanceAttributes> distance(with_distance ? vertex_budget : 0);
  // The highest index the budget allows: 40 vertices give 39. A budget of 0 would wrap when
  // reduced by one, so it takes 65,535, as do budgets too large for 16-bit indices.
  const uint16_t max_index = vertex_budget >= 1 && vertex_budget <= 65535
                                 ? static_cast<uint16_t>(vertex_budget - 1)
                                 : uint16_t{65535};
  StrokeIndexBuffer indices(index_budget, max_index);
  StrokeGeometryBuffers buffers;
  if (markup) {
    buffers.markup = &markup_buffer;
  } else {
    buffers.tile = &tile;
  }
  if (with_distance) buffers.distance = &distance;
  buffers.indices = &indices;

  const float tile_size = static_cast<float>(int64_t{1} << (30 - zoom));
  const Point2D origin = points.empty() ? Point2D(0, 0) : points[0];
  CapVertexMap caps;
  size_t previous_vertices = 0, previous_indices = 0;
  for (size_t k = 0; k < polylines; ++k) {
    const size_t first = k * per_polyline;
    const size_t count = k + 1 == polylines ? points.size() - first : per_polyline;
    const StrokeOptions options{.start_cap = start_cap,
                                .end_cap = end_cap,
                                .split_joins = split,
                                .non_miter_joins = non_miter,
                                .continue_previous = continue_previous && k > 0,
                                .offset = offset,
                                .half_width = half_width};
    ExtrudeStroke(points.data() + first, points.data() + first + count, origin, tile_size,
                  tile_size / 256.0f, buffers, options, &caps);
    const size_t vertices = buffers.vertex_count();
    // The budgets hold per polyline: a safe append never had to overwrite.
    const StrokeBudget budget =
        StrokeVertexBudget(count, start_cap, end_cap, continue_previous && k > 0, split);
    Require(vertices - previous_vertices <= budget.vertices, "vertex budget");
    Require(indices.count() - previous_indices <= budget.indices, "index budget");
    // Every index names a vertex already written (the next polyline's first pair is written
    // before its quad's indices are read, so the bound is the count after this polyline).
    for (size_t i = previous_indices; i < indices.count(); ++i) {
      // Excused while no vertex exists; the loop after the last polyline repeats the test without
      // that exception.
      Require(indices[i] < vertices || vertices == 0, "index past the written vertices");
    }
    previous_vertices = vertices;
    previous_indices = indices.count();
  }
  // Indices of a polyline's last quad point at the pair its end writes: by the end of all
  // polylines, every index is below the count.
  for (size_t i = 0; i < indices.count(); ++i) {
    Require(indices[i] < buffers.vertex_count(), "dangling index");
  }
  for (size_t i = 0; i < markup_buffer.count(); ++i) {
    Require(std::isfinite(markup_buffer[i].origin[0]) && std::isfinite(markup_buffer[i].origin[1]),
            "markup origin not finite");
  }
  for (size_t i = 0; i < distance.count(); ++i) {
    Require(std::isfinite(distance[i].distance) && std::isfinite(distance[i].along),
            "distance not finite");
  }
  for (const auto& [vertex, kind] : caps) {
    Require(vertex < buffers.vertex_count(), "cap entry past the vertices");
    Require(kind <= kEndCapOuterNegative, "unknown cap entry");
  }
  return buffers.vertex_count();
}

}  // namespace kvt_fuzz
