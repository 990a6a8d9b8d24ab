/*
 * Checks the 64-bit seeded forms by recomputing their fold from the plain hash, and both plain
 * hashes by looking for collisions among the prefixes of one generated text.
 */
#include "corelib/hash/internal/city.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <set>
#include <string>

namespace KVTx_corex::hash_internal {
namespace {

constexpr uint64_t kK2 = 0x9ae16a3b2f90404fULL;
constexpr uint64_t kMul = 0x9ddfea08eb382d69ULL;

std::string Text(size_t n) {
  std::string s(n, '\0');
  // The factor 37 is odd, so the low byte takes all 256 values before it repeats: 11, 48, 85 and
  // so on, wrapping to 14 at i = 7.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 37 + 11);
  return s;
}

TEST_CASE("the empty input hashes to the algorithm's constant") {
  CHECK(CityHash64("", 0) == kK2);
}

TEST_CASE("the seeded forms fold the unseeded hash with the seeds") {
  for (size_t n : {0u, 5u, 16u, 40u, 100u, 1000u}) {
    CAPTURE(n);
    const std::string s = Text(n);
    const uint64_t seed0 = 0x1234, seed1 = 0xfedcba9876543210ULL;
    // Unsigned subtraction wraps modulo 2^64, so a hash smaller than seed0 still gives a defined
    // value.
    uint64_t x = (seed1 ^ (CityHash64(s.data(), n) - seed0)) * kMul;
    x = x ^ seed1 ^ (x >> 47);
    x = x * kMul;
    const uint64_t expected = (x ^ (x >> 47)) * kMul;
    CHECK(CityHash64WithSeeds(s.data(), n, seed0, seed1) == expected);
    CHECK(KVTx_CityHash64WithSeed(s.data(), n, seed1) ==
          CityHash64WithSeeds(s.data(), n, kK2, seed1));
  }
}

TEST_CASE("each length class gives distinct values for related inputs") {
  // Prefixes of one text cross every branch of both functions (0-4, 5-12, 13-24, over 24
  // bytes for 32 bits; 0-16, 17-32, 33-64, over 64 bytes for 64 bits); no two may collide.
  const std::string text = Text(300);
  std::set<uint64_t> seen64;
  std::set<uint32_t> seen32;
  for (size_t n = 0; n <= text.size(); ++n) {
    seen64.insert(CityHash64(text.data(), n));
    seen32.insert(CityHash32(text.data(), n));
  }
  // The empty prefix counts too, so 300 bytes give 301 values.
  CHECK(seen64.size() == text.size() + 1);
  CHECK(seen32.size() == text.size() + 1);
}

}  // namespace
}  // namespace KVTx_corex::hash_internal
