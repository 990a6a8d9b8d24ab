/*
 * Checks the string hashes against known values and then uses the one-shot functions as the
 * reference for the streaming classes. Random splits cover long inputs, and a complete walk over
 * split points covers short ones. The generators have fixed seeds, so a failure repeats on the
 * next run. The last cases cover the reserved top value and the rule that nothing may be added
 * after Result().
 */
#include "corelib/hash/hasher.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <random>
#include <string>

namespace {

TEST_CASE("the one-shot hashes match known values") {
  // With two arguments the string_view overload is chosen, so the number is the seed, not a
  // length.
  CHECK(KVTx_Hash32StringWithSeed("", 0) == 0u);
  CHECK(KVTx_Hash32StringWithSeed("", 12345) == 12345u);
  CHECK(KVTx_Hash32StringWithSeed("abc", 0) == 0x8225ABBDu);
  // The 64-bit values come from an independent script of the same definition.
  CHECK(Hash64StringWithSeed("", 0, 12345) == 12345u);
  CHECK(Hash64StringWithSeed("abc", 3, 0) == 0x878943f33b5731eaull);
  // Fifty bytes are two full 24-byte blocks and a final block of 2.
  const std::string fifty(50, 'x');
  CHECK(Hash64StringWithSeed(fifty.data(), fifty.size(), 7) == 0xa6f7c2732dde2faaull);
}

// Feeds `s` to `h` in random pieces (at most twice the block size, empty pieces included).
template <typename Hasher>
void AddInPieces(Hasher& h, const std::string& s, std::mt19937& rng) {
  size_t pos = 0;
  while (pos < s.size()) {
    // A draw of 0 adds an empty piece and leaves `pos` alone; the loop goes on until later draws
    // have used up the string.
    const size_t take = std::min<size_t>(s.size() - pos, rng() % (2 * Hasher::kBlockSize + 1));
    h.KVTx_AddString(KVTx_corex::string_view(s.data() + pos, take));
    pos += take;
  }
}

TEST_CASE("streaming gives the one-shot value however the input is split") {
  std::mt19937 rng(5);
  // The lengths cluster around multiples of 12 and 24, where a block is just short, full or just
  // exceeded.
  for (size_t n : {0u, 1u, 2u, 3u, 11u, 12u, 13u, 23u, 24u, 25u, 47u, 48u, 49u, 100u, 1000u}) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    const uint32_t seed = rng();
    const uint32_t expected = KVTx_Hash32StringWithSeed(s, seed);
    const uint64_t seed64 = (uint64_t{rng()} << 32) | rng();
    const uint64_t expected64 = Hash64StringWithSeed(s.data(), s.size(), seed64);
    for (int trial = 0; trial != 20; ++trial) {
      Hasher32 h(0);
      // Starting from another seed shows that Reset replaces the whole state.
      h.Reset(seed);
      AddInPieces(h, s, rng);
      CHECK(h.Result() == expected);
      // The second call must not hash the buffered tail again.
      CHECK(h.Result() == expected);
      Hasher64 h64(0);
      h64.Reset(seed64);
      AddInPieces(h64, s, rng);
      CHECK(h64.Result() == expected64);
      CHECK(h64.Result() == expected64);
    }
  }
}

TEST_CASE("the streaming hashers equal the one-shot hashes at every split point") {
  std::mt19937 rng(8);
  std::string s(60, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  for (size_t n = 0; n <= s.size(); ++n) {
    const std::string text = s.substr(0, n);
    // Cuts at 0 and at n make one of the two pieces empty.
    for (size_t cut = 0; cut <= n; ++cut) {
      Hasher32 h(77);
      h.KVTx_AddString(KVTx_corex::string_view(text.data(), cut));
      h.KVTx_AddString(KVTx_corex::string_view(text.data() + cut, n - cut));
      CHECK(h.Result() == KVTx_Hash32StringWithSeed(text, 77));
      Hasher64 h64(77);
      h64.KVTx_AddString(KVTx_corex::string_view(text.data(), cut));
      h64.KVTx_AddString(KVTx_corex::string_view(text.data() + cut, n - cut));
      CHECK(h64.Result() == Hash64StringWithSeed(text.data(), n, 77));
    }
  }
}

TEST_CASE("the non-reserved result never is the top value") {
  // The empty input hashes to its seed, so the seed 0xFFFFFFFF gives the top value.
  Hasher32 h(0xffffffffu);
  CHECK(h.Result() == 0xffffffffu);
  // A fresh hasher shows that ResultNonReserved finishes the hash itself, with no earlier Result()
  // call.
  Hasher32 g(0xffffffffu);
  CHECK(g.ResultNonReserved() == 0xfffffffeu);
  Hasher32 k(7);
  CHECK(k.ResultNonReserved() == 7u);
}

TEST_CASE("adding after the result is fatal") {
  // Result() closes the hasher even though nothing was added, so the very first addition after it
  // is fatal.
  KVT_CHECK_DEATH(
      {
        Hasher32 h(1);
        h.Result();
        h.KVTx_AddString("x");
      },
      "Check !done_ failed: Can not call AddString after Result.");
  // Hasher64 has its own check, so it needs its own test.
  KVT_CHECK_DEATH(
      {
        Hasher64 h(1);
        h.Result();
        h.KVTx_AddString("x");
      },
      "Check !done_ failed: Can not call AddString after Result.");
}

}  // namespace
