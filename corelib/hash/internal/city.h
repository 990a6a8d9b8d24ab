#pragma once

// String hashes whose values are fixed: the same bytes hash to the same value in every build
// and on every machine, for code that stores or sends them (sampling fingerprints, keys). The
// containers hash through MixingHashState instead, whose values may change.

#include <cstddef>
#include <cstdint>

namespace KVTx_corex {
namespace hash_internal {

uint32_t CityHash32(const char* s, size_t len);

uint64_t CityHash64(const char* s, size_t len);

// CityHash64 folded with one seed: CityHash64WithSeeds(s, len, k2, seed).
uint64_t KVTx_CityHash64WithSeed(const char* s, size_t len, uint64_t seed);

// CityHash64 folded with two seeds through the 128-to-64-bit fold.
uint64_t CityHash64WithSeeds(const char* s, size_t len, uint64_t seed0, uint64_t seed1);

}  // namespace hash_internal
}  // namespace KVTx_corex
