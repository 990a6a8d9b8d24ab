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

#include <atomic>
#include <cstdint>

namespace KVTx_proto2 {
namespace internal {

template <typename T>
struct DecodedRun {
  const char* p;
  T* out;
};

namespace packed_varint_testing {
// While set, runs are decoded one value after another even where the processor has the byte
// shuffle, so that tests cover both. Tests only; read once per run.
inline std::atomic<bool> force_portable{false};
// While set, the byte-shuffle decoder keeps to SSSE3 where the processor also has AVX2, so that
// tests cover both of its forms. Tests only; read once per run.
inline std::atomic<bool> force_ssse3{false};
}  // namespace packed_varint_testing

namespace packed_varint_internal {
// Whether the processor has the byte shuffle, and AVX2; false until the runtime's initialisers
// have run.
extern const bool kHasShuffle;
extern const bool kHasAvx2;
// The decoders, with the contract of DecodePackedVarintRun; the byte-shuffle ones need
// kHasShuffle, and kHasAvx2 for the second.
template <typename T, bool zigzag>
DecodedRun<T> DecodeWithShuffle(const char* p, const char* end, T* out);
template <typename T, bool zigzag>
DecodedRun<T> DecodeWithAvx2(const char* p, const char* end, T* out);
template <typename T, bool zigzag>
DecodedRun<T> DecodeOneByOne(const char* p, const char* end, T* out);
}  // namespace packed_varint_internal

// T and zigzag as the handlers store them: bool, uint32_t, uint64_t, and int32_t and int64_t
// zig-zag decoded. The choice of decoder is made here, in the handler, for every run.
template <typename T, bool zigzag>
KVTX_ATTRIBUTE_ALWAYS_INLINE inline DecodedRun<T> DecodePackedVarintRun(const char* p,
                                                                        const char* end, T* out) {
  if (packed_varint_internal::kHasShuffle &&
      !packed_varint_testing::force_portable.load(std::memory_order_relaxed)) {
    if (packed_varint_internal::kHasAvx2 &&
        !packed_varint_testing::force_ssse3.load(std::memory_order_relaxed)) {
      return packed_varint_internal::DecodeWithAvx2<T, zigzag>(p, end, out);
    }
    return packed_varint_internal::DecodeWithShuffle<T, zigzag>(p, end, out);
  }
  return packed_varint_internal::DecodeOneByOne<T, zigzag>(p, end, out);
}

}  // namespace internal
}  // namespace KVTx_proto2
