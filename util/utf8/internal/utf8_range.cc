#include "util/utf8/internal/utf8_range.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KVT_UTF8_HAVE_X86 1
#endif

namespace KVTx_proto2 {
namespace utf8_internal {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

const uint8_t* SkipAscii(const uint8_t* p, const uint8_t* end) {
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof(word));
    if ((word & kHighBits) != 0) break;
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

#if KVT_UTF8_HAVE_X86

// By high nibble: how many continuation bytes a first byte announces, and the range index of
// a non-ASCII first byte (every byte from 0xC0 up is checked against 0xC2..0xF4).
alignas(16) constexpr uint8_t kFirstLen[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3};
alignas(16) constexpr uint8_t kFirstRange[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8};

// By range index: 0 ASCII; 1-3 continuation bytes; 4-7 the second byte after 0xE0, 0xED, 0xF0
// and 0xF4; 8 a non-ASCII first byte; 9 and up impossible combinations that every byte fails.
alignas(16) constexpr uint8_t kRangeMin[16] = {0x00, 0x80, 0x80, 0x80, 0xA0, 0x80, 0x90, 0x80,
                                               0xC2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
alignas(16) constexpr uint8_t kRangeMax[16] = {0x7F, 0xBF, 0xBF, 0xBF, 0xBF, 0x9F, 0xBF, 0x8F,
                                               0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// By previous byte + 0x20 (mod 256): moves the byte after 0xE0, 0xED, 0xF0 and 0xF4 from range
// 1 to ranges 4 to 7. Indexes of 32 and more add nothing.
alignas(16) constexpr uint8_t range_adjust_tbl[32] = {
    2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

bool IsContinuation(uint8_t b) {
  return b >= 0x80 && b <= 0xBF;
}

// Where the byte-by-byte check resumes after a block that ends at block_end: at the last first
// byte among its last three bytes, since a character that starts there may be incomplete.
const uint8_t* TailStart(const uint8_t* block_end) {
  for (int back = 1; back <= 3; ++back) {
    if (!IsContinuation(block_end[-back])) return block_end - back;
  }
  return block_end;
}

#define KVT_UTF8_VECTOR __attribute__((target("ssse3")))

struct VectorCheck {
  __m128i prev_input = _mm_setzero_si128();
  __m128i prev_first_len = _mm_setzero_si128();

  KVT_UTF8_VECTOR uint8_t Block(const uint8_t* in) {
    const __m128i first_len_tbl = _mm_load_si128(reinterpret_cast<const __m128i*>(kFirstLen));
    const __m128i first_range_tbl = _mm_load_si128(reinterpret_cast<const __m128i*>(kFirstRange));
    const __m128i min_tbl = _mm_load_si128(reinterpret_cast<const __m128i*>(kRangeMin));
    const __m128i max_tbl = _mm_load_si128(reinterpret_cast<const __m128i*>(kRangeMax));
    const __m128i adjust_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(range_adjust_tbl));
    const __m128i adjust_hi =
        _mm_load_si128(reinterpret_cast<const __m128i*>(range_adjust_tbl + 16));

    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high_nibbles = _mm_and_si128(_mm_srli_epi16(input, 4), _mm_set1_epi8(0x0F));
    const __m128i first_len = _mm_shuffle_epi8(first_len_tbl, high_nibbles);
    __m128i range = _mm_shuffle_epi8(first_range_tbl, high_nibbles);

    range = _mm_or_si128(range, _mm_alignr_epi8(first_len, prev_first_len, 15));
    range = _mm_or_si128(
        range, _mm_subs_epu8(_mm_alignr_epi8(first_len, prev_first_len, 14), _mm_set1_epi8(1)));
    range = _mm_or_si128(
        range, _mm_subs_epu8(_mm_alignr_epi8(first_len, prev_first_len, 13), _mm_set1_epi8(2)));

    // The 32-entry adjustment as two 16-entry lookups; an index with its top bit set reads 0,
    // and saturation pushes every index outside a table's 16 entries there.
    const __m128i previous = _mm_alignr_epi8(input, prev_input, 15);
    const __m128i index = _mm_add_epi8(previous, _mm_set1_epi8(0x20));
    const __m128i lo = _mm_shuffle_epi8(adjust_lo, _mm_adds_epu8(index, _mm_set1_epi8(0x70)));
    const __m128i hi = _mm_shuffle_epi8(
        adjust_hi, _mm_adds_epu8(_mm_sub_epi8(index, _mm_set1_epi8(16)), _mm_set1_epi8(0x70)));
    range = _mm_add_epi8(range, _mm_or_si128(lo, hi));

    const __m128i minv = _mm_shuffle_epi8(min_tbl, range);
    const __m128i maxv = _mm_shuffle_epi8(max_tbl, range);
    const __m128i error = _mm_or_si128(_mm_subs_epu8(minv, input), _mm_subs_epu8(input, maxv));

    prev_input = input;
    prev_first_len = first_len;
    return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) != 0xFFFF;
  }
};

template <typename Check>
__attribute__((always_inline)) inline int IsValidImpl(const uint8_t* data, size_t len) {
  if (len == 0) return 1;
  const uint8_t* const end = data + len;
  const uint8_t* p = SkipAscii(data, end);
  if (end - p < 16) {
    return static_cast<int>(utf8_range_ValidateUTF8Naive(reinterpret_cast<const char*>(p),
                                                         reinterpret_cast<const char*>(end), 0));
  }
  // No early exit: the errors of all blocks are gathered and tested once.
  Check check;
  uint8_t error = 0;
  while (end - p >= 16) {
    error |= check.Block(p);
    p += 16;
  }
  if (error != 0) return 0;
  return static_cast<int>(utf8_range_ValidateUTF8Naive(reinterpret_cast<const char*>(TailStart(p)),
                                                       reinterpret_cast<const char*>(end), 0));
}

template <typename Check>
__attribute__((always_inline)) inline size_t ValidPrefixImpl(const uint8_t* data, size_t len) {
  if (len == 0) return 0;
  const uint8_t* const end = data + len;
  const uint8_t* p = SkipAscii(data, end);
  if (end - p < 16) {
    return static_cast<size_t>(p - data) +
           utf8_range_ValidateUTF8Naive(reinterpret_cast<const char*>(p),
                                        reinterpret_cast<const char*>(end), 1);
  }
  Check check;
  while (end - p >= 16 && check.Block(p) == 0) p += 16;
  if (p == data) {
    return utf8_range_ValidateUTF8Naive(reinterpret_cast<const char*>(data),
                                        reinterpret_cast<const char*>(end), 1);
  }
  // p is the end of the last block that passed (or of the ASCII prefix); a character that
  // starts in its last three bytes may run on, so the byte-by-byte check begins there.
  const uint8_t* restart = TailStart(p);
  return static_cast<size_t>(restart - data) +
         utf8_range_ValidateUTF8Naive(reinterpret_cast<const char*>(restart),
                                      reinterpret_cast<const char*>(end), 1);
}

// The whole loop is compiled for the vector instructions, so the block check inlines into it.
KVT_UTF8_VECTOR int IsValidVector(const uint8_t* data, size_t len) {
  return IsValidImpl<VectorCheck>(data, len);
}
KVT_UTF8_VECTOR size_t ValidPrefixVector(const uint8_t* data, size_t len) {
  return ValidPrefixImpl<VectorCheck>(data, len);
}
#endif  // KVT_UTF8_HAVE_X86

bool DetectVector() {
#if KVT_UTF8_HAVE_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

// Decided once at load; a validation that runs before (from another static initialiser) goes
// character by character, which gives the same results.
const bool kHaveVector = DetectVector();

}  // namespace

bool HaveVectorBlockCheck() {
  return kHaveVector;
}

int IsValid(const char* data, size_t len, BlockCheck check) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
#if KVT_UTF8_HAVE_X86
  if (check == BlockCheck::kVector) return IsValidVector(bytes, len);
#endif
  // Without vector instructions a scalar emulation of the block check is slower than checking
  // character by character, which gives the same answer.
  const uint8_t* p = SkipAscii(bytes, bytes + len);
  return static_cast<int>(
      utf8_range_ValidateUTF8Naive(reinterpret_cast<const char*>(p), data + len, 0));
}

size_t ValidPrefix(const char* data, size_t len, BlockCheck check) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
#if KVT_UTF8_HAVE_X86
  if (check == BlockCheck::kVector) return ValidPrefixVector(bytes, len);
#endif
  const uint8_t* p = SkipAscii(bytes, bytes + len);
  return static_cast<size_t>(p - bytes) +
         utf8_range_ValidateUTF8Naive(reinterpret_cast<const char*>(p), data + len, 1);
}

}  // namespace utf8_internal
}  // namespace KVTx_proto2

extern "C" {

int KVTx_utf8_range_IsValid(const char* data, size_t len) {
  using namespace KVTx_proto2::utf8_internal;
  return IsValid(data, len, kHaveVector ? BlockCheck::kVector : BlockCheck::kBytewise);
}

size_t utf8_range_ValidPrefix(const char* data, size_t len) {
  using namespace KVTx_proto2::utf8_internal;
  return ValidPrefix(data, len, kHaveVector ? BlockCheck::kVector : BlockCheck::kBytewise);
}

size_t utf8_range_ValidateUTF8Naive(const char* start, const char* end, int return_position) {
  const uint8_t* const first = reinterpret_cast<const uint8_t*>(start);
  const uint8_t* const last = reinterpret_cast<const uint8_t*>(end);
  const uint8_t* p = first;
  auto in = [](uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; };
  while (p < last) {
    const uint8_t b1 = p[0];
    const ptrdiff_t n = last - p;
    if (b1 < 0x80) {
      p += 1;
      continue;
    }
    if (n >= 2 && in(b1, 0xC2, 0xDF) && in(p[1], 0x80, 0xBF)) {
      p += 2;
      continue;
    }
    if (n < 3 || !in(p[1], 0x80, 0xBF) || !in(p[2], 0x80, 0xBF)) break;
    const uint8_t b2 = p[1];
    if ((b1 == 0xE0 && b2 >= 0xA0) || in(b1, 0xE1, 0xEC) || (b1 == 0xED && b2 < 0xA0) ||
        b1 == 0xEE || b1 == 0xEF) {
      p += 3;
      continue;
    }
    if (n < 4 || !in(p[3], 0x80, 0xBF)) break;
    if ((b1 == 0xF0 && b2 >= 0x90) || in(b1, 0xF1, 0xF3) || (b1 == 0xF4 && b2 <= 0x8F)) {
      p += 4;
      continue;
    }
    break;
  }
  if (return_position != 0) return static_cast<size_t>(p - first);
  return p == last ? 1 : 0;
}

}  // extern "C"
