#include "Vector/base/stroke_vertex_emission.h"

#include "Vector/base/point_with_offset.h"
#include "Vector/base/stroke_join_packer_internal.h"
#include "Vector/base/stroke_vertex_packing_internal.h"
#include "corelib/scheduling/per_thread.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvtcore::vector {
namespace {

#if defined(__SSE2__)
// The joins of points 1 to n − 2, from `words`, as the join loop of EmitPolyline writes them.
void EmitJoins(DirectSink<KVTLineFixedTileAttributes>& sink, const JoinWords& words,
               size_t n_points) {
  JoinCursor cursor(sink);
  cursor.Joins(words, 1, n_points - 1);
  sink.Advance(cursor.vertex, cursor.index);
}

// A whole polyline of a tile layer without distances or split joins, with a plain start (no
// cap, or an arrow, which only changes the end) and no end cap, the common case: the start
// pair with the first segment's quad, the joins, the end pair, as EmitPolyline writes them.
void EmitPlainPolyline(JoinCursor& cursor, const JoinPacker& packer, const JoinWords& words,
                       size_t n_points) {
  __m128i ends[4];
  packer.Ends(n_points, ends);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cursor.vertex), ends[0]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cursor.vertex + 1), ends[1]);
  // The first segment's quad reaches the next pair: the pattern of a mitre join.
  const JoinPattern& quad = kJoinPatterns[kMiter];
  cursor.Triangles(quad.offsets, quad.index_count, quad.vertex_count);
  for (size_t i = 1; i + 1 < n_points; i += 4) {
    const JoinBlock block = packer.Block(i, false);
    // Joins of one kind throughout, other than the simple join, go straight out.
    const uint32_t joins = static_cast<uint32_t>(std::min<size_t>(4, n_points - 1 - i));
    const int32_t kind = _mm_cvtsi128_si32(block.kinds);
    const int same =
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(block.kinds, _mm_set1_epi32(kind))));
    const int wanted = (1 << joins) - 1;
    if ((same & wanted) == wanted && kind >= kMiter && kind <= kBevelRight) {
      cursor.Block(static_cast<JoinKind>(kind), block, joins);
      continue;
    }
    words.Store(block, i);
    cursor.Joins(words, i, i + joins);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cursor.vertex), ends[2]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cursor.vertex + 1), ends[3]);
  cursor.vertex += 2;
  cursor.count += 2;
}
#endif

// The stages of one polyline, from its points' geometry `g`, appended through `sink`.
template <typename Sink>
void EmitPolyline(Sink& sink, const PolylineGeometry& g, [[maybe_unused]] const JoinPacker* joins,
                  [[maybe_unused]] const JoinWords* words, size_t n_points,
                  const StrokeGeometryBuffers& buffers, float tile_size, float pixel_size,
                  const StrokeOptions& options, CapVertexMap* cap_vertices) {
#if defined(__SSE2__)
  if constexpr (std::is_same_v<Sink, DirectSink<KVTLineFixedTileAttributes>>) {
    // Caps and continuations below; the joins from words.
    if (joins != nullptr) words->Pack(*joins, n_points);
  }
#endif
  const float w = options.half_width;
  uint32_t b = sink.count();
  const F2 p0 = g.position(0);
  const F2 d = g.position(1) - p0;
  F2 o = g.direction(0);
  F2 n = NormalOf(o);
  float c = options.starting_distance;

  // The incoming segment of the first join.
  F2 o1 = o, n1 = n, d1 = d;
  size_t start_point = 1;

  if (options.continue_previous && b >= 2) {
    F2 q, e2, e1, r;
    Tomb t2, t1;
    ReadBack(buffers, b - 2, tile_size, &q, &e2, &t2);
    ReadBack(buffers, b - 1, tile_size, nullptr, &e1, &t1);
    if (b >= 3) {
      ReadBack(buffers, b - 3, tile_size, &r, nullptr, nullptr);
    } else {
      r = q;
    }
    if (buffers.distance != nullptr && buffers.distance->count() > 0) {
      c = (*buffers.distance)[buffers.distance->count() - 1].distance * pixel_size;
    }
    const F2 gap = p0 - q;
    const float gap_length = Length(gap);
    if (gap_length > 0) {
      // A bridge: a straight quad from the previous end pair to this start.
      const F2 ob = Unit(gap);
      sink.Emit(q, e2, t2, c, ob, o);
      sink.Emit(q, e1, t1, c, ob, o);
      sink.Triangle(b, b + 1, b + 2);
      sink.Triangle(b + 2, b + 1, b + 3);
      c += gap_length;
      sink.Emit(p0, n, kLineTexCoord[2], c, o, o);
      sink.Emit(p0, -n, kLineTexCoord[3], c, o, o);
    } else {
      // Same point: the first join is built at p0, between the previous polyline's last
      // segment and this one's first.
      const F2 v = p0 - r;
      o1 = Unit(v);
      n1 = NormalOf(o1);
      d1 = v;
      c -= Length(v);
      if (options.split_joins) {
        sink.Emit(q, e2, t2, c, o1, o);
        sink.Emit(q, e1, t1, c, o1, o);
      }
      start_point = 0;
    }
  } else {
    switch (options.start_cap) {
    case CapNone:
    case CapArrow:
    case CapArrowWithStem:
      sink.Emit(p0, n, kLineTexCoord[2], c, o, o);
      sink.Emit(p0, -n, kLineTexCoord[3], c, o, o);
      break;
    case CapRoundedIn: {
      const F2 s = p0 + (0.5f * w) * o;
      sink.Emit(s, n - o, kLineTexCoord[0], c, o, o);
      sink.Emit(s, -o - n, kLineTexCoord[1], c, o, o);
      sink.Triangle(b, b + 1, b + 2);
      sink.Triangle(b + 2, b + 1, b + 3);
      sink.Emit(s, n, kLineTexCoord[2], c, o, o);
      sink.Emit(s, -n, kLineTexCoord[3], c, o, o);
      break;
    }
    case CapCustom:
      sink.Emit(p0, n - o, kLineTexCoord[2], c, o, o);
      sink.Emit(p0, -o - n, kLineTexCoord[3], c, o, o);
      sink.Triangle(b, b + 1, b + 2);
      sink.Triangle(b + 2, b + 1, b + 3);
      sink.Emit(p0, o + n, kLineTexCoord[2], c, o, o);
      sink.Emit(p0, o - n, kLineTexCoord[3], c, o, o);
      Mark(cap_vertices, b, kStartCapOuterPositive);
      Mark(cap_vertices, b + 1, kStartCapOuterNegative);
      Mark(cap_vertices, b + 2, kStartCapInnerPositive);
      Mark(cap_vertices, b + 3, kStartCapInnerNegative);
      // The body's first pair: the cap's inner corners again, without the image.
      sink.Emit(p0, o + n, kLineTexCoord[2], c, o, o);
      sink.Emit(p0, o - n, kLineTexCoord[3], c, o, o);
      break;
    default:
      sink.Emit(p0, n - o, kLineTexCoord[0], c, o, o);
      sink.Emit(p0, -o - n, kLineTexCoord[1], c, o, o);
      sink.Triangle(b, b + 1, b + 2);
      sink.Triangle(b + 2, b + 1, b + 3);
      if (options.start_cap == CapRoundedOutSkipStroke0) {
        Mark(cap_vertices, b, kCapVertexSkipStroke0);
        Mark(cap_vertices, b + 1, kCapVertexSkipStroke0);
      }
      sink.Emit(p0, n, kLineTexCoord[2], c, o, o);
      sink.Emit(p0, -n, kLineTexCoord[3], c, o, o);
      break;
    }
  }

  // The first segment's quad, toward the pair the next stage emits first.
  {
    const uint32_t e = sink.count();
    sink.Triangle(e - 2, e - 1, e);
    sink.Triangle(e, e - 1, e + 1);
  }

  size_t first_join = start_point;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<Sink, DirectSink<KVTLineFixedTileAttributes>>) {
    // The words know nothing of a previous polyline: the join at point 0 stays below.
    if (joins != nullptr && start_point == 1) {
      EmitJoins(sink, *words, n_points);
      first_join = n_points;
      o1 = g.direction(n_points - 2);
      n1 = NormalOf(o1);
      d1 = g.position(n_points - 1) - g.position(n_points - 2);
    }
  }
#endif
  const float w2 = w * w;
  for (size_t i = first_join; i + 2 <= n_points; ++i) {
    const F2 pi = g.position(i);
    const F2 d2 = g.position(i + 1) - pi;
    const F2 o2 = g.direction(i);
    const F2 n2 = NormalOf(o2);
    // At point 0 the incoming segment is the previous polyline's, not one of this polyline.
    const F2 bisector = i > 0 ? g.bisector(i) : Unit(o1 + o2);
    const float cross = d1.x * d2.y - d1.y * d2.x;
    const float cosine = Dot(o1, o2);
    const float d1_length = i > 0 ? g.length[i - 1] : Length(d1);
    c += d1_length;
    const float q = Dot(n2, n1 + n2) * w2;
    const bool sharp = options.non_miter_joins && cosine <= 0.966f;
    const float threshold = sharp ? -0.5f : 0.0f;
    const bool miter = q > 1.0f && cosine >= threshold && d1_length > 0;
    b = sink.count();
    if (miter) {
      // q > 1 keeps 1 + n1·n2 above 1/w² > 0.
      const F2 m = (1.0f / (1.0f + Dot(n1, n2))) * (n1 + n2);
      if (!sharp) {
        sink.Emit(pi, m, kLineTexCoord[4], c, o1, bisector);
        sink.Emit(pi, -m, kLineTexCoord[5], c, o1, bisector);
        if (options.split_joins) {
          sink.Emit(pi, m, kLineTexCoord[4], c, o2, bisector);
          sink.Emit(pi, -m, kLineTexCoord[5], c, o2, bisector);
        }
        const uint32_t e = sink.count();
        sink.Triangle(e - 2, e - 1, e);
        sink.Triangle(e, e - 1, e + 1);
      } else {
        const uint32_t k = options.split_joins ? b + 2 : b;
        if (cross > 0) {
          sink.Emit(pi, n1, kLineTexCoord[4], c, o1, bisector);
          sink.Emit(pi, -m, kLineTexCoord[5], c, o1, bisector);
          if (options.split_joins) {
            sink.Emit(pi, n1, kLineTexCoord[4], c, o2, bisector);
            sink.Emit(pi, -m, kLineTexCoord[5], c, o2, bisector);
          }
          sink.Emit(pi, n2, kLineTexCoord[4], c, o2, bisector);
          sink.Triangle(k, k + 1, k + 2);
          sink.Triangle(k + 2, k + 1, k + 3);
          sink.Triangle(k + 3, k + 1, k + 4);
        } else {
          sink.Emit(pi, m, kLineTexCoord[4], c, o1, bisector);
          sink.Emit(pi, -n1, kLineTexCoord[5], c, o1, bisector);
          if (options.split_joins) {
            sink.Emit(pi, m, kLineTexCoord[4], c, o2, bisector);
            sink.Emit(pi, -n1, kLineTexCoord[5], c, o2, bisector);
          }
          sink.Emit(pi, -n2, kLineTexCoord[5], c, o2, bisector);
          sink.Triangle(k, k + 1, k + 2);
          sink.Triangle(k, k + 2, k + 3);
          sink.Triangle(k + 3, k + 2, k + 4);
        }
      }
    } else {
      sink.Emit(pi, n1, kLineTexCoord[4], c, o1, bisector);
      sink.Emit(pi, -n1, kLineTexCoord[5], c, o1, bisector);
      if (options.split_joins) {
        sink.Emit(pi, n1, kLineTexCoord[4], c, o2, bisector);
        sink.Emit(pi, -n1, kLineTexCoord[5], c, o2, bisector);
        sink.Emit(pi, n2, kLineTexCoord[4], c, o2, bisector);
        sink.Emit(pi, -n2, kLineTexCoord[5], c, o2, bisector);
        if (cross > 0) {
          sink.Triangle(b + 2, b + 3, b + 4);
        } else {
          sink.Triangle(b + 2, b + 3, b + 5);
        }
        sink.Triangle(b + 4, b + 5, b + 6);
        sink.Triangle(b + 6, b + 5, b + 7);
      } else {
        sink.Emit(pi, F2{}, kLineTexCoord[6], c, F2{}, bisector);
        sink.Emit(pi, n2, kLineTexCoord[4], c, o2, bisector);
        sink.Emit(pi, -n2, kLineTexCoord[5], c, o2, bisector);
        if (cross > 0) {
          sink.Triangle(b, b + 2, b + 3);
        } else {
          sink.Triangle(b + 2, b + 1, b + 4);
        }
        sink.Triangle(b + 3, b + 4, b + 5);
        sink.Triangle(b + 5, b + 4, b + 6);
      }
    }
    o1 = o2;
    n1 = n2;
    d1 = d2;
  }

  // The end, on the last segment.
  const F2 p = g.position(n_points - 1);
  o = o1;
  n = n1;
  c += Length(d1);
  b = sink.count();
  switch (options.end_cap) {
  case CapRoundedIn: {
    const F2 e = p - (0.5f * w) * o;
    sink.Emit(e, n, kLineTexCoord[2], c, o, o);
    sink.Emit(e, -n, kLineTexCoord[3], c, o, o);
    sink.Emit(e, o + n, kLineTexCoord[0], c, o, o);
    sink.Emit(e, o - n, kLineTexCoord[1], c, o, o);
    sink.Triangle(b, b + 1, b + 2);
    sink.Triangle(b + 2, b + 1, b + 3);
    break;
  }
  case CapCustom:
    sink.Emit(p, n - o, kLineTexCoord[2], c, o, o);
    sink.Emit(p, -o - n, kLineTexCoord[3], c, o, o);
    sink.Emit(p, n - o, kLineTexCoord[2], c, o, o);
    sink.Emit(p, -o - n, kLineTexCoord[3], c, o, o);
    sink.Emit(p, o + n, kLineTexCoord[2], c, o, o);
    sink.Emit(p, o - n, kLineTexCoord[3], c, o, o);
    sink.Triangle(b + 2, b + 3, b + 4);
    sink.Triangle(b + 4, b + 3, b + 5);
    Mark(cap_vertices, b + 2, kEndCapInnerPositive);
    Mark(cap_vertices, b + 3, kEndCapInnerNegative);
    Mark(cap_vertices, b + 4, kEndCapOuterPositive);
    Mark(cap_vertices, b + 5, kEndCapOuterNegative);
    break;
  default:
    sink.Emit(p, n, kLineTexCoord[2], c, o, o);
    sink.Emit(p, -n, kLineTexCoord[3], c, o, o);
    switch (options.end_cap) {
    case CapNone:
      break;
    case CapArrow:
      sink.Emit(p, F2{}, kArrowCentre, c, o, o);
      sink.Emit(p, 2.0f * n, kLineTexCoord[2], c, o, o);
      sink.Emit(p, -2.0f * n, kLineTexCoord[3], c, o, o);
      sink.Emit(p, 2.5f * o, kLineTexCoord[2], c, o, o);
      sink.Emit(p, 2.5f * o, kLineTexCoord[3], c, o, o);
      sink.Triangle(b + 2, b + 3, b + 5);
      sink.Triangle(b + 2, b + 4, b + 6);
      break;
    case CapArrowWithStem: {
      const F2 stem = kStem * o;
      sink.Emit(p, n + stem, kLineTexCoord[2], c, o, o);
      sink.Emit(p, stem - n, kLineTexCoord[3], c, o, o);
      sink.Triangle(b, b + 1, b + 2);
      sink.Triangle(b + 2, b + 1, b + 3);
      sink.Emit(p, stem, kArrowCentre, c, o, o);
      sink.Emit(p, stem + 2.0f * n, kLineTexCoord[2], c, o, o);
      sink.Emit(p, stem - 2.0f * n, kLineTexCoord[3], c, o, o);
      sink.Emit(p, 2.9f * o, kLineTexCoord[2], c, o, o);
      sink.Emit(p, 2.9f * o, kLineTexCoord[3], c, o, o);
      sink.Triangle(b + 4, b + 5, b + 7);
      sink.Triangle(b + 4, b + 6, b + 8);
      break;
    }
    default:
      sink.Emit(p, o + n, kLineTexCoord[0], c, o, o);
      sink.Emit(p, o - n, kLineTexCoord[1], c, o, o);
      sink.Triangle(b, b + 1, b + 2);
      sink.Triangle(b + 2, b + 1, b + 3);
      if (options.end_cap == CapRoundedOutSkipStroke0) {
        Mark(cap_vertices, b + 2, kCapVertexSkipStroke0);
        Mark(cap_vertices, b + 3, kCapVertexSkipStroke0);
      }
      break;
    }
    break;
  }
}

// Points relative to the origin as floats: each difference is exact in double (two int32
// coordinates can differ by more than int32 holds), then rounded once. With SSE2 the points
// past the last repeat the last one to the end of its block of four and for one block more,
// written in the same aligned blocks of four as the rest (see NextLanes): Measure and the join
// blocks, reading a block and the next from a multiple of four below n_points − 1, read no
// further.
void Positions(const model::Point2D* points, size_t n_points, const model::Point2D& origin,
               float* x, float* y) {
  const double origin_x = origin.x(), origin_y = origin.y();
  size_t i = 0;
#if defined(__SSE2__)
  static_assert(sizeof(model::Point2D) == 8, "a point is its x and y, in that order");
  // Four points at a time: two to a register of doubles, rounded to floats, then split into
  // their x and y lanes.
  const __m128d o = _mm_setr_pd(origin_x, origin_y);
  auto relative = [&](__m128i xy) { return _mm_cvtpd_ps(_mm_sub_pd(_mm_cvtepi32_pd(xy), o)); };
  // The x and y lanes of the last block stored, whose lane 3 is always the last point.
  __m128 block_x = _mm_setzero_ps(), block_y = _mm_setzero_ps();
  // Points a and b (two each) as block i.
  auto store = [&](__m128i a, __m128i b) {
    const __m128 first = _mm_movelh_ps(relative(a), relative(_mm_srli_si128(a, 8)));
    const __m128 second = _mm_movelh_ps(relative(b), relative(_mm_srli_si128(b, 8)));
    block_x = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
    block_y = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(x + i, block_x);
    _mm_storeu_ps(y + i, block_y);
  };
  for (; i + 4 <= n_points; i += 4) {
    store(_mm_loadu_si128(reinterpret_cast<const __m128i*>(points + i)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(points + i + 2)));
  }
  if (i < n_points) {
    // One to three points left: one block of them, the last point repeated, converted as the
    // whole blocks are.
    auto point = [&](size_t k) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(points + std::min(k, n_points - 1)));
    };
    store(_mm_unpacklo_epi64(point(i), point(i + 1)),
          _mm_unpacklo_epi64(point(i + 2), point(n_points - 1)));
    i += 4;
  }
  _mm_storeu_ps(x + i, _mm_shuffle_ps(block_x, block_x, _MM_SHUFFLE(3, 3, 3, 3)));
  _mm_storeu_ps(y + i, _mm_shuffle_ps(block_y, block_y, _MM_SHUFFLE(3, 3, 3, 3)));
#else
  for (; i < n_points; ++i) {
    x[i] = static_cast<float>(points[i].x() - origin_x);
    y[i] = static_cast<float>(points[i].y() - origin_y);
  }
#endif
}

// Directions, lengths and, unless `bisectors` is false (JoinPacker then writes them),
// bisectors from the positions of `n_points` points, padded as Positions pads them. Blocks of
// four that run past the polyline see defined values: the directions and lengths past the last
// segment are those of the zero-length segments the padding makes.
void Measure(const PolylineGeometry& g, size_t n_points, bool bisectors) {
#if defined(__SSE2__)
  size_t i = 0;
  for (; i + 1 < n_points; i += 4) {
    const __m128 x0 = _mm_loadu_ps(g.x + i), y0 = _mm_loadu_ps(g.y + i);
    const UnitVectorLanes u = UnitLanes(_mm_sub_ps(NextLanes(x0, _mm_loadu_ps(g.x + i + 4)), x0),
                                        _mm_sub_ps(NextLanes(y0, _mm_loadu_ps(g.y + i + 4)), y0));
    _mm_storeu_ps(g.dx + i, u.x);
    _mm_storeu_ps(g.dy + i, u.y);
    _mm_storeu_ps(g.length + i, u.length);
  }
  // The blocks of points read directions and lengths up to n_points + 4.
  for (; i < n_points + 5; i += 4) {
    _mm_storeu_ps(g.dx + i, _mm_setzero_ps());
    _mm_storeu_ps(g.dy + i, _mm_setzero_ps());
    _mm_storeu_ps(g.length + i, _mm_setzero_ps());
  }
  if (!bisectors) return;
  for (i = 1; i + 1 < n_points; i += 4) {
    const __m128 x0 = _mm_loadu_ps(g.dx + i - 1), y0 = _mm_loadu_ps(g.dy + i - 1);
    const UnitVectorLanes u = UnitLanes(_mm_add_ps(x0, NextLanes(x0, _mm_loadu_ps(g.dx + i + 3))),
                                        _mm_add_ps(y0, NextLanes(y0, _mm_loadu_ps(g.dy + i + 3))));
    _mm_storeu_ps(g.bx + i, u.x);
    _mm_storeu_ps(g.by + i, u.y);
  }
#else
  for (size_t i = 0; i + 1 < n_points; ++i) {
    const F2 segment = g.position(i + 1) - g.position(i);
    const float length = Length(segment);
    g.length[i] = length;
    const F2 direction = length > 0 ? F2{segment.x / length, segment.y / length} : F2{};
    g.dx[i] = direction.x;
    g.dy[i] = direction.y;
  }
  for (size_t i = 1; bisectors && i + 1 < n_points; ++i) {
    const F2 bisector = Unit(g.direction(i - 1) + g.direction(i));
    g.bx[i] = bisector.x;
    g.by[i] = bisector.y;
  }
#endif
}

// The arrays of one polyline's geometry and join words. Nearly every polyline of a tile is
// short: its arrays live on the stack; a longer one uses an array per thread, reused (a layer
// extrudes thousands of polylines), so neither costs an allocation per call.
class GeometryScratch {
 public:
  explicit GeometryScratch(size_t n_points)
      : padded((n_points + 7) & ~size_t{3}), positions(padded + 8) {
    // `padded` ≥ n_points + 4, a multiple of four: blocks of four write words up to
    // n_points + 2, Measure writes directions and lengths up to n_points + 7 and reads
    // positions up to n_points + 7, a multiple of four past it.
    const size_t float_count = 2 * positions + 3 * (padded + 4) + 2 * padded;
    const size_t word_count = 5 * padded + (padded + 7) / 8;
    const size_t total = (float_count + 1) / 2 + word_count;
    uint64_t* base = stack_;
    if (total > kStackWords) {
      static constinit PerThreadValue<std::vector<uint64_t>> heap_slot;
      std::vector<uint64_t>& heap = heap_slot.get();
      if (heap.size() < total) heap.resize(total);
      base = heap.data();
    }
    float* f = reinterpret_cast<float*>(base);
    geometry.x = f;
    geometry.y = f + positions;
    f += 2 * positions;
    geometry.dx = f;
    geometry.dy = f + (padded + 4);
    geometry.length = f + 2 * (padded + 4);
    f += 3 * (padded + 4);
    geometry.bx = f;
    geometry.by = f + padded;
#if defined(__SSE2__)
    uint64_t* w = base + (float_count + 1) / 2;
    words.origin_bisector = w;
    words.miter_positive = w + padded;
    words.miter_negative = w + 2 * padded;
    words.normal_positive = w + 3 * padded;
    words.normal_negative = w + 4 * padded;
    words.kind = reinterpret_cast<uint8_t*>(w + 5 * padded);
#endif
  }

  const size_t padded;
  // Floats of each position array: a multiple of four, so that its padding is whole blocks.
  const size_t positions;
  PolylineGeometry geometry;
#if defined(__SSE2__)
  JoinWords words;
#endif

 private:
  // 8 KiB: polylines of up to about 110 points.
  static constexpr size_t kStackWords = 1024;
  uint64_t stack_[kStackWords];
};

}  // namespace

void ExtrudeStroke(const model::Point2D* first, const model::Point2D* last,
                   const model::Point2D& origin, float tile_size, float pixel_size,
                   const StrokeGeometryBuffers& buffers, const StrokeOptions& options,
                   CapVertexMap* cap_vertices) {
  const size_t n_points = static_cast<size_t>(last - first);
  if (n_points < 2 || (buffers.tile == nullptr && buffers.markup == nullptr) ||
      buffers.indices == nullptr || cap_vertices == nullptr) {
    return;
  }
  GeometryScratch scratch(n_points);
  const PolylineGeometry& g = scratch.geometry;
  if (options.offset == 0) {
    // Most lines have no offset: their points need no neighbours.
    Positions(first, n_points, origin, g.x, g.y);
  } else {
    for (size_t i = 0; i < n_points; ++i) {
      const math::Vector2f p = PointWithOffset(first, n_points, i, options.offset, origin);
      g.x[i] = p.x;
      g.y[i] = p.y;
    }
    std::fill(g.x + n_points, g.x + scratch.positions, g.x[n_points - 1]);
    std::fill(g.y + n_points, g.y + scratch.positions, g.y[n_points - 1]);
  }

  const uint32_t start = static_cast<uint32_t>(buffers.vertex_count());
  // The most one polyline can append: a start cap or continuation of 6 vertices (12 indices with
  // the first segment's quad), 6 vertices and 9 indices per join, an end of 9 vertices and 12
  // indices; with a margin.
  const size_t vertex_room = 6 * n_points + 16;
  const size_t index_room = 9 * n_points + 24;
  StrokeIndexBuffer& indices = *buffers.indices;
  const bool direct =
      (buffers.distance == nullptr || buffers.distance->Room(vertex_room) != nullptr) &&
      indices.Room(index_room) != nullptr && start + vertex_room - 1 <= indices.max_index();
  const bool direct_tile =
      direct && buffers.tile != nullptr && buffers.tile->Room(vertex_room) != nullptr;
  // Tile layers without distances or split joins, nearly all of a tile's strokes, write their
  // joins four at a time (see JoinPacker); those without end caps (most) need nothing else.
#if defined(__SSE2__)
  const bool packed = direct_tile && buffers.distance == nullptr && !options.split_joins;
  Measure(g, n_points, !packed);
  const JoinPacker join_packer(g, 1.0f / tile_size, options.half_width, options.non_miter_joins);
  const JoinPacker* joins = packed ? &join_packer : nullptr;
  const JoinWords* words = &scratch.words;
  const bool plain_start = options.start_cap == CapNone || options.start_cap == CapArrow ||
                           options.start_cap == CapArrowWithStem;
  if (packed && plain_start && options.end_cap == CapNone &&
      !(options.continue_previous && start >= 2)) {
    uint16_t* const first_index = indices.Room(index_room);
    JoinCursor cursor(buffers.tile->Room(vertex_room), first_index, start);
    EmitPlainPolyline(cursor, join_packer, *words, n_points);
    buffers.tile->Commit(cursor.count - start);
    indices.Commit(static_cast<size_t>(cursor.index - first_index));
    return;
  }
#else
  Measure(g, n_points, true);
  const JoinPacker* joins = nullptr;
  const JoinWords* words = nullptr;
#endif
  const VertexPacker packer(buffers.tile != nullptr, buffers.distance != nullptr, tile_size,
                            pixel_size);
  auto emit_direct = [&](auto* fixed) {
    KVTLineDistanceAttributes* const distances =
        buffers.distance != nullptr ? buffers.distance->Room(vertex_room) : nullptr;
    using V = std::remove_pointer_t<decltype(fixed->Room(0))>;
    DirectSink<V> sink(fixed->Room(vertex_room), distances, indices.Room(index_room), start,
                       packer);
    EmitPolyline(sink, g, joins, words, n_points, buffers, tile_size, pixel_size, options,
                 cap_vertices);
    fixed->Commit(sink.vertices_written());
    if (buffers.distance != nullptr) buffers.distance->Commit(sink.vertices_written());
    indices.Commit(sink.indices_written());
  };
  if (direct_tile) {
    emit_direct(buffers.tile);
  } else if (direct && buffers.tile == nullptr && buffers.markup->Room(vertex_room) != nullptr) {
    emit_direct(buffers.markup);
  } else {
    CheckedSink sink(buffers, packer);
    EmitPolyline(sink, g, nullptr, nullptr, n_points, buffers, tile_size, pixel_size, options,
                 cap_vertices);
  }
}

}  // namespace kvtcore::vector
