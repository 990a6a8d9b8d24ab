#pragma once

// Decoding of a packed run of varints that lies whole in the parser's buffer: the hot loop of
// every message whose numbers come in packed runs (geometry, tags): eight bytes per step with a
// byte shuffle where the processor has one, else one value after another.
//
// Contract of DecodePackedVarintRun(p, end, out): [p, end) is a non-empty run whose last byte
// ends a varint; the byte before p and 16 bytes past `end` may be read (the length prefix
// precedes the run, the buffer's slop follows it); `out` has room for the run's values and 8
// more, which the decoders may write and drop. Returns where the run stopped and the slot after
// the last value: `end`, or null at a varint that is longer than ten bytes or runs past `end`,
// with the values before it written.

#include "corelib/base/macros.h"
#include "messages/parse_context.h"
#include "messages/preserve_most.h"
#include "messages/wire_format_lite.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KVTx_proto2 {
namespace internal {

template <typename T>
struct DecodedRun {
  const char* p;
  T* out;
};

// The decoders, from the portable one up: a run may take any of them up to the processor's best.
enum class RunDecoder : uint8_t { kOneByOne = 0, kShuffle = 1, kAvx2 = 2 };

namespace packed_varint_internal {
// Whether the processor has the byte shuffle, and AVX2; false until the runtime's initialisers
// have run.
extern const bool kHasShuffle;
extern const bool kHasAvx2;
// The decoder runs take, read once per run: the processor's best, set before main (the portable
// one until then), or the one a test holds them to. Hidden, so that the handlers read it
// straight rather than through the global offset table.
extern __attribute__((visibility("hidden"))) std::atomic<RunDecoder> run_decoder;
inline RunDecoder BestRunDecoder() {
  return kHasAvx2 ? RunDecoder::kAvx2 : kHasShuffle ? RunDecoder::kShuffle : RunDecoder::kOneByOne;
}
}  // namespace packed_varint_internal

namespace packed_varint_testing {
// Holds runs to `decoder`, or the processor's best when that is lower, so that tests cover
// every decoder; Release gives them the best again. Tests only.
inline void ForceDecoder(RunDecoder decoder) {
  const RunDecoder best = packed_varint_internal::BestRunDecoder();
  packed_varint_internal::run_decoder.store(decoder < best ? decoder : best,
                                            std::memory_order_relaxed);
}
inline void ReleaseDecoder() {
  packed_varint_internal::run_decoder.store(packed_varint_internal::BestRunDecoder(),
                                            std::memory_order_relaxed);
}
}  // namespace packed_varint_testing

// The decoders, with the contract of DecodePackedVarintRun; the byte-shuffle ones need
// kHasShuffle, and kHasAvx2 for the second. They are defined here so that a caller compiled
// for AVX2 builds the AVX2 decoder into itself.
namespace packed_varint_internal {

// How a varint is stored: truncated, zig-zag decoded or made 0/1.
template <typename T, bool zigzag>
inline T StoredRunValue(uint64_t v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v != 0;
  } else if constexpr (sizeof(T) == 4) {
    if constexpr (zigzag) {
      return static_cast<T>(WireFormatLite::ZigZagDecode32(static_cast<uint32_t>(v)));
    }
    return static_cast<T>(v);
  } else {
    if constexpr (zigzag) return static_cast<T>(WireFormatLite::ZigZagDecode64(v));
    return static_cast<T>(v);
  }
}

// Decodes a varint of any length at p; null when it is malformed or runs past `end`.
template <typename T, bool zigzag>
KVTX_ATTRIBUTE_ALWAYS_INLINE inline const char* DecodeOneVarint(const char* p, const char* end,
                                                                T* out) {
  uint64_t v;
  p = VarintParse(p, &v);
  if (p == nullptr || p > end) return nullptr;
  *out = StoredRunValue<T, zigzag>(v);
  return p;
}

// One value after another.
template <typename T, bool zigzag>
inline DecodedRun<T> DecodeOneByOne(const char* p, const char* end, T* out) {
  while (p < end) {
    const uint8_t byte = static_cast<uint8_t>(*p);
    if (KVTX_PREDICT_TRUE(byte < 0x80)) {
      *out++ = StoredRunValue<T, zigzag>(byte);
      ++p;
      continue;
    }
    const uint8_t second = static_cast<uint8_t>(p[1]);
    if (KVTX_PREDICT_TRUE(second < 0x80)) {
      *out++ = StoredRunValue<T, zigzag>((byte & 0x7Fu) | uint32_t{second} << 7);
      p += 2;
      continue;
    }
    // The slot counts only once the varint is whole: a malformed one leaves nothing behind.
    p = DecodeOneVarint<T, zigzag>(p, end, out);
    if (p == nullptr) break;
    ++out;
  }
  return {p, out};
}

#if defined(__x86_64__)

// ----- Eight bytes per step, with a byte shuffle.

// One step: eight input bytes and the byte before them, described by their nine high bits
// (bit 0: the byte before). The step takes the varints of one or two bytes that end in the
// eight (one that began on the byte before included): how many, and the byte shuffle that puts
// the first and second byte of each into a 16-bit lane of a register loaded from the byte
// before (0x80 makes a zero byte). A varint of three bytes or more has no step.
struct ShortVarintSteps {
  static constexpr uint8_t kLongVarint = 0xFF;
  uint8_t shuffle[512][16];
  uint8_t count[512];
  // For a last step of n bytes (1 to 8), the mask that keeps the nine high bits of the byte
  // before and those n: what follows the run ends nothing.
  uint32_t last_step_mask[9];
};

constexpr ShortVarintSteps MakeShortVarintSteps() {
  ShortVarintSteps steps{};
  for (int mask = 0; mask < 512; ++mask) {
    for (uint8_t& b : steps.shuffle[mask]) b = 0x80;
    int count = 0;
    bool long_varint = false;
    for (int pos = 1; pos <= 8; ++pos) {
      const bool continues = (mask >> pos & 1) != 0;
      const bool after_continue = (mask >> (pos - 1) & 1) != 0;
      if (continues && after_continue) long_varint = true;
      if (continues) continue;  // a first byte; its varint ends on the next one
      if (after_continue) {
        steps.shuffle[mask][2 * count] = static_cast<uint8_t>(pos - 1);
        steps.shuffle[mask][2 * count + 1] = static_cast<uint8_t>(pos);
      } else {
        steps.shuffle[mask][2 * count] = static_cast<uint8_t>(pos);
      }
      ++count;
    }
    steps.count[mask] = long_varint ? ShortVarintSteps::kLongVarint : static_cast<uint8_t>(count);
  }
  for (int n = 0; n <= 8; ++n) steps.last_step_mask[n] = (2u << n) - 1;
  return steps;
}

inline constexpr ShortVarintSteps kShortVarintSteps = MakeShortVarintSteps();

// Writes the eight values of the step that the nine high bits `mask` describe, from the bytes
// `in` loaded from the byte before the step.
template <typename T, bool zigzag>
__attribute__((target("ssse3"))) KVTX_ATTRIBUTE_ALWAYS_INLINE inline void
StoreShortVarints(__m128i in, unsigned mask, T* o) {
  const __m128i lanes = _mm_shuffle_epi8(
      in, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShortVarintSteps.shuffle[mask])));
  const __m128i values =
      _mm_or_si128(_mm_and_si128(lanes, _mm_set1_epi16(0x7F)),
                   _mm_and_si128(_mm_srli_epi16(lanes, 1), _mm_set1_epi16(0x3F80)));
  alignas(16) uint16_t v[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(v), values);
  for (int i = 0; i < 8; ++i) o[i] = StoredRunValue<T, zigzag>(v[i]);
}

// The same with AVX2, whose three-operand forms save the register copies and whose wider
// registers widen and store the eight values of 32-bit fields at once. With the continuation
// bits cleared, one multiply-add puts each lane's two bytes together (first + 128 * second, at
// most 16383: no saturation).
template <typename T, bool zigzag>
__attribute__((target("avx2"))) KVTX_ATTRIBUTE_ALWAYS_INLINE inline void
StoreShortVarintsAvx2(__m128i in, unsigned mask, T* o) {
  const __m128i lanes = _mm_shuffle_epi8(
      in, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShortVarintSteps.shuffle[mask])));
  const __m128i values = _mm_maddubs_epi16(_mm_set1_epi16(static_cast<short>(0x8001)),
                                           _mm_and_si128(lanes, _mm_set1_epi16(0x7F7F)));
  if constexpr (sizeof(T) == 4) {
    __m256i wide = _mm256_cvtepu16_epi32(values);
    if constexpr (zigzag) {
      wide = _mm256_xor_si256(
          _mm256_srli_epi32(wide, 1),
          _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(wide, _mm256_set1_epi32(1))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), wide);
  } else {
    alignas(16) uint16_t v[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), values);
    for (int i = 0; i < 8; ++i) o[i] = StoredRunValue<T, zigzag>(v[i]);
  }
}

// Where a step that meets a long varint hands over to the one-by-one loop: the start of the
// varint the step would have begun with (every varint behind p is short, so a continuing byte
// before p is a first byte).
KVTX_ATTRIBUTE_ALWAYS_INLINE inline const char* StartOfVarintAt(const char* p) {
  return p - (static_cast<uint8_t>(p[-1]) >> 7);
}

// Steps advance by eight bytes whatever the values, so that no step waits for the one before
// to find where it ends: a varint that straddles two steps is taken by the second, which sees
// the byte before it. Each step writes eight values of which the first `count` are kept. In the
// last step, bytes past `end` count as one-byte varints after the run's own and are dropped from
// the count (the run's last byte ends a varint, so none is cut).
//
// The rest of a run that meets a long varint goes one value after another: handing over rather
// than coming back keeps the loops free of calls, and so of register saving on every run.
template <typename T, bool zigzag>
__attribute__((target("ssse3"))) inline DecodedRun<T> DecodeWithShuffle(const char* p,
                                                                        const char* end, T* o) {
  while (end - p >= 8) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(in)) & 0x1FF;
    const unsigned count = kShortVarintSteps.count[mask];
    if (KVTX_PREDICT_FALSE(count == ShortVarintSteps::kLongVarint)) {
      KVTX_MUSTTAIL return DecodeOneByOne<T, zigzag>(StartOfVarintAt(p), end, o);
    }
    StoreShortVarints<T, zigzag>(in, mask, o);
    o += count;
    p += 8;
  }
  const ptrdiff_t left = end - p;
  if (left <= 0) return {end, o};
  const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
  // What follows the run ends nothing.
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(in)) & ((2u << left) - 1);
  const unsigned count = kShortVarintSteps.count[mask];
  if (KVTX_PREDICT_FALSE(count == ShortVarintSteps::kLongVarint)) {
    KVTX_MUSTTAIL return DecodeOneByOne<T, zigzag>(StartOfVarintAt(p), end, o);
  }
  StoreShortVarints<T, zigzag>(in, mask, o);
  return {end, o + count - static_cast<unsigned>(8 - left)};
}

// One step of the AVX2 loops below: the varints that end among the eight bytes from p, as the
// high bits that `keep` selects describe them (bit 0 is the byte before p), stored at o. Their
// count, or kLongVarint with nothing stored when one of them is longer than two bytes.
template <typename T, bool zigzag>
__attribute__((target("avx2"))) KVTX_ATTRIBUTE_ALWAYS_INLINE inline unsigned
ShortVarintStepAvx2(const char* p, unsigned keep, T* o) {
  const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(in)) & keep;
  const unsigned count = kShortVarintSteps.count[mask];
  if (KVTX_PREDICT_TRUE(count != ShortVarintSteps::kLongVarint)) {
    StoreShortVarintsAvx2<T, zigzag>(in, mask, o);
  }
  return count;
}

// The same steps with AVX2 (see StoreShortVarintsAvx2).
template <typename T, bool zigzag>
__attribute__((target("avx2"))) inline DecodedRun<T> DecodeWithAvx2(const char* p, const char* end,
                                                                    T* o) {
  while (end - p >= 8) {
    const unsigned count = ShortVarintStepAvx2<T, zigzag>(p, 0x1FF, o);
    if (KVTX_PREDICT_FALSE(count == ShortVarintSteps::kLongVarint)) {
      return DecodeOneByOne<T, zigzag>(StartOfVarintAt(p), end, o);
    }
    o += count;
    p += 8;
  }
  const ptrdiff_t left = end - p;
  if (left <= 0) return {end, o};
  const unsigned count = ShortVarintStepAvx2<T, zigzag>(p, (2u << left) - 1, o);
  if (KVTX_PREDICT_FALSE(count == ShortVarintSteps::kLongVarint)) {
    return DecodeOneByOne<T, zigzag>(StartOfVarintAt(p), end, o);
  }
  return {end, o + count - static_cast<unsigned>(8 - left)};
}

// The rest of a run from p, one value after another, out of line: for the steps below when
// they meet a long varint. It saves every register it uses, so that the steps' caller keeps
// its state in registers.
template <typename T, bool zigzag>
KVTX_ATTRIBUTE_NOINLINE KVTX_PRESERVE_MOST DecodedRun<T> FinishRunOneByOne(const char* p,
                                                                           const char* end, T* o) {
  return DecodeOneByOne<T, zigzag>(p, end, o);
}

// Runs of up to this many bytes (a feature's tags and most of its geometry) take a fixed
// number of steps, whatever their length: a loop of steps would mispredict its exit on nearly
// every run of varying length, which costs more than the steps past the end it saves.
inline constexpr ptrdiff_t kStraightRunBytes = 32;

// How many values past a short run's own the room for it must hold: the four steps of
// DecodeShortRunAvx2 write eight values each from wherever the step before left off.
inline constexpr ptrdiff_t kShortRunSpareValues = kStraightRunBytes;

// How many bytes from the byte before a short run DecodeShortRunAvx2 reads: its last step loads
// 16 bytes from 24 bytes in.
inline constexpr ptrdiff_t kShortRunReadBytes = kStraightRunBytes + 8;

// A run of 1 to kStraightRunBytes bytes in four steps whose varint bounds come from one mask of
// the run's continuation bits: nothing the steps do depends on the run's length but that mask,
// so runs of any length up to the bound take the same instructions without a branch on it, and
// one test over the mask finds a varint of more than two bytes anywhere in the run. A run of
// 32-bit values with no continuation bit at all skips the steps: its bytes are its values. The
// kShortRunReadBytes bytes from the byte before p must be readable (the caller checks this
// against the buffer's end and slop), and `o` must have room for the run's values and
// kShortRunSpareValues more. Bytes past the run count as one-byte values, written past the run's
// values and dropped. A long varint hands the whole run to FinishRunOneByOne. Otherwise the
// contract of DecodePackedVarintRun.
template <typename T, bool zigzag>
__attribute__((target("avx2"))) KVTX_ATTRIBUTE_ALWAYS_INLINE inline DecodedRun<T>
DecodeShortRunAvx2(const char* p, const char* end, T* o) {
  const ptrdiff_t size = end - p;
  const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
  // Bit j for byte p[j - 1]: bit 0 (the byte before, not the run's) and the bits past the run
  // are cleared. Bit 32 would be p[31]: past the run, or its last byte, which ends a varint.
  const uint64_t mask =
      static_cast<uint32_t>(_mm256_movemask_epi8(in)) & ((uint64_t{2} << size) - 2);
  if constexpr (sizeof(T) == 4) {
    if (mask == 0) {
      // Every value one byte (a real tile's feature tags, nearly always): each byte widened to
      // its value, eight at a time, with no table; those past the run land in the spare room.
      // Where runs are of one-byte values only now and then (the synthetic tile's tags, random
      // indexes below 150), the branch is mispredicted that often and costs more than it saves.
      for (int i = 0; i < static_cast<int>(kStraightRunBytes / 8); ++i) {
        __m256i wide =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * i)));
        if constexpr (zigzag) {
          wide = _mm256_xor_si256(_mm256_srli_epi32(wide, 1),
                                  _mm256_sub_epi32(_mm256_setzero_si256(),
                                                   _mm256_and_si256(wide, _mm256_set1_epi32(1))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 8 * i), wide);
      }
      return {end, o + size};
    }
  }
  if (KVTX_PREDICT_FALSE((mask & (mask >> 1)) != 0)) {
    return FinishRunOneByOne<T, zigzag>(p, end, o);
  }
  StoreShortVarintsAvx2<T, zigzag>(_mm256_castsi256_si128(in), static_cast<unsigned>(mask) & 0x1FF,
                                   o);
  o += kShortVarintSteps.count[mask & 0x1FF];
  for (int i = 1; i < static_cast<int>(kStraightRunBytes / 8); ++i) {
    const unsigned step = static_cast<unsigned>(mask >> (8 * i)) & 0x1FF;
    StoreShortVarintsAvx2<T, zigzag>(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1 + 8 * i)), step, o);
    o += kShortVarintSteps.count[step];
  }
  // The steps took every byte up to kStraightRunBytes, those past the run as one value each.
  return {end, o - (kStraightRunBytes - size)};
}

// The AVX2 steps as the parser's straight path for a field's first run takes them, with the
// contract of DecodePackedVarintRun and a run of at least one byte. A run of up to eight bytes
// is one masked step; one of up to kStraightRunBytes four steps with no branch on its length;
// a longer one a loop that takes steps while more than eight bytes remain, so that the last
// step, always masked, needs no test of its own. A long varint hands the rest to
// FinishRunOneByOne.
template <typename T, bool zigzag>
__attribute__((target("avx2"))) KVTX_ATTRIBUTE_ALWAYS_INLINE inline DecodedRun<T>
DecodeRunInlineAvx2(const char* p, const char* end, T* o) {
  const ptrdiff_t size = end - p;
  if (size > 8 && KVTX_PREDICT_TRUE(size <= kStraightRunBytes)) {
    // A step that would start past the end starts at the end instead: it reads the byte before
    // (the run's last, which ends a varint) and eight bytes of the buffer's slop, keeps none of
    // them, and its eight stores land in the room past the values.
    for (int i = 0; i < static_cast<int>(kStraightRunBytes / 8); ++i) {
      // The first two steps start inside a run of more than eight bytes.
      const char* const q = i < 2 ? p + 8 * i : std::min(p + 8 * i, end);
      const ptrdiff_t left = i == 0 ? 8 : std::min<ptrdiff_t>(end - q, 8);
      const unsigned count =
          ShortVarintStepAvx2<T, zigzag>(q, kShortVarintSteps.last_step_mask[left], o);
      if (KVTX_PREDICT_FALSE(count == ShortVarintSteps::kLongVarint)) {
        return FinishRunOneByOne<T, zigzag>(StartOfVarintAt(q), end, o);
      }
      // The bytes past the end were taken as one-byte values.
      o += count + static_cast<unsigned>(left) - 8;
    }
    return {end, o};
  }
  const char* const last_step = end - 8;
  while (p < last_step) {
    const unsigned count = ShortVarintStepAvx2<T, zigzag>(p, 0x1FF, o);
    if (KVTX_PREDICT_FALSE(count == ShortVarintSteps::kLongVarint)) {
      return FinishRunOneByOne<T, zigzag>(StartOfVarintAt(p), end, o);
    }
    o += count;
    p += 8;
  }
  const ptrdiff_t left = end - p;
  const unsigned count =
      ShortVarintStepAvx2<T, zigzag>(p, kShortVarintSteps.last_step_mask[left], o);
  if (KVTX_PREDICT_FALSE(count == ShortVarintSteps::kLongVarint)) {
    return FinishRunOneByOne<T, zigzag>(StartOfVarintAt(p), end, o);
  }
  // The bytes past the end were taken as one-byte values.
  return {end, o + (count + static_cast<unsigned>(left) - 8)};
}

#else

template <typename T, bool zigzag>
inline DecodedRun<T> DecodeWithShuffle(const char* p, const char* end, T* out) {
  return DecodeOneByOne<T, zigzag>(p, end, out);
}
template <typename T, bool zigzag>
inline DecodedRun<T> DecodeWithAvx2(const char* p, const char* end, T* out) {
  return DecodeOneByOne<T, zigzag>(p, end, out);
}

#endif  // defined(__x86_64__)

}  // namespace packed_varint_internal

namespace packed_varint_internal {
// Whether runs take the AVX2 decoder.
inline bool UseAvx2Runs() {
  return run_decoder.load(std::memory_order_relaxed) == RunDecoder::kAvx2;
}
}  // namespace packed_varint_internal

// T and zigzag as the handlers store them: bool, uint32_t, uint64_t, and int32_t and int64_t
// zig-zag decoded. The choice of decoder is made here, in the handler, for every run.
template <typename T, bool zigzag>
KVTX_ATTRIBUTE_ALWAYS_INLINE inline DecodedRun<T> DecodePackedVarintRun(const char* p,
                                                                        const char* end, T* out) {
  switch (packed_varint_internal::run_decoder.load(std::memory_order_relaxed)) {
  case RunDecoder::kAvx2:
    return packed_varint_internal::DecodeWithAvx2<T, zigzag>(p, end, out);
  case RunDecoder::kShuffle:
    return packed_varint_internal::DecodeWithShuffle<T, zigzag>(p, end, out);
  case RunDecoder::kOneByOne:
    break;
  }
  return packed_varint_internal::DecodeOneByOne<T, zigzag>(p, end, out);
}

}  // namespace internal
}  // namespace KVTx_proto2
