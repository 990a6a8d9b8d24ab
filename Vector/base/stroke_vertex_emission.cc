#include "Vector/base/stroke_vertex_emission.h"

#include "Vector/base/point_with_offset.h"

#include <cmath>
#include <cstdint>
#include <cstring>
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
// run four points to a register instead of waiting on one another inside the long loop that
// writes the vertices. One array per quantity, so that four consecutive points load at once.
struct PolylineGeometry {
  // Positions relative to the origin, for every point.
  float* x;
  float* y;
  // Of the segment from point i to the next: its unit direction (zero for a zero-length
  // segment) and its length.
  float* dx;
  float* dy;
  float* length;
  // At points with a segment on each side: the unit bisector of the two directions.
  float* bx;
  float* by;

  F2 position(size_t i) const { return {x[i], y[i]}; }
  F2 direction(size_t i) const { return {dx[i], dy[i]}; }
  F2 bisector(size_t i) const { return {bx[i], by[i]}; }
};

class JoinPacker;
struct JoinWords;

#if defined(__SSE2__)
// The joins of a tile layer without distances or split joins, the bulk of a tile's strokes,
// are worked out four points at a time. A tile vertex is four 32-bit words: origin, extrusion,
// direction, tombstone. Every vertex of a join shares the point's origin and its bisector as
// direction; each extrusion a join can take comes with a fixed tombstone word (the +normal side
// with the join pair's first coordinates, the −normal side with the second). Four joins of one
// kind, the usual case (a road's gentle bends, an outline's corners), are written straight from
// the lanes; mixed ones join by join from words kept per point (JoinWords).
enum JoinKind : uint8_t {
  // Not a mitre: the incoming pair, the centre, the outgoing pair; the gap is closed on the
  // outer side (turning left: the −normal side outside, turning right: the +normal side).
  kSimpleLeft = 0,
  kMiter = 1,
  // A sharp turn of a non-mitre joint: the inner side mitred, the outer side bevelled.
  kBevelLeft = 2,
  kBevelRight = 3,
  kSimpleRight = 4,
};

constexpr uint32_t TombWord(Tomb t) {
  return t.u | (static_cast<uint32_t>(t.v) << 16);
}
static_assert(TombWord(kLineTexCoord[2]) == TombWord(kLineTexCoord[4]) &&
                  TombWord(kLineTexCoord[3]) == TombWord(kLineTexCoord[5]),
              "the end pairs take the join pairs' tombstone words");

inline __m128i PositiveTomb() {
  return _mm_set1_epi32(static_cast<int32_t>(TombWord(kLineTexCoord[4])));
}
inline __m128i NegativeTomb() {
  return _mm_set1_epi32(static_cast<int32_t>(TombWord(kLineTexCoord[5])));
}

// Two lanes of 32-bit values as one word: the low 16 bits of `x` under those of `y`. Masking
// and shifting in place takes fewer instructions than packing to 16 bits and interleaving.
inline __m128i WordsOf(__m128i x, __m128i y) {
  return _mm_or_si128(_mm_and_si128(x, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(y, 16));
}

// Fixed() of four x and four y lanes times `scale`, as four 32-bit words (x in the low half).
// Only the low 16 bits of each saturated truncation are kept, as FixedLanes keeps them.
inline __m128i FixedWords(__m128 x, __m128 y, __m128 scale) {
  auto saturated = [](__m128 scaled) {
    const __m128 above = _mm_cmpge_ps(scaled, _mm_set1_ps(2147483520.0f));
    return _mm_or_si128(_mm_cvttps_epi32(scaled), _mm_castps_si128(above));
  };
  return WordsOf(saturated(_mm_mul_ps(x, scale)), saturated(_mm_mul_ps(y, scale)));
}

// FixedWords() for unit (or zero) vectors at a scale of at most 2^14: every product lies
// within ±16384, where truncation alone is Fixed().
inline __m128i UnitFixedWords(__m128 x, __m128 y, __m128 scale) {
  return WordsOf(_mm_cvttps_epi32(_mm_mul_ps(x, scale)), _mm_cvttps_epi32(_mm_mul_ps(y, scale)));
}

// The words of unit vectors' opposites: truncation is symmetric about zero.
inline __m128i NegatedUnitWords(__m128i words) {
  return _mm_sub_epi16(_mm_setzero_si128(), words);
}

inline __m128 Negated(__m128 v) {
  return _mm_xor_ps(v, _mm_set1_ps(-0.0f));
}

// Lanes k + 1 and k + 2 of the eight in `low` and `high`. The per-point arrays are written in
// blocks of four at multiples of four; a load straddling two such stores cannot take its data
// from them while they are in flight and waits for them to reach the cache, which cost more than
// the whole arithmetic of a short polyline. So the arrays are only ever read at those same
// offsets, and the neighbours' lanes are shuffled out of two loads.
inline __m128 NextLanes(__m128 low, __m128 high) {
  const __m128 rotated = _mm_move_ss(low, high);
  return _mm_shuffle_ps(rotated, rotated, _MM_SHUFFLE(0, 3, 2, 1));
}
inline __m128 LanesAfterNext(__m128 low, __m128 high) {
  return _mm_shuffle_ps(low, high, _MM_SHUFFLE(1, 0, 3, 2));
}

// The joins at four consecutive points, a lane each: the words every join writes, and the
// extrusions a join may take, made words only where a kind writes them (a block of mitres
// needs no normals' words, a block of bevels only one of the mitre's).
struct JoinBlock {
  __m128i origin;
  __m128i bisector;
  // JoinKind, one per 32-bit lane.
  __m128i kinds;
  // The mitre extrusion, and the +normal extrusions of the segments into and out of each point.
  __m128 mx, my, n1x, n1y, n2x, n2y;

  __m128i MiterPositive() const { return FixedWords(mx, my, _mm_set1_ps(kFix13)); }
  __m128i MiterNegative() const {
    return FixedWords(Negated(mx), Negated(my), _mm_set1_ps(kFix13));
  }
  __m128i IncomingNormal() const { return UnitFixedWords(n1x, n1y, _mm_set1_ps(kFix13)); }
  __m128i OutgoingNormal() const { return UnitFixedWords(n2x, n2y, _mm_set1_ps(kFix13)); }
};

// Works out the joins' words of one polyline from its geometry.
class JoinPacker {
 public:
  JoinPacker(const PolylineGeometry& g, float inverse_tile_size, float half_width,
             bool non_miter_joins)
      : g_(g), inverse_tile_(_mm_set1_ps(inverse_tile_size)),
        w2_(_mm_set1_ps(half_width * half_width)),
        sharp_joins_(non_miter_joins ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps()) {}

  // The joins at points i to i + 3 (lanes past point n − 2 compute on padding and mean
  // nothing). With `store_bisectors`, also writes their bisectors into the geometry, for a join
  // loop that reads them. Inlined: the join loops keep its lanes in registers.
  JoinBlock Block(size_t i, bool store_bisectors) const;
  // The end pairs as written: +normal and −normal vertex at the start, then at the end.
  void Ends(size_t n_points, __m128i out[4]) const;

 private:
  const PolylineGeometry& g_;
  const __m128 inverse_tile_;
  const __m128 w2_;
  const __m128 sharp_joins_;
};

// The same decisions and values as the join loop of EmitPolyline makes point by point, with the
// same correctly rounded operations in the same order, so every lane equals its scalar result
// bit for bit.
[[gnu::always_inline]] inline JoinBlock JoinPacker::Block(size_t i, bool store_bisectors) const {
  const __m128 fix14 = _mm_set1_ps(kFix14);
  const PolylineGeometry& g = g_;
  // i − 1 is a multiple of four (see NextLanes).
  const __m128 o1x = _mm_loadu_ps(g.dx + i - 1), o1y = _mm_loadu_ps(g.dy + i - 1);
  const __m128 o2x = NextLanes(o1x, _mm_loadu_ps(g.dx + i + 3));
  const __m128 o2y = NextLanes(o1y, _mm_loadu_ps(g.dy + i + 3));
  // The normal is (o.y, −o.x).
  const __m128 n1x = o1y, n1y = Negated(o1x), n2x = o2y, n2y = Negated(o2x);
  const __m128 x0 = _mm_loadu_ps(g.x + i - 1), x4 = _mm_loadu_ps(g.x + i + 3);
  const __m128 y0 = _mm_loadu_ps(g.y + i - 1), y4 = _mm_loadu_ps(g.y + i + 3);
  const __m128 px = NextLanes(x0, x4), py = NextLanes(y0, y4);
  const __m128 d1x = _mm_sub_ps(px, x0);
  const __m128 d1y = _mm_sub_ps(py, y0);
  const __m128 d2x = _mm_sub_ps(LanesAfterNext(x0, x4), px);
  const __m128 d2y = _mm_sub_ps(LanesAfterNext(y0, y4), py);
  const __m128 cross = _mm_sub_ps(_mm_mul_ps(d1x, d2y), _mm_mul_ps(d1y, d2x));
  const __m128 cosine = _mm_add_ps(_mm_mul_ps(o1x, o2x), _mm_mul_ps(o1y, o2y));
  const __m128 sum_x = _mm_add_ps(n1x, n2x), sum_y = _mm_add_ps(n1y, n2y);
  const __m128 q = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(n2x, sum_x), _mm_mul_ps(n2y, sum_y)), w2_);
  const __m128 sharp = _mm_and_ps(sharp_joins_, _mm_cmple_ps(cosine, _mm_set1_ps(0.966f)));
  const __m128 threshold = _mm_and_ps(sharp, _mm_set1_ps(-0.5f));
  const __m128 miter =
      _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(q, _mm_set1_ps(1.0f)), _mm_cmpge_ps(cosine, threshold)),
                 _mm_cmpgt_ps(_mm_loadu_ps(g.length + i - 1), _mm_setzero_ps()));
  // Lanes without a mitre may divide by zero: their mitre words are never written out.
  const __m128 r = _mm_div_ps(
      _mm_set1_ps(1.0f),
      _mm_add_ps(_mm_set1_ps(1.0f), _mm_add_ps(_mm_mul_ps(n1x, n2x), _mm_mul_ps(n1y, n2y))));
  const __m128 mx = _mm_mul_ps(r, sum_x), my = _mm_mul_ps(r, sum_y);
  const UnitVectorLanes bisector = UnitLanes(_mm_add_ps(o1x, o2x), _mm_add_ps(o1y, o2y));
  if (store_bisectors) {
    _mm_storeu_ps(g.bx + i, bisector.x);
    _mm_storeu_ps(g.by + i, bisector.y);
  }

  JoinBlock block;
  block.origin = FixedWords(_mm_mul_ps(px, inverse_tile_), _mm_mul_ps(py, inverse_tile_), fix14);
  block.bisector = UnitFixedWords(bisector.x, bisector.y, fix14);
  block.mx = mx;
  block.my = my;
  block.n1x = n1x;
  block.n1y = n1y;
  block.n2x = n2x;
  block.n2y = n2y;
  // kind = mitre: 1, + 1 when sharp, + 1 more turning right; no mitre: 0 left, 4 right.
  const __m128i one = _mm_set1_epi32(1);
  const __m128i is_miter = _mm_castps_si128(miter);
  const __m128i is_bevel = _mm_castps_si128(_mm_and_ps(miter, sharp));
  const __m128i right = _mm_castps_si128(_mm_cmpngt_ps(cross, _mm_setzero_ps()));
  __m128i kinds = _mm_and_si128(is_miter, one);
  kinds = _mm_add_epi32(kinds, _mm_and_si128(is_bevel, one));
  kinds = _mm_add_epi32(kinds, _mm_and_si128(_mm_and_si128(is_bevel, right), one));
  block.kinds =
      _mm_add_epi32(kinds, _mm_and_si128(_mm_andnot_si128(is_miter, right), _mm_set1_epi32(4)));
  return block;
}

void JoinPacker::Ends(size_t n_points, __m128i out[4]) const {
  const __m128 fix13 = _mm_set1_ps(kFix13), fix14 = _mm_set1_ps(kFix14);
  const PolylineGeometry& g = g_;
  const size_t last = n_points - 1;
  // Lane 0: the first point and segment; lane 1: the last ones.
  const __m128i origins =
      FixedWords(_mm_mul_ps(_mm_setr_ps(g.x[0], g.x[last], 0, 0), inverse_tile_),
                 _mm_mul_ps(_mm_setr_ps(g.y[0], g.y[last], 0, 0), inverse_tile_), fix14);
  const __m128 ox = _mm_setr_ps(g.dx[0], g.dx[last - 1], 0, 0);
  const __m128 oy = _mm_setr_ps(g.dy[0], g.dy[last - 1], 0, 0);
  const __m128i directions = UnitFixedWords(ox, oy, fix14);
  const __m128i normals = UnitFixedWords(oy, Negated(ox), fix13);
  const __m128i positive = _mm_unpacklo_epi32(origins, normals);
  const __m128i negative = _mm_unpacklo_epi32(origins, NegatedUnitWords(normals));
  const __m128i positive_rest = _mm_unpacklo_epi32(directions, PositiveTomb());
  const __m128i negative_rest = _mm_unpacklo_epi32(directions, NegativeTomb());
  out[0] = _mm_unpacklo_epi64(positive, positive_rest);
  out[1] = _mm_unpacklo_epi64(negative, negative_rest);
  out[2] = _mm_unpackhi_epi64(positive, positive_rest);
  out[3] = _mm_unpackhi_epi64(negative, negative_rest);
}

// Four 64-bit entries: each word of `low` with the same lane of `high` above it.
inline void StoreWordPairs(uint64_t* out, __m128i low, __m128i high) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(low, high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(low, high));
}

// Per point (inner points only) and per segment, the words of joins written one by one: each
// point's origin and bisector, and each extrusion with its tombstone word.
struct JoinWords {
  uint64_t* origin_bisector;
  uint64_t* miter_positive;
  uint64_t* miter_negative;
  uint8_t* kind;
  uint64_t* normal_positive;
  uint64_t* normal_negative;

  // Keeps the words of the joins at points i to i + 3 and of segments i − 1 to i + 3.
  void Store(const JoinBlock& block, size_t i) const {
    StoreWordPairs(origin_bisector + i, block.origin, block.bisector);
    StoreWordPairs(miter_positive + i, block.MiterPositive(), PositiveTomb());
    StoreWordPairs(miter_negative + i, block.MiterNegative(), NegativeTomb());
    const __m128i incoming = block.IncomingNormal(), outgoing = block.OutgoingNormal();
    StoreWordPairs(normal_positive + i - 1, incoming, PositiveTomb());
    StoreWordPairs(normal_negative + i - 1, NegatedUnitWords(incoming), NegativeTomb());
    StoreWordPairs(normal_positive + i, outgoing, PositiveTomb());
    StoreWordPairs(normal_negative + i, NegatedUnitWords(outgoing), NegativeTomb());
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(block.kinds, block.kinds), block.kinds);
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(kind + i, &four, sizeof four);
  }
  // Every join of a polyline.
  void Pack(const JoinPacker& packer, size_t n_points) const {
    for (size_t i = 1; i + 1 < n_points; i += 4) Store(packer.Block(i, true), i);
  }
};

// The index pattern of each kind, relative to the join's first vertex: nine entries (the
// shorter patterns store garbage in the last ones, which the next join overwrites and the room
// check covers), then how many indices and vertices the join really writes.
struct JoinPattern {
  alignas(16) uint16_t offsets[8];
  uint16_t last;
  uint16_t index_count;
  uint32_t vertex_count;
};
constexpr JoinPattern kJoinPatterns[5] = {
    {{0, 2, 3, 3, 4, 5, 5, 4}, 6, 9, 5},  // kSimpleLeft
    {{0, 1, 2, 2, 1, 3, 0, 0}, 0, 6, 2},  // kMiter
    {{0, 1, 2, 2, 1, 3, 3, 1}, 4, 9, 3},  // kBevelLeft
    {{0, 1, 2, 0, 2, 3, 3, 2}, 4, 9, 3},  // kBevelRight
    {{2, 1, 4, 3, 4, 5, 5, 4}, 6, 9, 5},  // kSimpleRight
};

// Four joins of one kind in a row, relative to the first one's first vertex.
struct BlockPattern {
  alignas(16) uint16_t offsets[40];
};
constexpr BlockPattern MakeBlockPattern(JoinKind kind) {
  const JoinPattern& join = kJoinPatterns[kind];
  BlockPattern block{};
  size_t n = 0;
  for (uint32_t lane = 0; lane < 4; ++lane) {
    for (size_t k = 0; k < join.index_count; ++k) {
      block.offsets[n++] =
          static_cast<uint16_t>((k < 8 ? join.offsets[k] : join.last) + lane * join.vertex_count);
    }
  }
  return block;
}
constexpr BlockPattern kBlockPatterns[4] = {
    {}, MakeBlockPattern(kMiter), MakeBlockPattern(kBevelLeft), MakeBlockPattern(kBevelRight)};

// Where the next vertex and index of a direct sink go, and the next vertex's number.
struct JoinCursor {
  LineFixedTileVertex* vertex;
  uint16_t* index;
  uint32_t count;

  JoinCursor(LineFixedTileVertex* vertex, uint16_t* index, uint32_t count)
      : vertex(vertex), index(index), count(count) {}
  explicit JoinCursor(const DirectSink<LineFixedTileVertex>& sink)
      : JoinCursor(sink.next_vertex(), sink.next_index(), sink.count()) {}

  // A vertex from its shared origin and direction words and its extrusion and tombstone words.
  static void Put(LineFixedTileVertex* v, __m128i origin_direction,
                  const uint64_t* extrusion_tombstone) {
    const __m128i et = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(extrusion_tombstone));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm_unpacklo_epi32(origin_direction, et));
  }

  // One vertex of each of four joins, every `stride` vertices from `v` on.
  static void PutLanes(LineFixedTileVertex* v, size_t stride, const JoinBlock& block,
                       __m128i extrusion, __m128i tomb) {
    const __m128i low = _mm_unpacklo_epi32(block.origin, extrusion);
    const __m128i high = _mm_unpackhi_epi32(block.origin, extrusion);
    const __m128i rest_low = _mm_unpacklo_epi32(block.bisector, tomb);
    const __m128i rest_high = _mm_unpackhi_epi32(block.bisector, tomb);
    auto out = [&](size_t lane) { return reinterpret_cast<__m128i*>(v + lane * stride); };
    _mm_storeu_si128(out(0), _mm_unpacklo_epi64(low, rest_low));
    _mm_storeu_si128(out(1), _mm_unpackhi_epi64(low, rest_low));
    _mm_storeu_si128(out(2), _mm_unpacklo_epi64(high, rest_high));
    _mm_storeu_si128(out(3), _mm_unpackhi_epi64(high, rest_high));
  }

  // The indices of `vertices` more vertices of the given pattern. The direct room check keeps
  // every index below 65,536, so 16-bit lanes cannot wrap; stores of eight may write up to
  // seven garbage indices past the pattern, inside the room, for the next ones to overwrite.
  [[gnu::always_inline]] void Triangles(const uint16_t* offsets, size_t index_count,
                                       uint32_t vertices) {
    const __m128i base = _mm_set1_epi16(static_cast<int16_t>(count));
    for (size_t k = 0; k < index_count; k += 8) {
      const __m128i pattern = _mm_load_si128(reinterpret_cast<const __m128i*>(offsets + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(index + k), _mm_add_epi16(base, pattern));
    }
    index += index_count;
    count += vertices;
    vertex += vertices;
  }

  // The first `joins` (one to four) joins of a block of one kind straight from its lanes. All
  // four lanes are written: past the last join, the end pair overwrites two of the spare
  // vertices, and the rest lie past what the polyline commits, inside the room.
  void Block(JoinKind kind, const JoinBlock& block, uint32_t joins) {
    switch (kind) {
    case kMiter:
      PutLanes(vertex, 2, block, block.MiterPositive(), PositiveTomb());
      PutLanes(vertex + 1, 2, block, block.MiterNegative(), NegativeTomb());
      FinishBlock<kMiter>(joins);
      break;
    case kBevelLeft:
      PutLanes(vertex, 3, block, block.IncomingNormal(), PositiveTomb());
      PutLanes(vertex + 1, 3, block, block.MiterNegative(), NegativeTomb());
      PutLanes(vertex + 2, 3, block, block.OutgoingNormal(), PositiveTomb());
      FinishBlock<kBevelLeft>(joins);
      break;
    default:  // kBevelRight
      PutLanes(vertex, 3, block, block.MiterPositive(), PositiveTomb());
      PutLanes(vertex + 1, 3, block, NegatedUnitWords(block.IncomingNormal()), NegativeTomb());
      PutLanes(vertex + 2, 3, block, NegatedUnitWords(block.OutgoingNormal()), NegativeTomb());
      FinishBlock<kBevelRight>(joins);
      break;
    }
  }

  // The indices of a block of four joins of one kind, then back to the end of the first
  // `joins`. A constant kind lets the index stores unroll.
  template <JoinKind kKind>
  [[gnu::always_inline]] void FinishBlock(uint32_t joins) {
    constexpr JoinPattern join = kJoinPatterns[kKind];
    Triangles(kBlockPatterns[kKind].offsets, 4u * join.index_count, 4 * join.vertex_count);
    const uint32_t spare = 4 - joins;
    index -= spare * join.index_count;
    count -= spare * join.vertex_count;
    vertex -= spare * join.vertex_count;
  }

  // The joins at points [first, last), one by one from `words`.
  void Joins(const JoinWords& words, size_t first, size_t last) {
    static constexpr uint64_t kCentre = static_cast<uint64_t>(TombWord(kLineTexCoord[6])) << 32;
    auto triangles = [&](JoinKind kind) {
      const JoinPattern& join = kJoinPatterns[kind];
      Triangles(join.offsets, 8, join.vertex_count);
      // The ninth index, then back to the end of the join's own.
      index[0] = static_cast<uint16_t>(count - join.vertex_count + join.last);
      index -= 8 - join.index_count;
    };
    for (size_t i = first; i < last; ++i) {
      const __m128i shared =
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words.origin_bisector + i));
      switch (words.kind[i]) {
      case kMiter:
        Put(vertex, shared, words.miter_positive + i);
        Put(vertex + 1, shared, words.miter_negative + i);
        triangles(kMiter);
        break;
      case kBevelLeft:
        Put(vertex, shared, words.normal_positive + i - 1);
        Put(vertex + 1, shared, words.miter_negative + i);
        Put(vertex + 2, shared, words.normal_positive + i);
        triangles(kBevelLeft);
        break;
      case kBevelRight:
        Put(vertex, shared, words.miter_positive + i);
        Put(vertex + 1, shared, words.normal_negative + i - 1);
        Put(vertex + 2, shared, words.normal_negative + i);
        triangles(kBevelRight);
        break;
      default:
        Put(vertex, shared, words.normal_positive + i - 1);
        Put(vertex + 1, shared, words.normal_negative + i - 1);
        Put(vertex + 2, shared, &kCentre);
        Put(vertex + 3, shared, words.normal_positive + i);
        Put(vertex + 4, shared, words.normal_negative + i);
        triangles(words.kind[i] == kSimpleLeft ? kSimpleLeft : kSimpleRight);
        break;
      }
    }
  }
};

// The joins of points 1 to n − 2, from `words`, as the join loop of EmitPolyline writes them.
void EmitJoins(DirectSink<LineFixedTileVertex>& sink, const JoinWords& words, size_t n_points) {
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
  if constexpr (std::is_same_v<Sink, DirectSink<LineFixedTileVertex>>) {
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
  if constexpr (std::is_same_v<Sink, DirectSink<LineFixedTileVertex>>) {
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
    const UnitVectorLanes u =
        UnitLanes(_mm_sub_ps(NextLanes(x0, _mm_loadu_ps(g.x + i + 4)), x0),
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
      static thread_local std::vector<uint64_t> heap;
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
    LineDistanceVertex* const distances =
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
