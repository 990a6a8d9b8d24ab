#include "util/coding/varint_run.h"

#include "corelib/base/macros.h"
#include "util/coding/varint.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <climits>

namespace util::coding {
namespace {

inline uint32_t ZigZagEncode32(int32_t v) {
  return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
}
// The size by comparisons, which vectorise where a count of leading zeros does not.
inline size_t UnsignedVarintSize32(uint32_t v) {
  return 1 + size_t{v >= (1u << 7)} + size_t{v >= (1u << 14)} + size_t{v >= (1u << 21)} +
         size_t{v >= (1u << 28)};
}
inline uint8_t* PutVarint32(uint32_t v, uint8_t* out) {
  return reinterpret_cast<uint8_t*>(Varint::KVTx_Encode32(reinterpret_cast<char*>(out), v));
}

// ----- Sizes

#if defined(__x86_64__)

const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// The bytes past the first of eight varints, as minus one per lane for each of the four
// thresholds its value (zig-zag encoded first when asked) reaches.
template <bool zigzag>
__attribute__((target("avx2"))) KVTX_ATTRIBUTE_ALWAYS_INLINE inline __m256i
MinusExtraVarintBytes32(__m256i v) {
  if constexpr (zigzag) v = _mm256_xor_si256(_mm256_slli_epi32(v, 1), _mm256_srai_epi32(v, 31));
  // Unsigned comparisons as signed ones, with the sign bit flipped on both sides.
  const __m256i sign = _mm256_set1_epi32(INT32_MIN);
  v = _mm256_xor_si256(v, sign);
  const __m256i t7 = _mm256_set1_epi32(((1 << 7) - 1) ^ INT32_MIN);
  const __m256i t14 = _mm256_set1_epi32(((1 << 14) - 1) ^ INT32_MIN);
  const __m256i t21 = _mm256_set1_epi32(((1 << 21) - 1) ^ INT32_MIN);
  const __m256i t28 = _mm256_set1_epi32(((1 << 28) - 1) ^ INT32_MIN);
  return _mm256_add_epi32(_mm256_add_epi32(_mm256_cmpgt_epi32(v, t7), _mm256_cmpgt_epi32(v, t14)),
                          _mm256_add_epi32(_mm256_cmpgt_epi32(v, t21), _mm256_cmpgt_epi32(v, t28)));
}

// The varint sizes of data[0, n) summed eight at a time: each element takes one byte, and one
// more for each threshold it reaches. The last one to seven values are read with a masked
// load, which touches nothing past them, and the lanes it leaves zero reach none.
template <bool zigzag, typename T>
__attribute__((target("avx2"))) size_t AllVarintSizes32Avx2(const T* data, int n) {
  // A lane falls by at most 4 per eight elements: it cannot overflow.
  __m256i minus_extra = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    minus_extra = _mm256_add_epi32(minus_extra, MinusExtraVarintBytes32<zigzag>(_mm256_loadu_si256(
                                                    reinterpret_cast<const __m256i*>(data + i))));
  }
  if (i < n) {
    const __m256i valid =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    minus_extra =
        _mm256_add_epi32(minus_extra, MinusExtraVarintBytes32<zigzag>(_mm256_maskload_epi32(
                                          reinterpret_cast<const int*>(data + i), valid)));
  }
  const __m128i half =
      _mm_add_epi32(_mm256_castsi256_si128(minus_extra), _mm256_extracti128_si256(minus_extra, 1));
  const __m128i pair = _mm_add_epi32(half, _mm_unpackhi_epi64(half, half));
  const __m128i one = _mm_add_epi32(pair, _mm_shuffle_epi32(pair, 1));
  return static_cast<size_t>(n) - static_cast<size_t>(static_cast<int64_t>(_mm_cvtsi128_si32(one)));
}

template <bool zigzag>
__attribute__((target("avx2"))) KVTX_ATTRIBUTE_ALWAYS_INLINE inline __m256i ZigZag32(__m256i v) {
  if constexpr (zigzag) v = _mm256_xor_si256(_mm256_slli_epi32(v, 1), _mm256_srai_epi32(v, 31));
  return v;
}

// Up to sixteen values from data (lanes past `left` load as zeros, touching nothing), zig-zag
// encoded when asked: their bits are gathered into *seen, and the count of those that reach two
// bytes, exact when all are below 2^14, is returned.
template <bool zigzag, typename T>
__attribute__((target("avx2,popcnt"))) KVTX_ATTRIBUTE_ALWAYS_INLINE inline unsigned
CountTwoByteVarints16(const T* data, int left, __m256i* seen) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i n = _mm256_set1_epi32(left);
  const __m256i a = ZigZag32<zigzag>(
      _mm256_maskload_epi32(reinterpret_cast<const int*>(data), _mm256_cmpgt_epi32(n, lane)));
  const __m256i b = ZigZag32<zigzag>(
      _mm256_maskload_epi32(reinterpret_cast<const int*>(data + 8),
                            _mm256_cmpgt_epi32(n, _mm256_add_epi32(lane, _mm256_set1_epi32(8)))));
  *seen = _mm256_or_si256(*seen, _mm256_or_si256(a, b));
  // Two mask bits per 16-bit lane.
  const auto two = static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_cmpgt_epi16(_mm256_packs_epi32(a, b), _mm256_set1_epi16(0x7F))));
  return static_cast<unsigned>(__builtin_popcount(two)) / 2;
}

// Most values take one or two bytes: sixteen at a time, count those of two bytes and gather the
// bits of all of them, which tell at the end whether that was enough; when it was not, the
// values are counted again with all four thresholds. Full steps count in 16-bit lanes (one per
// sixteen values, which bounds the length counted so); runs of up to 32 values, the common
// short ones, take two masked steps without a branch on their length.
template <bool zigzag, typename T>
__attribute__((target("avx2,popcnt"))) size_t VarintSizes32Avx2(const T* data, int n) {
  __m256i seen = _mm256_setzero_si256();
  size_t total = static_cast<size_t>(n);
  if (n <= 32) {
    // An empty run may come without storage: a null pointer, to which no offset may be added.
    if (n <= 0) return 0;
    total += CountTwoByteVarints16<zigzag>(data, n, &seen) +
             CountTwoByteVarints16<zigzag>(data + 16, n - 16, &seen);
  } else {
    if (KVTX_PREDICT_FALSE(n >= (1 << 18))) return AllVarintSizes32Avx2<zigzag>(data, n);
    const __m256i two_bytes = _mm256_set1_epi16(0x7F);
    __m256i minus_two = _mm256_setzero_si256();
    int i = 0;
    for (; n - i > 16; i += 16) {
      const __m256i a =
          ZigZag32<zigzag>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)));
      const __m256i b =
          ZigZag32<zigzag>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 8)));
      seen = _mm256_or_si256(seen, _mm256_or_si256(a, b));
      // Exact for values below 2^14; larger ones are caught through `seen`.
      minus_two =
          _mm256_add_epi16(minus_two, _mm256_cmpgt_epi16(_mm256_packs_epi32(a, b), two_bytes));
    }
    const __m256i pairs = _mm256_madd_epi16(minus_two, _mm256_set1_epi16(1));
    const __m128i half =
        _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    const __m128i quad = _mm_add_epi32(half, _mm_unpackhi_epi64(half, half));
    const __m128i one = _mm_add_epi32(quad, _mm_shuffle_epi32(quad, 1));
    total -= static_cast<size_t>(static_cast<int64_t>(_mm_cvtsi128_si32(one)));
    total += CountTwoByteVarints16<zigzag>(data + i, n - i, &seen);
  }
  if (KVTX_PREDICT_FALSE(!_mm256_testz_si256(seen, _mm256_set1_epi32(~0x3FFF)))) {
    return AllVarintSizes32Avx2<zigzag>(data, n);
  }
  return total;
}

#endif  // defined(__x86_64__)

// The varint sizes of 32-bit values (zig-zag encoded first when asked) summed four at a time
// (eight where the processor has the wider registers): each element takes one byte, and one
// more for each of the four thresholds it reaches.
template <bool zigzag, typename T>
__attribute__((noinline)) size_t SumVarintSizes32Sse(const T* data, int n, int readable) {
  static_assert(sizeof(T) == 4);
  size_t total = static_cast<size_t>(n);
  int i = 0;
#if defined(__SSE2__)
  // Unsigned comparisons as signed ones, with the sign bit flipped on both sides. A lane falls
  // by at most 4 per element, so it cannot overflow.
  const __m128i sign = _mm_set1_epi32(INT32_MIN);
  const __m128i t7 = _mm_set1_epi32(((1 << 7) - 1) ^ INT32_MIN);
  const __m128i t14 = _mm_set1_epi32(((1 << 14) - 1) ^ INT32_MIN);
  const __m128i t21 = _mm_set1_epi32(((1 << 21) - 1) ^ INT32_MIN);
  const __m128i t28 = _mm_set1_epi32(((1 << 28) - 1) ^ INT32_MIN);
  // The four comparisons of a step are summed before they meet the running sum, and two
  // running sums take alternate steps, so that a step does not wait for the one before.
  __m128i minus_extra = _mm_setzero_si128();
  __m128i minus_extra_odd = _mm_setzero_si128();
  const auto extra = [&](__m128i v) {
    if constexpr (zigzag) v = _mm_xor_si128(_mm_slli_epi32(v, 1), _mm_srai_epi32(v, 31));
    v = _mm_xor_si128(v, sign);
    return _mm_add_epi32(_mm_add_epi32(_mm_cmpgt_epi32(v, t7), _mm_cmpgt_epi32(v, t14)),
                         _mm_add_epi32(_mm_cmpgt_epi32(v, t21), _mm_cmpgt_epi32(v, t28)));
  };
  const auto add = [&](__m128i v) { minus_extra = _mm_add_epi32(minus_extra, extra(v)); };
  for (; i + 8 <= n; i += 8) {
    add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
    minus_extra_odd = _mm_add_epi32(
        minus_extra_odd, extra(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 4))));
  }
  minus_extra = _mm_add_epi32(minus_extra, minus_extra_odd);
  for (; i + 4 <= n; i += 4) add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
  // The last one to three values in one more step, read in place where the field's storage
  // reaches four past them (its spare capacity) and from a copy otherwise: the lanes past the
  // end count as zero, whose size is the one byte already counted.
  if (i < n) {
    __m128i last;
    if (readable - i >= 4) {
      const __m128i valid = _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(n - i));
      last = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), valid);
    } else {
      alignas(16) T tail[4] = {};
      switch (n - i) {
      case 3:
        tail[2] = data[i + 2];
        [[fallthrough]];
      case 2:
        tail[1] = data[i + 1];
        [[fallthrough]];
      default:
        tail[0] = data[i];
      }
      last = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
    }
    add(last);
    i = n;
  }
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), minus_extra);
  total -= static_cast<size_t>(int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3]);
#endif
  for (; i < n; ++i) {
    const auto v = static_cast<uint32_t>(data[i]);
    total += UnsignedVarintSize32(zigzag ? ZigZagEncode32(static_cast<int32_t>(v)) : v) - 1;
  }
  return total;
}

// ----- Bytes

#if defined(__x86_64__)

// One step of the short-varint encoder over eight values below 2^14, chosen by which of them
// take two bytes: the byte shuffle that drops the empty second byte of each one-byte value from
// their 16-bit lanes, and how many bytes the eight take.
struct ShortVarintEncodeStep {
  uint8_t shuffle[16];
  uint8_t length;
};

constexpr std::array<ShortVarintEncodeStep, 256> MakeShortVarintEncodeSteps() {
  std::array<ShortVarintEncodeStep, 256> steps{};
  for (int mask = 0; mask < 256; ++mask) {
    ShortVarintEncodeStep& step = steps[mask];
    for (uint8_t& b : step.shuffle) b = 0x80;
    int out = 0;
    for (int i = 0; i < 8; ++i) {
      step.shuffle[out++] = static_cast<uint8_t>(2 * i);
      if ((mask >> i & 1) != 0) step.shuffle[out++] = static_cast<uint8_t>(2 * i + 1);
    }
    step.length = static_cast<uint8_t>(out);
  }
  return steps;
}

constexpr std::array<ShortVarintEncodeStep, 256> kShortVarintEncodeSteps =
    MakeShortVarintEncodeSteps();

const bool kHasSsse3 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();

// Eight values below 2^14 (one or two bytes each) written with no branch on any value's length:
// returns the bytes written, eight lanes' worth (lanes of zero take one byte each).
__attribute__((target("ssse3"))) KVTX_ATTRIBUTE_ALWAYS_INLINE inline unsigned
EncodeShortVarints(__m128i a, __m128i b, uint8_t* ptr) {
  const __m128i low7 = _mm_set1_epi16(0x7F);
  const __m128i v = _mm_packs_epi32(a, b);  // below 2^14: no saturation
  const __m128i two = _mm_cmpgt_epi16(v, low7);
  const __m128i first =
      _mm_or_si128(_mm_and_si128(v, low7), _mm_and_si128(two, _mm_set1_epi16(0x80)));
  const __m128i lanes = _mm_or_si128(first, _mm_slli_epi16(_mm_srli_epi16(v, 7), 8));
  const unsigned mask =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(two, _mm_setzero_si128()))) & 0xFF;
  const ShortVarintEncodeStep& step = kShortVarintEncodeSteps[mask];
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(ptr),
      _mm_shuffle_epi8(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(step.shuffle))));
  return step.length;
}

// All eight are below 2^14 exactly when no lane of either half has a bit at 14 or above.
__attribute__((target("ssse3"))) KVTX_ATTRIBUTE_ALWAYS_INLINE inline bool AllShort(__m128i a,
                                                                                   __m128i b) {
  const __m128i high = _mm_srli_epi32(_mm_or_si128(a, b), 14);
  return _mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) == 0xFFFF;
}

// Encodes eight values at a time while they are below 2^14, then the last few the same way;
// eight values with one of three bytes or more among them go through the byte loop.
__attribute__((target("ssse3"))) uint8_t* EncodeVarint32RunSsse3(const uint32_t* values, int count,
                                                                 int readable, uint8_t* ptr) {
  int i = 0;
  while (count - i >= 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i + 4));
    if (KVTX_PREDICT_TRUE(AllShort(a, b))) {
      ptr += EncodeShortVarints(a, b, ptr);
      i += 8;
      continue;
    }
    for (const int stop = i + 8; i < stop; ++i) ptr = PutVarint32(values[i], ptr);
  }
  const int left = count - i;
  if (left == 0) return ptr;
  // The last few are read in place when the storage reaches eight past them, and from a copy
  // otherwise; lanes past the end become zeros, whose bytes the step's length leaves out.
  const uint32_t* const at = values + i;
  __m128i a, b;
  if (readable - i >= 8) {
    const __m128i lane_index = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i n = _mm_set1_epi32(left);
    a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                      _mm_cmplt_epi32(lane_index, n));
    b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4)),
                      _mm_cmplt_epi32(_mm_add_epi32(lane_index, _mm_set1_epi32(4)), n));
  } else {
    alignas(16) uint32_t tail[8] = {};
    switch (left) {
    case 7:
      tail[6] = at[6];
      [[fallthrough]];
    case 6:
      tail[5] = at[5];
      [[fallthrough]];
    case 5:
      tail[4] = at[4];
      [[fallthrough]];
    case 4:
      tail[3] = at[3];
      [[fallthrough]];
    case 3:
      tail[2] = at[2];
      [[fallthrough]];
    case 2:
      tail[1] = at[1];
      [[fallthrough]];
    default:
      tail[0] = at[0];
    }
    a = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
    b = _mm_load_si128(reinterpret_cast<const __m128i*>(tail + 4));
  }
  if (KVTX_PREDICT_TRUE(AllShort(a, b))) {
    // The zeros past the end take one byte each and never two.
    return ptr + EncodeShortVarints(a, b, ptr) - (8 - left);
  }
  for (; i < count; ++i) ptr = PutVarint32(values[i], ptr);
  return ptr;
}

// Up to sixteen values (lanes from `left` on load as zeros and touch nothing) written as one
// step when all are below 2^14; null when one is not, with nothing written. The padding zeros
// take one byte each and are taken off the length: the second half is stored right after the
// first half's real bytes, so that every store starts at or before the end of the real bytes
// and none reaches more than 16 bytes past them, however few values the step holds.
__attribute__((target("avx2"))) KVTX_ATTRIBUTE_ALWAYS_INLINE inline uint8_t*
EncodeShortVarintsUpTo16(const uint32_t* values, int left, uint8_t* ptr) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i n = _mm256_set1_epi32(left);
  const __m256i a =
      _mm256_maskload_epi32(reinterpret_cast<const int*>(values), _mm256_cmpgt_epi32(n, lane));
  const __m256i b =
      _mm256_maskload_epi32(reinterpret_cast<const int*>(values + 8),
                            _mm256_cmpgt_epi32(n, _mm256_add_epi32(lane, _mm256_set1_epi32(8))));
  if (KVTX_PREDICT_FALSE(!_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_set1_epi32(~0x3FFF)))) {
    return nullptr;
  }
  const __m256i low7 = _mm256_set1_epi16(0x7F);
  // Narrowing works within each half: reorder the quarters so that the first half holds the
  // first eight values.
  const __m256i v = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
  const __m256i two = _mm256_cmpgt_epi16(v, low7);
  const __m256i first =
      _mm256_or_si256(_mm256_and_si256(v, low7), _mm256_and_si256(two, _mm256_set1_epi16(0x80)));
  const __m256i lanes = _mm256_or_si256(first, _mm256_slli_epi16(_mm256_srli_epi16(v, 7), 8));
  const auto mask =
      static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(two, _mm256_setzero_si256())));
  const ShortVarintEncodeStep& low = kShortVarintEncodeSteps[mask & 0xFF];
  const ShortVarintEncodeStep& high = kShortVarintEncodeSteps[(mask >> 16) & 0xFF];
  const __m256i shuffle = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high.shuffle),
                                              reinterpret_cast<const __m128i*>(low.shuffle));
  const __m256i bytes = _mm256_shuffle_epi8(lanes, shuffle);
  const int real_low = std::clamp(left, 0, 8);
  const int real_high = std::clamp(left - 8, 0, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ptr), _mm256_castsi256_si128(bytes));
  ptr += low.length - (8 - real_low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ptr), _mm256_extracti128_si256(bytes, 1));
  return ptr + high.length - (8 - real_high);
}

// The same steps with AVX2, sixteen values at a time, the last one to sixteen with masked
// loads, which read nothing past the values whatever the storage holds. The common short runs
// go without a branch on their length: up to eight values in one eight-value step, up to 32 in
// two sixteen-value steps (a mispredicted loop exit costs more than a step). A step with a value
// of three bytes or more among its values goes through the byte loop.
__attribute__((target("avx2"))) uint8_t* EncodeVarint32RunAvx2(const uint32_t* values, int count,
                                                               uint8_t* ptr) {
  if (count <= 8) {
    const __m256i valid =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i v = _mm256_maskload_epi32(reinterpret_cast<const int*>(values), valid);
    const __m128i a = _mm256_castsi256_si128(v);
    const __m128i b = _mm256_extracti128_si256(v, 1);
    if (KVTX_PREDICT_TRUE(AllShort(a, b))) return ptr + EncodeShortVarints(a, b, ptr) - (8 - count);
    for (int i = 0; i < count; ++i) ptr = PutVarint32(values[i], ptr);
    return ptr;
  }
  int i = 0;
  if (count > 32) {
    for (; count - i > 16; i += 16) {
      uint8_t* const next = EncodeShortVarintsUpTo16(values + i, 16, ptr);
      if (KVTX_PREDICT_TRUE(next != nullptr)) {
        ptr = next;
        continue;
      }
      for (int j = 0; j < 16; ++j) ptr = PutVarint32(values[i + j], ptr);
    }
  } else {
    uint8_t* const next = EncodeShortVarintsUpTo16(values, count, ptr);
    if (KVTX_PREDICT_FALSE(next == nullptr)) {
      for (int j = 0; j < count; ++j) ptr = PutVarint32(values[j], ptr);
      return ptr;
    }
    ptr = next;
    i = 16;
  }
  uint8_t* const next = EncodeShortVarintsUpTo16(values + (count > i ? i : 0), count - i, ptr);
  if (KVTX_PREDICT_TRUE(next != nullptr)) return next;
  for (; i < count; ++i) ptr = PutVarint32(values[i], ptr);
  return ptr;
}

#endif  // defined(__x86_64__)

size_t PlainSize(const uint32_t* values, int count, int) {
  return Varint32RunSizePlain(values, static_cast<size_t>(count));
}
size_t PlainZigZagSize(const int32_t* values, int count, int) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += UnsignedVarintSize32(ZigZagEncode32(values[i]));
  return total;
}
uint8_t* PlainEncode(const uint32_t* values, int count, int, uint8_t* out) {
  return EncodeVarint32RunPlain(values, static_cast<size_t>(count), out);
}

#if defined(__x86_64__)
size_t SseSize(const uint32_t* values, int count, int readable) {
  return SumVarintSizes32Sse<false>(values, count, readable);
}
size_t SseZigZagSize(const int32_t* values, int count, int readable) {
  return SumVarintSizes32Sse<true>(values, count, readable);
}
size_t Avx2Size(const uint32_t* values, int count, int) {
  return VarintSizes32Avx2<false>(values, count);
}
size_t Avx2ZigZagSize(const int32_t* values, int count, int) {
  return VarintSizes32Avx2<true>(values, count);
}
uint8_t* Avx2Encode(const uint32_t* values, int count, int, uint8_t* out) {
  return EncodeVarint32RunAvx2(values, count, out);
}
#endif  // defined(__x86_64__)

// The run writers without the widest registers, kept out of the callers' frames.
__attribute__((noinline)) uint8_t* EncodeVarint32RunNarrow(const uint32_t* values, int count,
                                                           int readable, uint8_t* ptr) {
#if defined(__x86_64__)
  if (kHasSsse3) return EncodeVarint32RunSsse3(values, count, readable, ptr);
#endif
  return PlainEncode(values, count, readable, ptr);
}

}  // namespace

size_t Varint32RunSizePlain(const uint32_t* values, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += UnsignedVarintSize32(values[i]);
  return total;
}

uint8_t* EncodeVarint32RunPlain(const uint32_t* values, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) out = PutVarint32(values[i], out);
  return out;
}

size_t Varint32RunSize(const uint32_t* values, int count, int readable) {
#if defined(__x86_64__)
  if (KVTX_PREDICT_TRUE(kHasAvx2)) return VarintSizes32Avx2<false>(values, count);
#endif
  return SumVarintSizes32Sse<false>(values, count, readable);
}

size_t ZigZagVarint32RunSize(const int32_t* values, int count, int readable) {
#if defined(__x86_64__)
  if (KVTX_PREDICT_TRUE(kHasAvx2)) return VarintSizes32Avx2<true>(values, count);
#endif
  return SumVarintSizes32Sse<true>(values, count, readable);
}

uint8_t* EncodeVarint32Run(const uint32_t* values, int count, int readable, uint8_t* out) {
#if defined(__x86_64__)
  if (KVTX_PREDICT_TRUE(kHasAvx2)) return EncodeVarint32RunAvx2(values, count, out);
#endif
  return EncodeVarint32RunNarrow(values, count, readable, out);
}

namespace varint_run_internal {

const Forms* AllForms(int* count) {
  static const std::array<Forms, 3> forms = [] {
    std::array<Forms, 3> all{};
    all[0] = {"plain", &PlainSize, &PlainZigZagSize, &PlainEncode};
#if defined(__x86_64__)
    // The SSE2 sizes are the x86-64 baseline; the encoder's byte shuffle is not.
    all[1] = {"ssse3", &SseSize, &SseZigZagSize, kHasSsse3 ? &EncodeVarint32RunSsse3 : nullptr};
    if (kHasAvx2) all[2] = {"avx2", &Avx2Size, &Avx2ZigZagSize, &Avx2Encode};
#endif
    return all;
  }();
  int n = 0;
  while (n < static_cast<int>(forms.size()) && forms[n].name != nullptr) ++n;
  *count = n;
  return forms.data();
}

}  // namespace varint_run_internal
}  // namespace util::coding
