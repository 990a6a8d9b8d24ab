/*
 * Turns a poly-polygon message into one vertex array with a triangle list over it, and derives
 * outline edges from such a list. Loop, fan and strip vertices are decoded first, and their counts
 * then serve as the offsets of each block. Triangles are gathered in one index vector: those of
 * the loops (a fan, or explicit indices plus client-side tessellation), then the fans, then the
 * strips. Tessellation may append vertices, so the final filter that drops triangles with bad
 * indices has to run last. The edge functions walk the finished list's vertices once, in step with
 * the breaks and the unstroked vertices.
 */
#include "model/tile/poly_polygon_triangulation.h"

#include "base/report_error.h"
#include "model/geometry/loop_geometry.h"
#include "model/geometry/ring_tessellator.h"
#include "model/tile/glu_tessellator.h"
#include "model/tile/vertex_decoder.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <algorithm>
#include <limits>

namespace kvtcore::model {

namespace kvt_poly_polygon {

// The values of a repeated field; an empty field is not read, so that no placeholder array is
// made for it.
std::span<const int32_t> Values(const KVTx_LQVCPolyPolygon& polygon,
                                KVTx_ZRCInt32Array* (KVTx_LQVCPolyPolygon::*array)() const,
                                uint64_t (KVTx_LQVCPolyPolygon::*count)() const) {
  if ((polygon.*count)() == 0) return {};
  // The span borrows the message's storage: it is good while the polygon lives and the array is
  // left unchanged.
  const KVTx_ZRCInt32Array* values = (polygon.*array)();
  return {values->data(), static_cast<size_t>(values->count())};
}

// Appends a generator's triangles for each range [0, b0), [b0, b1), ..., [b_last, size) of a
// block that starts at `offset`. Breaks past the block are clamped to its end and a break
// below the previous one is skipped, so every range lies inside the block.
template <typename Generate>
void AppendRanges(int32_t offset, int32_t size, std::span<const int32_t> breaks, Generate generate,
                  std::vector<int>* out) {
  // With size 10 and breaks 4, 3, 20 the ranges are [0, 4) and [4, 10): 3 lies below 4 and is
  // skipped, 20 is clamped to 10. The closing call then gets the empty range [10, 10).
  int32_t begin = 0;
  for (int32_t b : breaks) {
    const int32_t end = std::clamp(b, int32_t{0}, size);
    if (end < begin) continue;
    generate(offset + begin, offset + end, out);
    begin = end;
  }
  // Runs even when the breaks already reached the end. The generators add nothing for fewer than
  // three vertices, so an empty range is harmless.
  generate(offset + begin, offset + size, out);
}

// The most indices fans or strips over a block of `size` vertices give, however it is cut:
// a range of n vertices gives n - 2 triangles.
size_t MaxIndicesOverBlock(int32_t size) {
  // Each further cut costs two triangles, so the uncut block is the upper bound: 10 vertices give
  // 8 triangles or 24 indices, but cut at 4 they give 2 + 4 triangles or 18 indices.
  return size > 2 ? 3 * static_cast<size_t>(size - 2) : 0;
}

}  // namespace kvt_poly_polygon

// For count 5 and start 3, not reversed, the triangles are (3, 4, 0), (3, 0, 1) and (3, 1, 2): the
// walk wraps past the last vertex and stops before it returns to the hub.
void GenerateTriangleFanIndices(int count, bool reversed, int start, std::vector<int>* out) {
  if (count < 3) return;
  const int64_t n = count;
  // As unsigned, a negative start becomes a huge number, so one comparison rejects both a negative
  // start and one past the ring. The 64-bit type keeps s + k + 2 from overflowing when count is
  // near the int limit.
  const int64_t s = static_cast<unsigned>(start) < static_cast<unsigned>(count) ? start : 0;
  for (int64_t k = 0; k <= n - 3; ++k) {
    const int b = static_cast<int>((s + k + 1) % n);
    const int c = static_cast<int>((s + k + 2) % n);
    out->push_back(static_cast<int>(s));
    // Swapping the two outer corners flips the winding; the hub stays first.
    out->push_back(reversed ? c : b);
    out->push_back(reversed ? b : c);
  }
}

void GenerateTriangleFanIndicesInRange(int begin, int end, std::vector<int>* out) {
  // Widened before subtracting, so that ends far apart cannot overflow.
  if (int64_t{end} - begin <= 2) return;
  for (int i = begin + 2; i < end; ++i) {
    out->push_back(begin);
    out->push_back(i - 1);
    out->push_back(i);
  }
}

void GenerateTriangleStripIndicesInRange(int begin, int end, std::vector<int>* out) {
  if (int64_t{end} - begin <= 2) return;
  // The parity is taken from the range's begin, not from i itself, so a strip starting at an odd
  // vertex has the same winding as any other. For begin 5 and end 9 the triangles are (5, 6, 7)
  // and (7, 6, 8).
  for (int i = begin; i <= end - 3; ++i) {
    const bool even = (i - begin) % 2 == 0;
    out->push_back(even ? i : i + 1);
    out->push_back(even ? i + 1 : i);
    out->push_back(i + 2);
  }
}

IndexedTriangleList2D MakeIndexedTriangleList2DFromPolyPolygon(const KVTx_LQVCPolyPolygon& polygon,
                                                               const KVTWireContext& context) {
  using namespace kvt_poly_polygon;
  std::vector<Point2D> vertices;
  // The order here fixes the order of the blocks in the vertex array. It must match `counts` and
  // the offsets given to AppendRanges below.
  const std::string_view blocks[] = {polygon.loopData(), polygon.triangleFanVertices(),
                                     polygon.triangleStripVertices()};
  int32_t loop_count = 0, fan_count = 0, strip_count = 0;
  int32_t* const counts[] = {&loop_count, &fan_count, &strip_count};
  if (context.hasWorldBasedCoordinates()) {
    DecodeVertexData<LatLngVertexDecoder>(&vertices, blocks, counts, context);
  } else {
    DecodeVertexData<VertexDecoder>(&vertices, blocks, counts, context);
  }

  const std::span<const int32_t> explicit_indices =
      Values(polygon, &KVTx_LQVCPolyPolygon::triangleIndexArray,
             &KVTx_LQVCPolyPolygon::triangleIndexArray_Count);
  const std::span<const int32_t> loop_breaks = Values(
      polygon, &KVTx_LQVCPolyPolygon::loopBreakArray, &KVTx_LQVCPolyPolygon::loopBreakArray_Count);
  const std::span<const int32_t> fan_breaks =
      Values(polygon, &KVTx_LQVCPolyPolygon::triangleFanBreaksArray,
             &KVTx_LQVCPolyPolygon::triangleFanBreaksArray_Count);
  const std::span<const int32_t> strip_breaks =
      Values(polygon, &KVTx_LQVCPolyPolygon::triangleStripBreaksArray,
             &KVTx_LQVCPolyPolygon::triangleStripBreaksArray_Count);

  std::vector<int> indices;
  // Saves reallocations and is not a limit: the tessellator's indices are not counted and may
  // still make the vector grow.
  indices.reserve((polygon.hasTriangleFanStartIndex() ? MaxIndicesOverBlock(loop_count)
                                                      : explicit_indices.size()) +
                  MaxIndicesOverBlock(fan_count) + MaxIndicesOverBlock(strip_count));

  // With a fan start index the whole loop block is one ring, and the explicit indices, loop breaks
  // and tessellation start are not used. The fan's indices need no offset because the loop block
  // begins at vertex 0.
  if (polygon.hasTriangleFanStartIndex()) {
    GenerateTriangleFanIndices(loop_count, true, polygon.triangleFanStartIndex(), &indices);
  } else {
    // A trailing partial triangle would shift every triangle after it.
    indices.insert(indices.end(), explicit_indices.begin(),
                   explicit_indices.begin() +
                       static_cast<std::ptrdiff_t>(explicit_indices.size() / 3 * 3));
    if (polygon.hasClientSideTessellateStartIndex()) {
      GLUTessellator tessellator;
      tessellator.SetUp(vertices.data(), static_cast<int>(vertices.size()));
      int32_t start = polygon.clientSideTessellateStartIndex();
      size_t next_break = 0;
      // Breaks at or before `start` are passed over, so `end` is always past `start` and the walk
      // moves on even when breaks repeat or descend. For start 4, breaks 4, 9, 7 and 12 loop
      // vertices, the loops are [4, 9) and [9, 12).
      while (start < loop_count) {
        while (next_break < loop_breaks.size() && loop_breaks[next_break] <= start) ++next_break;
        const int32_t end = next_break < loop_breaks.size() ? loop_breaks[next_break] : loop_count;
        tessellator.AddLoop(start, end);
        start = end;
      }
      // New vertices go behind all three blocks, so no index into loops, fans or strips shifts.
      const size_t first_synthetic = vertices.size();
      vertices.resize(first_synthetic + tessellator.GetSyntheticVerticesCount());
      // The address is taken after the resize, which may have moved the array. The same goes for
      // the indices below.
      tessellator.GetSyntheticVertices(vertices.data() + first_synthetic);
      const size_t first_index = indices.size();
      indices.resize(first_index + tessellator.GetIndicesCount());
      tessellator.GetIndices(indices.data() + first_index);
      // One report per polygon, however many loops were refused. The polygon's other triangles are
      // kept.
      if (tessellator.GivenUpLoopCount() > 0) {
        const PassedGluBound& largest = tessellator.LargestGivenUpLoop();
        KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                                "Refused %d of the loops of a tile polygon of %d vertices (no "
                                "fill); the largest of them, of %zu points: %s",
                                tessellator.GivenUpLoopCount(), static_cast<int>(loop_count),
                                largest.points, largest.Describe().c_str());
      }
      // Counted apart from the loops above, as these were refused for the work they took. The
      // budget is worked out again here from the largest loop's size.
      if (tessellator.PastWorkBudgetLoopCount() > 0) {
        KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                                "Refused %d of the loops of a tile polygon of %d vertices (no "
                                "fill): the ring tessellator's work passed its budget of "
                                "%zu n (1 + log2 n) + %zu steps for a loop of n vertices, %zu "
                                "for the largest of them (n = %zu)",
                                tessellator.PastWorkBudgetLoopCount(), static_cast<int>(loop_count),
                                kRingWorkPerPoint, kRingWorkSlack,
                                RingWorkBudget(tessellator.LargestPastWorkBudgetLoop()),
                                tessellator.LargestPastWorkBudgetLoop());
      }
    }
  }
  if (fan_count > 0) {
    // Fan breaks count from the start of their own block: with 10 loop vertices, 8 fan vertices
    // and a break at 5, the ranges are [10, 15) and [15, 18).
    AppendRanges(loop_count, fan_count, fan_breaks, GenerateTriangleFanIndicesInRange, &indices);
  }
  if (strip_count > 0) {
    AppendRanges(loop_count + fan_count, strip_count, strip_breaks,
                 GenerateTriangleStripIndicesInRange, &indices);
  }

  // Server indices are unchecked: keep only the triangles whose three indices name vertices,
  // so that no reader of the list goes outside its vertex array.
  const auto vertex_count = static_cast<uint32_t>(vertices.size());
  size_t kept = 0;
  // Compacts in place: `kept` never passes `i`, so no triangle is overwritten before it is read.
  // With 4 vertices, 0 1 2, 0 1 -7, 1 2 3 becomes 0 1 2, 1 2 3. The casts make -7 a huge number,
  // so one comparison per index also catches negatives.
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    if (static_cast<uint32_t>(indices[i]) < vertex_count &&
        static_cast<uint32_t>(indices[i + 1]) < vertex_count &&
        static_cast<uint32_t>(indices[i + 2]) < vertex_count) {
      indices[kept++] = indices[i];
      indices[kept++] = indices[i + 1];
      indices[kept++] = indices[i + 2];
    }
  }
  indices.resize(kept);
  return IndexedTriangleList2D(std::move(vertices), std::move(indices));
}

IndexedTriangleList2D MakeIndexedTriangleList2DWithFullTileCoverage(const KVTTileCoords* coords) {
  Point2D sw, ne;
  if (coords != nullptr) {
    sw = coords->southwestCorner();
    ne = coords->northeastCorner();
  }
  // Both triangles share the diagonal from north-west to south-east and run clockwise with y
  // pointing north.
  return IndexedTriangleList2D({Point2D(sw.x(), ne.y()), sw, Point2D(ne.x(), sw.y()), ne},
                               {0, 2, 1, 0, 3, 2});
}

std::vector<uint16_t>
MakeIndexedTriangleList2DEdgeIndicesFromPolyPolygon(const IndexedTriangleList2D& list,
                                                    const KVTx_LQVCPolyPolygon& polygon) {
  using kvt_poly_polygon::Values;
  // The list must come from this same polygon, since the breaks and unstroked vertices are
  // positions in its vertex array.
  return MakeIndexedTriangleList2DEdgeIndices(
      list,
      Values(polygon, &KVTx_LQVCPolyPolygon::loopBreakArray,
             &KVTx_LQVCPolyPolygon::loopBreakArray_Count),
      Values(polygon, &KVTx_LQVCPolyPolygon::unstrokedEdgeArray,
             &KVTx_LQVCPolyPolygon::unstrokedEdgeArray_Count));
}

// With 6 vertices, a break at 3 and vertex 1 unstroked, the edges are (0, 1), (2, 0), (3, 4), (4,
// 5) and (5, 3). Each vertex has one outgoing edge unless it is listed as unstroked, so points
// that only serve the fill have to be listed to stay out of the outline.
std::vector<uint16_t> MakeIndexedTriangleList2DEdgeIndices(const IndexedTriangleList2D& list,
                                                           std::span<const int32_t> loop_breaks,
                                                           std::span<const int32_t> unstroked) {
  const int64_t n = static_cast<int64_t>(list.vertices().size());
  std::vector<uint16_t> edges;
  // Signed arithmetic, so that more unstroked entries than vertices reserve nothing instead of
  // wrapping to a huge size.
  edges.reserve(static_cast<size_t>(std::max<int64_t>(0, 2 * n - 2 * int64_t(unstroked.size()))));
  size_t break_at = 0, unstroked_at = 0;
  int64_t next_break = loop_breaks.empty() ? n : loop_breaks[0];
  int64_t next_unstroked = unstroked.empty() ? -1 : unstroked[0];
  int64_t loop_start = -1;  // -1: no loop started
  bool dropped = false;
  // Both ends are tested before either is stored, which keeps the indices in pairs. Vertex 65536
  // would otherwise wrap to 0.
  auto emit = [&](int64_t from, int64_t to) {
    constexpr int64_t kMax = std::numeric_limits<uint16_t>::max();
    if (from > kMax || to > kMax) {
      dropped = true;
      return;
    }
    edges.push_back(static_cast<uint16_t>(from));
    edges.push_back(static_cast<uint16_t>(to));
  };
  auto advance_break = [&] {
    ++break_at;
    next_break = break_at < loop_breaks.size() ? loop_breaks[break_at] : n;
    loop_start = -1;
  };
  // Breaks and unstroked vertices are matched by equality as i rises, so both lists must be
  // ascending: an entry behind i would never match and would hold up those after it.
  for (int64_t i = 0; i < n; ++i) {
    if (loop_start < 0) loop_start = i;
    // Tested before the closing case because an unstroked last vertex loses its closing edge but
    // must still end the loop. With a break at 3 and vertex 2 unstroked, (2, 0) is left out and
    // vertex 3 still starts a new loop.
    if (i == next_unstroked) {
      ++unstroked_at;
      next_unstroked = unstroked_at < unstroked.size() ? unstroked[unstroked_at] : -1;
      if (next_break == i + 1) advance_break();
    } else if (next_break == i + 1 || i + 1 == n) {
      // The last vertex closes its loop even when the breaks (from the service) never reach
      // it: an edge to vertex n would name no vertex.
      emit(i, loop_start);
      advance_break();
    } else {
      // Vertex i + 1 exists here, as the last vertex has been handled above.
      emit(i, i + 1);
    }
  }
  if (dropped) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Outline of %lld vertices: edges past vertex 65535 left out",
                            static_cast<long long>(n));
  }
  return edges;
}

}  // namespace kvtcore::model
