#pragma once

// String hashes whose values are fixed: the same bytes hash to the same value in every build
// and on every machine, for code that stores or sends them (sampling fingerprints, keys). The
// containers hash through MixingHashState instead, whose values may change.

#include <cstddef>
#include <cstdint>

namespace KVTx_corex {
namespace hash_internal {

uint32_t CityHash32(const char* s, size_t len);

// The same hashes with a seed in their starting state, mixed with every byte (seed 0 gives the
// unseeded value), where the forms below fold a seed into the finished hash.
uint32_t CityHash32SeedInside(const char* s, size_t len, uint32_t seed);

uint64_t CityHash64(const char* s, size_t len);

uint64_t CityHash64SeedInside(const char* s, size_t len, uint64_t seed);

// CityHash64 folded with one seed: CityHash64WithSeeds(s, len, k2, seed).
uint64_t KVTx_CityHash64WithSeed(const char* s, size_t len, uint64_t seed);

// CityHash64 folded with two seeds through the 128-to-64-bit fold.
uint64_t CityHash64WithSeeds(const char* s, size_t len, uint64_t seed0, uint64_t seed1);

}  // namespace hash_internal
}  // namespace KVTx_corex
