/*
 * Checks that the two-pass and the one-pass fingerprint give the same value, and that this value
 * is the two seeded 32-bit hashes joined with the first in the high half. The joining step is also
 * tested alone, since real input would hardly ever reach its reserved values.
 */
#include "corelib/hash/fingerprint.h"
#include "corelib/hash/hasher.h"

#include <doctest/doctest.h>

#include <random>
#include <string>

namespace {

TEST_CASE("the fingerprint of the empty string is its two seeds") {
  CHECK(FingerprintReferenceImplementation("", 0) == 0xABC00000DEFull);
  CHECK(FingerprintInterleavedImplementation("", 0) == 0xABC00000DEFull);
}

TEST_CASE("both fingerprint forms agree and join the two seeded hashes") {
  std::mt19937 rng(9);
  for (size_t n : {1u, 5u, 12u, 13u, 24u, 77u, 4096u}) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    // 2748 is 0xabc and 3567 is 0xdef, the two fingerprint seeds written as plain numbers, so a
    // changed constant fails here.
    const uint64_t expected =
        (uint64_t{KVTx_Hash32StringWithSeed(s, 2748)} << 32) | KVTx_Hash32StringWithSeed(s, 3567);
    CHECK(FingerprintReferenceImplementation(s.data(), s.size()) == expected);
    CHECK(FingerprintInterleavedImplementation(s.data(), s.size()) == expected);
  }
}

TEST_CASE("the reserved values 0 and 1 are moved away") {
  CHECK(CombineFingerprintHalves(0, 0) == 0x130f9bef94a0a928ull);
  CHECK(CombineFingerprintHalves(0, 1) == 0x130f9bef94a0a929ull);
  // 2 is the first value left as it is, and a high half of 1 already lifts the result past the
  // reserved pair.
  CHECK(CombineFingerprintHalves(0, 2) == 2ull);
  CHECK(CombineFingerprintHalves(1, 0) == 0x100000000ull);
}

}  // namespace
