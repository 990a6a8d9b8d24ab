#pragma once

// The fast path's machinery: what the joins need of each point (PolylineGeometry), and the
// join packer that works out a tile layer's joins four points at a time in SSE2 lanes and
// writes them, a block of one kind at once or join by join from words kept per point. Its
// results equal the plain join loop of EmitPolyline bit for bit; the two paths that must agree
// (EmitPlainPolyline and EmitPolyline) stay side by side in stroke_vertex_emission.cc.
//
// Internal to stroke_vertex_emission.cc, its only includer. The names are file-local (an
// unnamed namespace) so that the lane helpers inline into the join loops as any helper of that
// file would.

#include "Vector/base/stroke_vertex_packing_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvtcore::vector {
namespace {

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
  KVTLineFixedTileAttributes* vertex;
  uint16_t* index;
  uint32_t count;

  JoinCursor(KVTLineFixedTileAttributes* vertex, uint16_t* index, uint32_t count)
      : vertex(vertex), index(index), count(count) {}
  explicit JoinCursor(const DirectSink<KVTLineFixedTileAttributes>& sink)
      : JoinCursor(sink.next_vertex(), sink.next_index(), sink.count()) {}

  // A vertex from its shared origin and direction words and its extrusion and tombstone words.
  static void Put(KVTLineFixedTileAttributes* v, __m128i origin_direction,
                  const uint64_t* extrusion_tombstone) {
    const __m128i et = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(extrusion_tombstone));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm_unpacklo_epi32(origin_direction, et));
  }

  // One vertex of each of four joins, every `stride` vertices from `v` on.
  static void PutLanes(KVTLineFixedTileAttributes* v, size_t stride, const JoinBlock& block,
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
#endif

}  // namespace
}  // namespace kvtcore::vector
