#pragma once

// Writing an area's fill straight into the mapped GL buffers: its vertices converted to tile
// units with the colour baked in, and its indices rebased to where its vertices start in the
// subset. These run once per vertex and index of every filled area of a tile, so they work
// four vertices or eight indices at a time where SSE2 is present; the scalar path gives the
// same bytes.
//
// TileUnits: positions in tile units, differences in 32-bit wrap-around arithmetic so that
// geometry near the antimeridian stays relative to its own tile.
//
// Thread safety: pure functions.

#include "model/geometry/point2d.h"
#include "model/geometry/zoom_range.h"
#include "tiles/KVTTileCoords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvtcore::vector {

struct TileUnits {
  TileUnits() = default;
  explicit TileUnits(const KVTTileCoords* coords) {
    if (coords == nullptr) return;
    const model::Point2D origin = coords->southwestCorner();
    x0 = static_cast<uint32_t>(origin.x());
    y0 = static_cast<uint32_t>(origin.y());
    const int32_t edge = KVTTileEdgeLength(coords->zoom());
    inverse_edge = edge > 0 ? 1.0f / static_cast<float>(edge) : 1.0f;
  }
  float X(int32_t x) const {
    return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(x) - x0)) * inverse_edge;
  }
  float Y(int32_t y) const {
    return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(y) - y0)) * inverse_edge;
  }
  uint32_t x0 = 0;
  uint32_t y0 = 0;
  float inverse_edge = 1.0f;
};

// The GL fill vertex (12 bytes): tile-unit position and the colour baked for the tile zoom.
struct GLAreaVertex {
  float x;
  float y;
  uint8_t color[4];  // R, G, B, A
};
static_assert(sizeof(GLAreaVertex) == 12);

// `count` vertices at `out`, each `color` (the four bytes as GLAreaVertex holds them).
inline void WriteFillVertices(const model::Point2D* points, size_t count, const TileUnits& units,
                              const uint8_t color[4], GLAreaVertex* out) {
  static_assert(sizeof(model::Point2D) == 8);
  size_t i = 0;
#if defined(__SSE2__)
  // Four vertices are 48 bytes, three stores: x0 y0 c x1 | y1 c x2 y2 | c x3 y3 c.
  const __m128i origin =
      _mm_setr_epi32(static_cast<int32_t>(units.x0), static_cast<int32_t>(units.y0),
                     static_cast<int32_t>(units.x0), static_cast<int32_t>(units.y0));
  const __m128 scale = _mm_set1_ps(units.inverse_edge);
  int32_t color_word;
  std::memcpy(&color_word, color, 4);
  // The colour travels in a float lane; shuffles move its bits unchanged.
  const __m128 c = _mm_castsi128_ps(_mm_set1_epi32(color_word));
  auto* bytes = reinterpret_cast<uint8_t*>(out);
  for (; i + 4 <= count; i += 4) {
    const auto* in = reinterpret_cast<const __m128i*>(points + i);
    // Wrap-around differences, then exact int-to-float conversion and one multiply, as X/Y.
    const __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(_mm_loadu_si128(in), origin)), scale);
    const __m128 b =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(_mm_loadu_si128(in + 1), origin)), scale);
    const __m128 ca = _mm_shuffle_ps(c, a, _MM_SHUFFLE(3, 2, 0, 0));  // c c x1 y1
    const __m128 cb = _mm_shuffle_ps(c, b, _MM_SHUFFLE(3, 2, 0, 0));  // c c x3 y3
    uint8_t* at = bytes + i * sizeof(GLAreaVertex);
    _mm_storeu_ps(reinterpret_cast<float*>(at), _mm_shuffle_ps(a, ca, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(reinterpret_cast<float*>(at + 16),
                  _mm_shuffle_ps(ca, b, _MM_SHUFFLE(1, 0, 0, 3)));
    _mm_storeu_ps(reinterpret_cast<float*>(at + 32),
                  _mm_shuffle_ps(cb, cb, _MM_SHUFFLE(1, 3, 2, 0)));
  }
#endif
  for (; i < count; ++i) {
    out[i].x = units.X(points[i].x());
    out[i].y = units.Y(points[i].y());
    std::memcpy(out[i].color, color, 4);
  }
}

// `count` indices at `out`: each index of a mesh of `vertex_count` vertices plus `base`, in 16
// bits. An index that names no vertex becomes `base`, the area's first vertex, so that a faulty
// mesh never reaches another area's vertices or past the buffer.
inline void WriteFillIndices(const int32_t* indices, size_t count, int32_t vertex_count,
                             int32_t base, uint16_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i limit = _mm_set1_epi32(vertex_count);
  const __m128i offset = _mm_set1_epi32(base);
  auto rebase = [&](__m128i index) {
    const __m128i valid =
        _mm_andnot_si128(_mm_cmpgt_epi32(zero, index), _mm_cmpgt_epi32(limit, index));
    const __m128i sum = _mm_add_epi32(_mm_and_si128(index, valid), offset);
    // The low 16 bits, sign-extended, so that the saturating pack below keeps them as they are.
    return _mm_srai_epi32(_mm_slli_epi32(sum, 16), 16);
  };
  for (; i + 8 <= count; i += 8) {
    const auto* in = reinterpret_cast<const __m128i*>(indices + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packs_epi32(rebase(_mm_loadu_si128(in)), rebase(_mm_loadu_si128(in + 1))));
  }
#endif
  for (; i < count; ++i) {
    const int32_t index = indices[i];
    const bool valid = index >= 0 && index < vertex_count;
    out[i] = static_cast<uint16_t>(base + (valid ? index : 0));
  }
}

}  // namespace kvtcore::vector
