#include "corelib/hash/internal/hash.h"

#include "corelib/hash/internal/city.h"

namespace KVTx_corex {
namespace hash_internal {
namespace {

// Whole chunks of this size are hashed one after another, each result seeding the next, so
// that the state of the long-input routine never depends on more than one chunk.
constexpr size_t kChunkSize = 1024;

uint64_t SplitAndCombineOn64Bit(const unsigned char* first, size_t len, uint64_t state) {
  while (len > kChunkSize) {
    state = LowLevelHashLenGt32(first, kChunkSize, state);
    first += kChunkSize;
    len -= kChunkSize;
  }
  return CombineContiguousImpl(state, first, len, std::integral_constant<int, 8>{});
}

uint64_t MixCity32(const unsigned char* first, size_t len, uint64_t state) {
  return Mix((state + len) ^ CityHash32(reinterpret_cast<const char*>(first), len), kMul);
}

uint64_t SplitAndCombineOn32Bit(const unsigned char* first, size_t len, uint64_t state) {
  while (len > kChunkSize) {
    state = MixCity32(first, kChunkSize, state);
    first += kChunkSize;
    len -= kChunkSize;
  }
  return CombineContiguousImpl(state, first, len, std::integral_constant<int, 4>{});
}

}  // namespace

uint64_t CombineLargeContiguousImplOn64BitLengthGt32(const unsigned char* first, size_t len,
                                                     uint64_t state) {
  if (len <= kChunkSize) return LowLevelHashLenGt32(first, len, state);
  return SplitAndCombineOn64Bit(first, len, state);
}

uint64_t CombineLargeContiguousImplOn32BitLengthGt8(const unsigned char* first, size_t len,
                                                    uint64_t state) {
  if (len <= kChunkSize) return MixCity32(first, len, state);
  return SplitAndCombineOn32Bit(first, len, state);
}

}  // namespace hash_internal
}  // namespace KVTx_corex
