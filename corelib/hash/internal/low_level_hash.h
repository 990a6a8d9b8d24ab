#pragma once

// The long-input step of the mixing hash: inputs above 32 bytes are consumed 64 bytes at a
// time in four independent lanes, so the multiplications of one block overlap.

#include <cstddef>
#include <cstdint>

namespace KVTx_corex {
namespace hash_internal {

// Hashes `len` (> 32) bytes at `data` starting from `seed`.
uint64_t LowLevelHashLenGt32(const void* data, size_t len, uint64_t seed);

}  // namespace hash_internal
}  // namespace KVTx_corex
