#include "corelib/hash/util_hash.h"

#include "corelib/hash/internal/city.h"

namespace util_hash {
namespace {

constexpr uint64_t k2 = 0x9ae16a3b2f90404f;
constexpr uint64_t kMul = 0x9ddfea08eb382d69;
// Each entry point moves its seed or result by this, so that no two of them agree on a key.
constexpr uint64_t kAdjust = 0x5b;

// The 128-to-64-bit reduction.
uint64_t HashLen16(uint64_t u, uint64_t v) {
  uint64_t x = (u ^ v) * kMul;
  x ^= x >> 47;
  uint64_t y = (v ^ x) * kMul;
  y ^= y >> 47;
  return y * kMul;
}

uint64_t Base64(std::string_view s) {
  return KVTx_corex::hash_internal::CityHash64(s.data(), s.size());
}

}  // namespace

uint32_t CityHash32(std::string_view s) {
  return KVTx_corex::hash_internal::CityHash32(s.data(), s.size()) ^ static_cast<uint32_t>(kAdjust);
}

uint32_t CityHash32WithSeed(std::string_view s, uint32_t seed) {
  return KVTx_corex::hash_internal::CityHash32SeedInside(s.data(), s.size(),
                                                         seed - static_cast<uint32_t>(kAdjust));
}

uint64_t CityHash64(std::string_view s) { return Base64(s) ^ kAdjust; }

uint64_t KVTx_CityHash64WithSeed(std::string_view s, uint64_t seed) {
  return HashLen16(Base64(s) - k2, seed + kAdjust);
}

uint64_t CityHash64WithSeeds(std::string_view s, uint64_t seed0, uint64_t seed1) {
  return HashLen16(Base64(s) - seed0, seed1 + kAdjust);
}

uint128 CityHash128(std::string_view s) { return KVTx_CityHash128WithSeed(s, {555, 6}); }

uint128 KVTx_CityHash128WithSeed(std::string_view s, uint128 seed) {
  // Each half hashes the bytes from a state both seed halves made, under unrelated constants:
  // the halves are independent, and equal seed halves still give different ones.
  using KVTx_corex::hash_internal::CityHash64SeedInside;
  return {CityHash64SeedInside(s.data(), s.size(), HashLen16(seed.first, seed.second + kAdjust)),
          CityHash64SeedInside(s.data(), s.size(), HashLen16(seed.second ^ kMul, seed.first + k2))};
}

}  // namespace util_hash
