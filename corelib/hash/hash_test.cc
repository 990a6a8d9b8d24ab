/*
 * Pins down the exact values of the default hash, so that a change to any recipe or length
 * boundary shows up as a failure. Byte ranges are first checked against fixed numbers and then
 * against the routines they should be made of. The typed cases rebuild each expected value with
 * MixOne and HashBytes, the two helpers that stand for one word and one byte range entering the
 * state. Nearly all checks pass kTestSeed explicitly, because the default seed is an address and
 * cannot be written down as a constant.
 */
#include "corelib/hash/hash.h"
#include "corelib/hash/hash_of.h"
#include "corelib/hash/internal/city.h"
#include "corelib/hash/internal/low_level_hash.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace KVTx_corex::hash_internal {
namespace {

// A fixed seed makes the expected numbers below reproducible from run to run.
constexpr uint64_t kTestSeed = 0x0123456789abcdefULL;

// A byte pattern that is not periodic within any word.
std::vector<unsigned char> Pattern(size_t n) {
  std::vector<unsigned char> bytes(n);
  // 131 is odd, so the byte values repeat only after 256 positions; the pattern starts 7, 138, 13,
  // 144.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
  return bytes;
}

// The integral constant 8 picks the form for a 64-bit size_t; the last test case passes 4 to reach
// the 32-bit form.
uint64_t HashBytes(const unsigned char* data, size_t n, uint64_t seed) {
  return CombineContiguousImpl(seed, data, n, std::integral_constant<int, 8>{});
}

// One word entering the state: xor it in, then mix with kMul. Nested calls spell out a sequence of
// fields, the inner call being the earlier field.
uint64_t MixOne(uint64_t state, uint64_t word) {
  return Mix(state ^ word, kMul);
}

TEST_CASE("byte ranges of every length class hash to their fixed values") {
  // Computed independently of this code from the published rules, with seed 0x0123456789abcdef
  // over the byte pattern above.
  struct Case {
    size_t length;
    uint64_t expected;
  };
  // The lengths sit on both sides of the class edges, such as 16 and 17, 32 and 33, or 1024 and
  // 1025. 3000 is two chunks of 1024 and a rest of 952.
  const Case cases[] = {
      {0, 0xacf53861def408afULL},    {1, 0xdfdc40f6f04c67dbULL},    {2, 0x9f9e34720e5fe29fULL},
      {3, 0xabf83cce2d853bc5ULL},    {4, 0x24eb1f352b80c9beULL},    {5, 0x39362c70359bbdabULL},
      {8, 0x71bd5de6fdde5d90ULL},    {9, 0x484ed1b15f74af02ULL},    {16, 0x557260d9ce5e19b0ULL},
      {17, 0x5b8630a65e48d7a0ULL},   {32, 0xcae4c04f61218967ULL},   {33, 0xdb200c43b7a3f3d9ULL},
      {64, 0x9a55d14780bf4155ULL},   {65, 0x070e106fd7f3279fULL},   {100, 0xae73f0f815d6bc1bULL},
      {1024, 0x525dc99c2004d99fULL}, {1025, 0xd1c1e3fb1c10d702ULL}, {3000, 0xd058b97ded9fb777ULL},
  };
  for (const Case& c : cases) {
    CAPTURE(c.length);
    const std::vector<unsigned char> bytes = Pattern(c.length);
    CHECK(HashBytes(bytes.data(), bytes.size(), kTestSeed) == c.expected);
  }
}

TEST_CASE("an empty byte range still changes the state") {
  // Gives the zero-length range a valid address to point at.
  const unsigned char none = 0;
  CHECK(HashBytes(&none, 0, kTestSeed) != kTestSeed);
  CHECK(HashBytes(&none, 0, kTestSeed) == MixOne(kTestSeed, 0x57 ^ kStaticRandomData[0]));
  // Two empty strings in a row differ from one.
  const std::tuple<std::string, std::string> two{"", ""};
  // Strings add no length of their own to the state, so only the mix step of the empty range
  // separates these two tuples.
  const std::tuple<std::string> one{""};
  CHECK(Hash<decltype(two)>{}.hash_with_seed(two, kTestSeed) !=
        Hash<decltype(one)>{}.hash_with_seed(one, kTestSeed));
}

TEST_CASE("the long-input routine starts above 32 bytes and chunks above 1024") {
  const std::vector<unsigned char> bytes = Pattern(2100);
  SUBCASE("32 bytes take the two-product fold, 33 the long-input routine") {
    CHECK(HashBytes(bytes.data(), 32, kTestSeed) ==
          CombineContiguousImpl17to32(kTestSeed, bytes.data(), 32));
    CHECK(HashBytes(bytes.data(), 33, kTestSeed) ==
          LowLevelHashLenGt32(bytes.data(), 33, kTestSeed));
  }
  SUBCASE("1024 bytes are one chunk; 1025 are a chunk and one byte") {
    CHECK(HashBytes(bytes.data(), 1024, kTestSeed) ==
          LowLevelHashLenGt32(bytes.data(), 1024, kTestSeed));
    // The state after the first chunk acts as the seed for whatever follows it.
    const uint64_t after_chunk = LowLevelHashLenGt32(bytes.data(), 1024, kTestSeed);
    CHECK(HashBytes(bytes.data(), 1025, kTestSeed) ==
          CombineSmallContiguousImpl(after_chunk, bytes.data() + 1024, 1));
  }
  SUBCASE("a longer range chains its chunks and hashes the rest by its own length class") {
    uint64_t state = LowLevelHashLenGt32(bytes.data(), 1024, kTestSeed);
    // 2100 is 1024 + 1024 + 52, and a rest of 52 is above 32, so it takes the long-input routine
    // again, starting at offset 2048.
    state = LowLevelHashLenGt32(bytes.data() + 1024, 1024, state);
    CHECK(HashBytes(bytes.data(), 2100, kTestSeed) ==
          LowLevelHashLenGt32(bytes.data() + 2048, 52, state));
  }
}

TEST_CASE("every byte of a range takes part in its hash") {
  for (size_t n :
       {1u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 200u, 1024u, 1025u}) {
    CAPTURE(n);
    std::vector<unsigned char> bytes = Pattern(n);
    const uint64_t base = HashBytes(bytes.data(), n, kTestSeed);
    for (size_t i = 0; i < n; ++i) {
      // Flips a single bit; the same xor below restores it, so each trial differs from the base in
      // exactly one byte.
      bytes[i] ^= 0x10;
      // FAIL ends the test case at the first byte that has no effect and names its position.
      if (HashBytes(bytes.data(), n, kTestSeed) == base) FAIL("byte " << i << " ignored");
      bytes[i] ^= 0x10;
    }
  }
}

TEST_CASE("hashing reads exactly the bytes of its range") {
  // Each range sits in an allocation of its exact size, so that a read past either end is
  // reported by the address sanitizer.
  uint64_t sink = 0;
  // 2100 is enough to reach every length class, the chunk loop with two full chunks, and a rest of
  // up to 52 bytes.
  for (size_t n = 0; n <= 2100; ++n) {
    const std::vector<unsigned char> pattern = Pattern(n);
    // Length 0 still gets one byte, and the copy below is skipped for it because data() of an
    // empty vector may be null.
    const std::unique_ptr<unsigned char[]> exact(new unsigned char[n == 0 ? 1 : n]);
    if (n != 0) std::memcpy(exact.get(), pattern.data(), n);
    const unsigned char* p = exact.get();
    const char* c = reinterpret_cast<const char*>(p);
    // Folding the results into `sink`, which is checked at the end, gives each call a used result.
    sink ^= CombineContiguousImpl(kTestSeed, p, n, std::integral_constant<int, 8>{});
    sink ^= CombineContiguousImpl(kTestSeed, p, n, std::integral_constant<int, 4>{});
    sink ^= CityHash64(c, n) ^ CityHash32(c, n);
  }
  CHECK(sink != 0);
}

enum class Color : int32_t { kRed = -1, kBlue = 7 };

TEST_CASE("built-in types enter the state by their recipes") {
  const uint64_t s = kTestSeed;
  SUBCASE("integers and enumerations are zero-extended") {
    CHECK(Hash<int32_t>{}.hash_with_seed(-1, s) == 0xe1aadf40f38afc18ULL);
    // -1 enters as 0xFFFFFFFF here and as 0xFF for int8_t. Sign extension would turn both into the
    // word of all ones that the uint64_t case uses.
    CHECK(Hash<int32_t>{}.hash_with_seed(-1, s) == MixOne(s, 0xFFFFFFFFull));
    CHECK(Hash<int8_t>{}.hash_with_seed(-1, s) == MixOne(s, 0xFF));
    CHECK(Hash<uint64_t>{}.hash_with_seed(~0ull, s) == MixOne(s, ~0ull));
    CHECK(Hash<Color>{}.hash_with_seed(Color::kRed, s) == MixOne(s, 0xFFFFFFFFull));
  }
  SUBCASE("bool is a word of all ones or zero") {
    // True enters as all ones, not as 1, so it hashes differently from the integer 1.
    CHECK(Hash<bool>{}.hash_with_seed(true, s) == MixOne(s, ~0ull));
    CHECK(Hash<bool>{}.hash_with_seed(false, s) == MixOne(s, 0));
  }
  SUBCASE("floats enter by bit pattern with negative zero as zero") {
    CHECK(Hash<float>{}.hash_with_seed(-0.0f, s) == Hash<float>{}.hash_with_seed(0.0f, s));
    // The bits of -0.0f are 0x80000000, yet it compares equal to 0.0f, so it has to enter as 0 for
    // equal keys to hash alike.
    CHECK(Hash<float>{}.hash_with_seed(-0.0f, s) == MixOne(s, 0));
    // 1.5 is 1.1 in binary: the biased exponent 127 and the top fraction bit together give
    // 0x3FC00000.
    CHECK(Hash<float>{}.hash_with_seed(1.5f, s) == MixOne(s, 0x3FC00000u));
    CHECK(Hash<double>{}.hash_with_seed(-0.0, s) == MixOne(s, 0));
  }
  SUBCASE("optionals enter their value when present, then the presence flag") {
    const std::optional<int32_t> present = 5;
    const std::optional<int32_t> absent;
    // A present value takes two mix steps, 5 and then the flag as a true bool; an absent one takes
    // just the step for false.
    CHECK(Hash<std::optional<int32_t>>{}.hash_with_seed(present, s) == MixOne(MixOne(s, 5), ~0ull));
    CHECK(Hash<std::optional<int32_t>>{}.hash_with_seed(absent, s) == MixOne(s, 0));
  }
  SUBCASE("tuples and pairs enter field by field, strings by bytes alone") {
    const std::string text = "label";
    // The state left by the fields 3 and 9 is the starting state for the string's bytes, which is
    // how fields chain.
    const uint64_t string_part = HashBytes(reinterpret_cast<const unsigned char*>(text.data()),
                                           text.size(), MixOne(MixOne(s, 3), 9));
    const std::tuple<Color, uint64_t, std::string> key{static_cast<Color>(3), 9, text};
    CHECK(Hash<decltype(key)>{}.hash_with_seed(key, s) == string_part);
    const std::pair<int32_t, int32_t> p{1, 2};
    CHECK(Hash<decltype(p)>{}.hash_with_seed(p, s) == MixOne(MixOne(s, 1), 2));
  }
  SUBCASE("a variant enters its alternative, then its index") {
    const std::variant<int32_t, std::string> v = int32_t{4};
    CHECK(Hash<decltype(v)>{}.hash_with_seed(v, s) == MixOne(MixOne(s, 4), 0));
    const std::variant<int32_t, std::string> w = std::string("x");
    // The string is alternative 1, so that index is mixed in after its single byte.
    CHECK(Hash<decltype(w)>{}.hash_with_seed(w, s) ==
          MixOne(HashBytes(reinterpret_cast<const unsigned char*>("x"), 1, s), 1));
  }
  SUBCASE("pointers and smart pointers enter their address") {
    int target = 0;
    const auto shared = std::make_shared<int>(1);
    CHECK(Hash<int*>{}.hash_with_seed(&target, s) ==
          MixOne(s, reinterpret_cast<uintptr_t>(&target)));
    // Only the address counts: the integer 1 that the pointer owns plays no part in the hash.
    CHECK(Hash<std::shared_ptr<int>>{}.hash_with_seed(shared, s) ==
          Hash<int*>{}.hash_with_seed(shared.get(), s));
  }
  SUBCASE("strings and string views of the same bytes hash alike") {
    // At 45 bytes this string goes through the long-input routine.
    const std::string str = "a longer string that is over thirty-two bytes";
    CHECK(Hash<std::string>{}.hash_with_seed(str, s) ==
          Hash<std::string_view>{}.hash_with_seed(std::string_view(str), s));
  }
}

struct TileKey {
  int32_t zoom;
  uint64_t index;
  std::string layer;

  template <typename H>
  friend H CorexHashValue(H state, const TileKey& key) {
    // The state is moved in and handed back with the fields added in the listed order; reordering
    // them changes every hash of the type.
    return H::combine(std::move(state), key.zoom, key.index, key.layer);
  }
};

TEST_CASE("program types hash through their own recipe") {
  const TileKey key{12, 345, "roads"};
  const std::tuple<int32_t, uint64_t, std::string> fields{12, 345, "roads"};
  // The recipe adds nothing to mark the struct itself, so it matches a tuple of the same three
  // fields.
  CHECK(Hash<TileKey>{}.hash_with_seed(key, kTestSeed) ==
        Hash<decltype(fields)>{}.hash_with_seed(fields, kTestSeed));
  CHECK(HashWithSeed::hash(Hash<TileKey>{}, key, kTestSeed) ==
        Hash<TileKey>{}.hash_with_seed(key, kTestSeed));
  // The same numbers in exchanged fields must hash differently, which holds because each field is
  // mixed into the state left by the one before.
  const TileKey swapped{345, 12, "roads"};
  CHECK(Hash<TileKey>{}(key) != Hash<TileKey>{}(swapped));
}

TEST_CASE("HashOf gives equal keys equal hashes and tells the order of its arguments apart") {
  int a = 0;
  int b = 0;
  const std::pair<const void*, const void*> key{&a, &b};
  CHECK(KVTx_corex::HashOf(key) == KVTx_corex::HashOf(std::pair<const void*, const void*>{&a, &b}));
  // The arguments are hashed as a tuple, so exchanging two of them exchanges two mix steps.
  CHECK(KVTx_corex::HashOf(&a, &b) != KVTx_corex::HashOf(&b, &a));
  CHECK(KVTx_corex::HashOf(std::string("abc")) == KVTx_corex::HashOf(std::string("abc")));
}

TEST_CASE("the process seed is the address of the seed constant") {
  // kSeed holds its own address. That address can change from one run to the next, which is why
  // default hashes must not be stored.
  CHECK(MixingHashState::kSeed == &MixingHashState::kSeed);
  const uint64_t process_seed = reinterpret_cast<uintptr_t>(MixingHashState::kSeed);
  CHECK(Hash<int32_t>{}(42) == MixOne(process_seed, 42));
  // The string literal becomes a std::string before it is hashed, so its terminating zero is not
  // part of the range.
  CHECK(Hash<std::string>{}("abc") == Hash<std::string>{}.hash_with_seed("abc", process_seed));
}

TEST_CASE("the 32-bit form mixes CityHash32 of longer ranges with their length") {
  const std::vector<unsigned char> bytes = Pattern(1500);
  const auto city32 = [&](size_t offset, size_t n) {
    return CityHash32(reinterpret_cast<const char*>(bytes.data() + offset), n);
  };
  const auto hash32 = [&](size_t n) {
    return CombineContiguousImpl(kTestSeed, bytes.data(), n, std::integral_constant<int, 4>{});
  };
  // Up to 8 bytes both forms share one path; the 32-bit form departs from it at 9.
  CHECK(hash32(8) == HashBytes(bytes.data(), 8, kTestSeed));
  // The length is added to the state before the 32-bit hash is mixed in.
  CHECK(hash32(9) == MixOne(kTestSeed + 9, city32(0, 9)));
  CHECK(hash32(1024) == MixOne(kTestSeed + 1024, city32(0, 1024)));
  const uint64_t after_chunk = MixOne(kTestSeed + 1024, city32(0, 1024));
  // 1500 leaves 476 bytes after the first chunk, and each piece adds its own length, not the
  // total.
  CHECK(hash32(1500) == MixOne(after_chunk + 476, city32(1024, 476)));
}

}  // namespace
}  // namespace KVTx_corex::hash_internal
