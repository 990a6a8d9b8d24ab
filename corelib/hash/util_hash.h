#pragma once

// The util_hash entry points: seeded 32-, 64- and 128-bit hashes of byte strings with fixed
// adjustments of seeds and results. They are built on the kit's own 64-bit string hashing
// (internal/city.h), not on any other published definition: no value they give leaves the
// process, so only their quality matters (every input bit reaches every output bit, distinct
// keys and seeds give distinct values).

#include <cstdint>
#include <string_view>
#include <utility>

namespace util_hash {

// (low, high) halves of a 128-bit value.
using uint128 = std::pair<uint64_t, uint64_t>;

uint32_t CityHash32(std::string_view s);
uint32_t CityHash32WithSeed(std::string_view s, uint32_t seed);
uint64_t CityHash64(std::string_view s);
uint64_t KVTx_CityHash64WithSeed(std::string_view s, uint64_t seed);
uint64_t CityHash64WithSeeds(std::string_view s, uint64_t seed0, uint64_t seed1);
uint128 CityHash128(std::string_view s);
uint128 KVTx_CityHash128WithSeed(std::string_view s, uint128 seed);

}  // namespace util_hash
