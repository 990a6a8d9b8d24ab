#pragma once

// How the stroke extruder writes one vertex: the fixed-point values (F2 in, 16-bit words out,
// the tombstone table), fixed point and unit vectors four SSE2 lanes at a time, the vertex
// packer that stores a whole tile vertex at once, and the two sinks that append through it
// (checked, for buffers that may run out, and direct, for room checked once per polyline).
//
// Internal to stroke_vertex_emission.cc, its only includer. The names are file-local (an
// unnamed namespace) so that these per-vertex helpers inline into the extrusion loops as any
// helper of that file would; a header of its own keeps the extruder reading as its stages
// rather than as its bit packing.

#include "Vector/base/stroke_vertex_emission.h"

#include <cmath>
#include <cstdint>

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

#if defined(__SSE2__)
// Fixed() on four lanes at once. Truncation gives 0x80000000 for NaN and for values out of
// range either way, whose low 16 bits (zero) are what Fixed() keeps for NaN and below; above
// the range Fixed() keeps all ones, so those lanes are or-ed with their comparison mask.
inline __m128i FixedLanes(__m128 scaled) {
  const __m128i truncated = _mm_cvttps_epi32(scaled);
  const __m128 above = _mm_cmpge_ps(scaled, _mm_set1_ps(2147483520.0f));
  const __m128i saturated = _mm_or_si128(truncated, _mm_castps_si128(above));
  // The low 16 bits of each lane, sign-extended, so that packing them cannot saturate.
  return _mm_srai_epi32(_mm_slli_epi32(saturated, 16), 16);
}
#endif

// Unit vector and length of (x, y), as Unit() and Length() compute them. With SSE2 four lanes at
// once: _mm_sqrt_ps and _mm_div_ps round correctly, like the scalar operations, and the
// operations run in the same order, so every lane equals the scalar result bit for bit.
#if defined(__SSE2__)
struct UnitVectorLanes {
  __m128 x, y, length;
};
inline UnitVectorLanes UnitLanes(__m128 x, __m128 y) {
  const __m128 l = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)));
  // 0 / 0 is NaN: masked to the zero vector a zero-length segment has.
  const __m128 positive = _mm_cmpgt_ps(l, _mm_setzero_ps());
  return {_mm_and_ps(_mm_div_ps(x, l), positive), _mm_and_ps(_mm_div_ps(y, l), positive), l};
}
#endif

// How a vertex is written: shared by both ways of appending it.
class VertexPacker {
 public:
  // The distance scales only with `distances`: divisions are slow, and most layers write none.
  VertexPacker(bool tile, bool distances, float tile_size, float pixel_size)
      : inverse_tile_size_(1.0f / tile_size),
        inverse_pixel_size_(distances ? 1.0f / pixel_size : 0.0f),
        distance_scale_(distances ? (tile ? tile_size : 1.0f) / pixel_size : 0.0f) {}

  void Write(KVTLineFixedTileAttributes* v, F2 position, F2 extrusion, Tomb tombstone,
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
  void Write(KVTLineFixedMarkupAttributes* v, F2 position, F2 extrusion, Tomb tombstone,
             F2 direction) const {
    v->origin[0] = position.x * kFix14;
    v->origin[1] = position.y * kFix14;
    Fill(*v, extrusion, tombstone, direction);
  }
  void Write(KVTLineDistanceAttributes* d, F2 extrusion, float distance,
             F2 segment_direction) const {
    d->distance = distance * inverse_pixel_size_;
    d->along = Dot(extrusion, segment_direction) * distance_scale_;
  }

 private:
#if defined(__SSE2__)
  // The whole 16-byte tile vertex in one store: the same values as Fixed() lane by lane.
  static void PackTileVertex(KVTLineFixedTileAttributes* v, float origin_x, float origin_y,
                             F2 extrusion, Tomb tombstone, F2 direction) {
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
    const KVTLineFixedTileAttributes& v = (*buffers.tile)[index];
    if (position != nullptr) {
      *position = {v.origin[0] / kFix14 * tile_size, v.origin[1] / kFix14 * tile_size};
    }
    vector = v.vector;
    t = v.tombstone;
  } else {
    const KVTLineFixedMarkupAttributes& v = (*buffers.markup)[index];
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
  DirectSink(V* vertices, KVTLineDistanceAttributes* distances, uint16_t* indices, uint32_t count,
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

  // For an emitter that writes whole joins itself (no distances): where the next vertex and
  // index go, and Advance() to where it stopped.
  V* next_vertex() const { return vertex_; }
  uint16_t* next_index() const { return index_; }
  void Advance(V* vertex, uint16_t* index) {
    count_ += static_cast<uint32_t>(vertex - vertex_);
    vertex_ = vertex;
    index_ = index;
  }

 private:
  V* vertex_;
  KVTLineDistanceAttributes* distance_;
  uint16_t* index_;
  uint16_t* const first_index_;
  uint32_t count_;
  const uint32_t first_count_;
  const VertexPacker& packer_;
};

inline void Mark(CapVertexMap* map, uint32_t vertex, CapVertex value) {
  map->emplace(static_cast<uint16_t>(vertex), value);
}

}  // namespace
}  // namespace kvtcore::vector
