#pragma once

// FillElements: writes one small element (4, 8 or 12 bytes) many times over, as a GL stroke
// layer's style buffers hold it once per vertex of a line, with three 16-byte stores per
// 48 bytes instead of a store (or two) per element.
//
// Reads 16 bytes at `element`, whatever the element's size: the caller's element must have
// that many readable bytes. Writes exactly count × kSize bytes at `out`.
//
// Thread safety: a pure function.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvtcore::vector {

// `count` copies of the kSize-byte element at `element` from `out` on; 48 bytes (a whole
// number of elements of each size) a round.
template <size_t kSize>
inline void FillElements(uint8_t* out, const uint8_t* element, uint64_t count) {
  static_assert(kSize == 4 || kSize == 8 || kSize == 12);
  constexpr uint64_t kPerRound = 48 / kSize;
#if defined(__SSE2__)
  const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(element));
  // The element's 32-bit words as each 16 bytes of a round hold them: a b c a | b c a b | c a b c
  // for 12 bytes, a b a b for 8, a a a a for 4.
  constexpr int kRepeat = kSize == 8 ? _MM_SHUFFLE(1, 0, 1, 0) : 0;
  const __m128i first = _mm_shuffle_epi32(words, kSize == 12 ? _MM_SHUFFLE(0, 2, 1, 0) : kRepeat);
  const __m128i second = _mm_shuffle_epi32(words, kSize == 12 ? _MM_SHUFFLE(1, 0, 2, 1) : kRepeat);
  const __m128i third = _mm_shuffle_epi32(words, kSize == 12 ? _MM_SHUFFLE(2, 1, 0, 2) : kRepeat);
  for (; count >= kPerRound; count -= kPerRound, out += 48) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), third);
  }
#endif
  for (; count > 0; --count, out += kSize) std::memcpy(out, element, kSize);
}

}  // namespace kvtcore::vector
