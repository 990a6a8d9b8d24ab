#include "Vector/stroke_vertex_emission.h"

#include "Vector/point_with_offset.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvtcore::vector {
namespace {

struct F2 {
  float x = 0;
  float y = 0;
};
inline F2 operator+(F2 a, F2 b) {
  return {a.x + b.x, a.y + b.y};
}
inline F2 operator-(F2 a, F2 b) {
  return {a.x - b.x, a.y - b.y};
}
inline F2 operator-(F2 a) {
  return {-a.x, -a.y};
}
inline F2 operator*(float s, F2 a) {
  return {s * a.x, s * a.y};
}
inline float Dot(F2 a, F2 b) {
  return a.x * b.x + a.y * b.y;
}
inline float Length(F2 a) {
  return std::sqrt(a.x * a.x + a.y * a.y);
}
inline F2 Unit(F2 a) {
  const float length = Length(a);
  return length > 0 ? F2{a.x / length, a.y / length} : F2{};
}
inline F2 NormalOf(F2 o) {
  return {o.y, -o.x};
}

// Times 2^bits, toward zero, saturating, low 16 bits. NaN cannot reach here from the emitter,
// but a zero keeps the buffers clean should it ever. Saturation keeps only the low bits of
// INT32_MAX (all ones) or INT32_MIN (zero).
inline int16_t Fixed(float value, float scale) {
  const float scaled = value * scale;
  if (scaled > -2147483648.0f && scaled < 2147483520.0f) [[likely]] {
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(scaled))));
  }
  return scaled >= 2147483520.0f ? int16_t{-1} : int16_t{0};
}

// Tombstone coordinates as written: 14 fraction bits, rounded half up. Packed once, at
// compile time, for the constant table; read back verbatim when a polyline continues.
struct Tomb {
  uint16_t u;
  uint16_t v;
};
constexpr uint16_t PackTombstone(float t) {
  return static_cast<uint16_t>(static_cast<double>(16384.0f * t) + 0.5);
}
constexpr Tomb MakeTomb(float u, float v) {
  return {PackTombstone(u), PackTombstone(v)};
}

constexpr float kFix14 = 16384.0f;
constexpr float kFix13 = 8192.0f;

// The tombstone coordinates of the antialias texture: round cap corners (0, 1), body pairs at
// the ends (2, 3) and at joins (4, 5), and a join's centre (6).
constexpr Tomb kLineTexCoord[7] = {
    MakeTomb(0.75f, 0.0f), MakeTomb(0.25f, 0.0f), MakeTomb(0.75f, 0.8f), MakeTomb(0.25f, 0.8f),
    MakeTomb(0.75f, 0.8f), MakeTomb(0.25f, 0.8f), MakeTomb(0.5f, 0.5f)};
constexpr Tomb kArrowCentre = MakeTomb(0.5f, 0.8f);
static_assert(kLineTexCoord[2].v == 13107 && kLineTexCoord[0].u == 12288);
// 0.4 half widths: the arrow's stem.
constexpr float kStem = 0.4f;

// How a vertex is written: shared by both ways of appending it.
class VertexPacker {
 public:
  VertexPacker(bool tile, float tile_size, float pixel_size)
      : inverse_tile_size_(1.0f / tile_size), inverse_pixel_size_(1.0f / pixel_size),
        distance_scale_((tile ? tile_size : 1.0f) / pixel_size) {}

  void Write(LineFixedTileVertex* v, F2 position, F2 extrusion, Tomb tombstone,
             F2 direction) const {
#if defined(__SSE2__)
    PackTileVertex(v, position.x * inverse_tile_size_, position.y * inverse_tile_size_, extrusion,
                   tombstone, direction);
#else
    v->origin[0] = Fixed(position.x * inverse_tile_size_, kFix14);
    v->origin[1] = Fixed(position.y * inverse_tile_size_, kFix14);
    Fill(*v, extrusion, tombstone, direction);
#endif
  }
  void Write(LineFixedMarkupVertex* v, F2 position, F2 extrusion, Tomb tombstone,
             F2 direction) const {
    v->origin[0] = position.x * kFix14;
    v->origin[1] = position.y * kFix14;
    Fill(*v, extrusion, tombstone, direction);
  }
  void Write(LineDistanceVertex* d, F2 extrusion, float distance, F2 segment_direction) const {
    d->distance = distance * inverse_pixel_size_;
    d->along = Dot(extrusion, segment_direction) * distance_scale_;
  }

 private:
#if defined(__SSE2__)
  // Fixed() on four lanes at once. Truncation gives 0x80000000 for NaN and for values out of
  // range either way, whose low 16 bits (zero) are what Fixed() keeps for NaN and below; above
  // the range Fixed() keeps all ones, so those lanes are or-ed with their comparison mask.
  static __m128i FixedLanes(__m128 scaled) {
    const __m128i truncated = _mm_cvttps_epi32(scaled);
    const __m128 above = _mm_cmpge_ps(scaled, _mm_set1_ps(2147483520.0f));
    const __m128i saturated = _mm_or_si128(truncated, _mm_castps_si128(above));
    // The low 16 bits of each lane, sign-extended, so that packing them cannot saturate.
    return _mm_srai_epi32(_mm_slli_epi32(saturated, 16), 16);
  }

  // The whole 16-byte tile vertex in one store: the same values as Fixed() lane by lane.
  static void PackTileVertex(LineFixedTileVertex* v, float origin_x, float origin_y, F2 extrusion,
                             Tomb tombstone, F2 direction) {
    const __m128 first = _mm_mul_ps(_mm_setr_ps(origin_x, origin_y, extrusion.x, extrusion.y),
                                    _mm_setr_ps(kFix14, kFix14, kFix13, kFix13));
    const __m128 second =
        _mm_mul_ps(_mm_setr_ps(direction.x, direction.y, 0, 0), _mm_set1_ps(kFix14));
    // The zero lanes of `second` leave the last four bytes zero for the tombstone coordinates,
    // which are mostly constants: one or with a constant instead of two word inserts.
    const __m128i tombstone_lane = _mm_setr_epi32(
        0, 0, 0, static_cast<int32_t>(tombstone.u | (static_cast<uint32_t>(tombstone.v) << 16)));
    const __m128i packed =
        _mm_or_si128(_mm_packs_epi32(FixedLanes(first), FixedLanes(second)), tombstone_lane);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), packed);
  }
#endif

  template <typename V>
  static void Fill(V& v, F2 extrusion, Tomb tombstone, F2 direction) {
    v.vector[0] = Fixed(extrusion.x, kFix13);
    v.vector[1] = Fixed(extrusion.y, kFix13);
    v.direction[0] = Fixed(direction.x, kFix14);
    v.direction[1] = Fixed(direction.y, kFix14);
    v.tombstone[0] = tombstone.u;
    v.tombstone[1] = tombstone.v;
  }

  const float inverse_tile_size_;
  const float inverse_pixel_size_;
  const float distance_scale_;
};

// Position, extrusion and tombstone coordinates of vertex `index` as written (any may be null).
void ReadBack(const StrokeGeometryBuffers& buffers, uint32_t index, float tile_size, F2* position,
              F2* extrusion, Tomb* tombstone) {
  const int16_t* vector;
  const uint16_t* t;
  if (buffers.tile != nullptr) {
    const LineFixedTileVertex& v = (*buffers.tile)[index];
    if (position != nullptr) {
      *position = {v.origin[0] / kFix14 * tile_size, v.origin[1] / kFix14 * tile_size};
    }
    vector = v.vector;
    t = v.tombstone;
  } else {
    const LineFixedMarkupVertex& v = (*buffers.markup)[index];
    if (position != nullptr) *position = {v.origin[0] / kFix14, v.origin[1] / kFix14};
    vector = v.vector;
    t = v.tombstone;
  }
  if (extrusion != nullptr) *extrusion = {vector[0] / kFix13, vector[1] / kFix13};
  if (tombstone != nullptr) *tombstone = {t[0], t[1]};
}

// Appends through the buffers' own checks: a full buffer overwrites its last element, an index
// past the room is dropped, and indices are clamped. For buffers that may run out.
class CheckedSink {
 public:
  CheckedSink(const StrokeGeometryBuffers& buffers, const VertexPacker& packer)
      : buffers_(buffers), packer_(packer) {}

  uint32_t count() const { return static_cast<uint32_t>(buffers_.vertex_count()); }

  [[gnu::always_inline]] void Emit(F2 position, F2 extrusion, Tomb tombstone, float distance,
                                   F2 segment_direction, F2 direction) const {
    if (buffers_.tile != nullptr) {
      packer_.Write(&buffers_.tile->Append(), position, extrusion, tombstone, direction);
    } else {
      packer_.Write(&buffers_.markup->Append(), position, extrusion, tombstone, direction);
    }
    if (buffers_.distance != nullptr) {
      packer_.Write(&buffers_.distance->Append(), extrusion, distance, segment_direction);
    }
  }
  void Triangle(uint32_t a, uint32_t b, uint32_t c) const {
    buffers_.indices->AppendTriangle(a, b, c);
  }

 private:
  const StrokeGeometryBuffers& buffers_;
  const VertexPacker& packer_;
};

// Writes straight into room the caller has checked to hold the whole polyline, with every index
// inside the index buffer's maximum (so no index needs clamping): the counts live in registers
// instead of being read back from the buffers after every store. Finish() hands them over.
template <typename V>
class DirectSink {
 public:
  DirectSink(V* vertices, LineDistanceVertex* distances, uint16_t* indices, uint32_t count,
             const VertexPacker& packer)
      : vertex_(vertices), distance_(distances), index_(indices), first_index_(indices),
        count_(count), first_count_(count), packer_(packer) {}

  uint32_t count() const { return count_; }

  [[gnu::always_inline]] void Emit(F2 position, F2 extrusion, Tomb tombstone, float distance,
                                   F2 segment_direction, F2 direction) {
    packer_.Write(vertex_++, position, extrusion, tombstone, direction);
    ++count_;
    if (distance_ != nullptr) packer_.Write(distance_++, extrusion, distance, segment_direction);
  }
  void Triangle(uint32_t a, uint32_t b, uint32_t c) {
    index_[0] = static_cast<uint16_t>(a);
    index_[1] = static_cast<uint16_t>(b);
    index_[2] = static_cast<uint16_t>(c);
    index_ += 3;
  }

  size_t vertices_written() const { return count_ - first_count_; }
  size_t indices_written() const { return static_cast<size_t>(index_ - first_index_); }

 private:
  V* vertex_;
  LineDistanceVertex* distance_;
  uint16_t* index_;
  uint16_t* const first_index_;
  uint32_t count_;
  const uint32_t first_count_;
  const VertexPacker& packer_;
};

inline void Mark(CapVertexMap* map, uint32_t vertex, CapVertex value) {
  map->emplace(static_cast<uint16_t>(vertex), value);
}

// What the joins need of each point, worked out in one pass before any vertex is written: the
// square roots and divisions of consecutive points do not depend on each other there, so they
// overlap instead of waiting on one another inside the long loop that writes the vertices.
struct PointGeometry {
  F2 position;
  // Of the segment to the next point: its unit direction and length.
  F2 direction;
  float length;
  // At points with a segment on each side: the unit bisector of the two directions.
  F2 bisector;
};

// One array per thread, reused: a layer extrudes thousands of polylines.
std::vector<PointGeometry>& ScratchGeometry() {
  static thread_local std::vector<PointGeometry> geometry;
  return geometry;
}

// The stages of one polyline, from its points' geometry `g`, appended through `sink`.
template <typename Sink>
void EmitPolyline(Sink& sink, const PointGeometry* g, size_t n_points,
                  const StrokeGeometryBuffers& buffers, float tile_size, float pixel_size,
                  const StrokeOptions& options, CapVertexMap* cap_vertices) {
  const float w = options.half_width;
  uint32_t b = sink.count();
  const F2 p0 = g[0].position;
  const F2 d = g[1].position - p0;
  F2 o = g[0].direction;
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

  const float w2 = w * w;
  for (size_t i = start_point; i + 2 <= n_points; ++i) {
    const F2 pi = g[i].position;
    const F2 d2 = g[i + 1].position - pi;
    const F2 o2 = g[i].direction;
    const F2 n2 = NormalOf(o2);
    // At point 0 the incoming segment is the previous polyline's, not one of this polyline.
    const F2 bisector = i > 0 ? g[i].bisector : Unit(o1 + o2);
    const float cross = d1.x * d2.y - d1.y * d2.x;
    const float cosine = Dot(o1, o2);
    const float d1_length = i > 0 ? g[i - 1].length : Length(d1);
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
  const F2 p = g[n_points - 1].position;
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
  const float offset = options.offset;
  // Most lines have no offset: their points need no neighbours.
  const double origin_x = origin.x(), origin_y = origin.y();
  auto point = [&](size_t i) {
    if (offset == 0) {
      return F2{static_cast<float>(first[i].x() - origin_x),
                static_cast<float>(first[i].y() - origin_y)};
    }
    const math::Vector2f p = PointWithOffset(first, n_points, i, offset, origin);
    return F2{p.x, p.y};
  };

  std::vector<PointGeometry>& geometry = ScratchGeometry();
  geometry.resize(n_points);
  PointGeometry* const g = geometry.data();
  for (size_t i = 0; i < n_points; ++i) g[i].position = point(i);
  for (size_t i = 0; i + 1 < n_points; ++i) {
    const F2 segment = g[i + 1].position - g[i].position;
    const float length = Length(segment);
    g[i].length = length;
    g[i].direction = length > 0 ? F2{segment.x / length, segment.y / length} : F2{};
  }
  for (size_t i = 1; i + 1 < n_points; ++i) {
    g[i].bisector = Unit(g[i - 1].direction + g[i].direction);
  }

  const VertexPacker packer(buffers.tile != nullptr, tile_size, pixel_size);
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
  auto emit_direct = [&](auto* fixed) {
    LineDistanceVertex* const distances =
        buffers.distance != nullptr ? buffers.distance->Room(vertex_room) : nullptr;
    using V = std::remove_pointer_t<decltype(fixed->Room(0))>;
    DirectSink<V> sink(fixed->Room(vertex_room), distances, indices.Room(index_room), start,
                       packer);
    EmitPolyline(sink, g, n_points, buffers, tile_size, pixel_size, options, cap_vertices);
    fixed->Commit(sink.vertices_written());
    if (buffers.distance != nullptr) buffers.distance->Commit(sink.vertices_written());
    indices.Commit(sink.indices_written());
  };
  if (direct && buffers.tile != nullptr && buffers.tile->Room(vertex_room) != nullptr) {
    emit_direct(buffers.tile);
  } else if (direct && buffers.tile == nullptr && buffers.markup->Room(vertex_room) != nullptr) {
    emit_direct(buffers.markup);
  } else {
    CheckedSink sink(buffers, packer);
    EmitPolyline(sink, g, n_points, buffers, tile_size, pixel_size, options, cap_vertices);
  }
}

StrokeBudget StrokeVertexBudget(size_t count, uint32_t start_cap, uint32_t end_cap, bool continues,
                                bool split_joins) {
  if (count < 2) return {};
  const uint64_t s = continues ? count : count - 1;
  const uint64_t start_part = (start_cap == CapCustom && !continues) ? 10 : 8;
  uint64_t end_part = start_part;
  if (end_cap == CapArrowWithStem) {
    end_part = start_part + 7;
  } else if (end_cap == CapArrow) {
    end_part = start_part | 5;
  } else if (end_cap == CapCustom) {
    end_part = start_part + 2;
  }
  StrokeBudget budget;
  budget.vertices = end_part + (s > 1 ? (s - 1) * (split_joins ? 7 : 5) : 0);
  const uint64_t cap_indices = end_cap == CapArrowWithStem ? 24 : end_cap == CapArrow ? 18 : 12;
  budget.indices = cap_indices + 6 * s + (s > 1 ? 3 * s - 3 : 0);
  return budget;
}

}  // namespace kvtcore::vector
