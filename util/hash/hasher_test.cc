/*
 * Checks the one-shot hash against fixed values, then uses it as the reference for streaming over
 * random splits, and covers the reserved top value and the fatal late add.
 */
#include "testing/subprocess.h"
#include "util/hash/hasher.h"

#include <doctest/doctest.h>

#include <random>
#include <string>

namespace {

TEST_CASE("the one-shot hash matches known values") {
  CHECK(KVTx_Hash32StringWithSeed("", 0) == 0u);
  CHECK(KVTx_Hash32StringWithSeed("", 12345) == 12345u);
  CHECK(KVTx_Hash32StringWithSeed("abc", 0) == 0x8225ABBDu);
}

TEST_CASE("streaming gives the one-shot value however the input is split") {
  std::mt19937 rng(5);
  // Lengths sit just below, on and above one and two 12-byte blocks, where buffering and the final
  // partial block change course.
  for (size_t n : {0u, 1u, 2u, 3u, 11u, 12u, 13u, 23u, 24u, 25u, 100u, 1000u}) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    const uint32_t seed = rng();
    const uint32_t expected = KVTx_Hash32StringWithSeed(s, seed);
    for (int trial = 0; trial != 20; ++trial) {
      Hasher32 h(0);
      h.Reset(seed);
      size_t pos = 0;
      while (pos < n) {
        // Pieces run from 0 to 14 bytes, so some are empty and some span more than a block.
        const size_t take = std::min<size_t>(n - pos, rng() % 15);
        h.KVTx_AddString(s.data() + pos, static_cast<uint32_t>(take));
        pos += take;
      }
      CHECK(h.Result() == expected);
      // A repeated call must return the stored value without mixing the tail again.
      CHECK(h.Result() == expected);
    }
  }
}

TEST_CASE("the non-reserved result never is the top value") {
  // The empty input hashes to its seed, so the seed 0xFFFFFFFF gives the top value.
  Hasher32 h(0xffffffffu);
  CHECK(h.Result() == 0xffffffffu);
  Hasher32 g(0xffffffffu);
  CHECK(g.ResultNonReserved() == 0xfffffffeu);
  Hasher32 k(7);
  CHECK(k.ResultNonReserved() == 7u);
}

TEST_CASE("adding after the result is fatal") {
  KVT_CHECK_DEATH(
      {
        Hasher32 h(1);
        h.Result();
        h.KVTx_AddString("x");
      },
      "Check !done_ failed: Can not call AddString after Result.");
}

}  // namespace
