/*
 * Tests the Randen permutation from its parts upwards: one AES round, the key table, whole
 * permutations and the absorbing of seed bytes. The portable code is the reference that runs
 * everywhere, and comparisons with the AES instructions are skipped where the processor lacks
 * them. States and expected results pass through Hex and FromHex, so a mismatch shows up as
 * readable digits.
 */
#include "corelib/random/internal/randen.h"
#include "corelib/random/internal/randen_hwaes.h"
#include "corelib/random/internal/randen_traits.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace KVTx_corex {
namespace random_internal {
namespace {

// Writes lower-case digits, high half of the byte first, so expected strings must be lower case
// too.
std::string Hex(const uint8_t* p, size_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

// Stops at the terminator and reads digits in pairs, so the text needs an even length and `out`
// room for half as many bytes.
void FromHex(const char* hex, uint8_t* out) {
  for (size_t i = 0; hex[2 * i] != '\0'; ++i) {
    out[i] = static_cast<uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  }
}

TEST_CASE("the AES round matches the published worked example, in both implementations") {
  // The first round of the cipher example in the AES standard: the state after the initial
  // key addition, through SubBytes, ShiftRows and MixColumns, plus the first round key.
  uint8_t state[16], key[16], out[16];
  FromHex("193de3bea0f4e22b9ac68d2ae9f84808", state);
  FromHex("a0fafe1788542cb123a339392a6c7605", key);
  randen_internal::AesRoundPortable(state, key, out);
  CHECK(Hex(out, 16) == "a49c7ff2689f352b6b5bea43026a5049");
  if (HasRandenHwAesImplementation()) {
    // Clears the portable result, which would otherwise satisfy the second check even if nothing
    // were written.
    std::memset(out, 0, sizeof(out));
    randen_internal::AesRoundHw(state, key, out);
    CHECK(Hex(out, 16) == "a49c7ff2689f352b6b5bea43026a5049");
  }
}

TEST_CASE("round keys are the hexadecimal digits of pi, in both byte orders") {
  CHECK(Hex(kRandenRoundKeysBE, 16) == "243f6a8885a308d313198a2e03707344");
  CHECK(Hex(kRandenRoundKeysBE + 16, 16) == "a4093822299f31d0082efa98ec4e6c89");
  for (size_t key = 0; key < RandenTraits::kKeyCount; ++key) {
    for (size_t i = 0; i < 16; ++i) {
      // Reversal is within a 16-byte key, not over the table: byte 0 of the first key is 0x44, the
      // last byte of its big-endian form.
      REQUIRE(kRandenRoundKeys[16 * key + i] == kRandenRoundKeysBE[16 * key + 15 - i]);
    }
  }
  CHECK(RandenHwAes::GetKeys() == kRandenRoundKeys);
}

struct alignas(16) State {
  uint8_t bytes[RandenTraits::kStateBytes];
};

TEST_CASE("the instruction and portable permutations give identical output") {
  // A fixed seed gives the same 200 states on every run, so a failure can be repeated.
  std::mt19937 rng(12);
  for (int round = 0; round < 200; ++round) {
    State a;
    for (uint8_t& b : a.bytes) b = static_cast<uint8_t>(rng());
    State b = a;
    State before = a;
    RandenSlow::Generate(RandenSlow::GetKeys(), a.bytes);
    // Without this, two implementations that both left the state alone would count as agreeing.
    CHECK(std::memcmp(a.bytes, before.bytes, sizeof(a.bytes)) != 0);
    if (HasRandenHwAesImplementation()) {
      RandenHwAes::Generate(RandenHwAes::GetKeys(), b.bytes);
      REQUIRE(Hex(a.bytes, sizeof(a.bytes)) == Hex(b.bytes, sizeof(b.bytes)));
    }
  }
  // The dispatching generator agrees too.
  State c{}, d{};
  Randen().Generate(c.bytes);
  RandenSlow::Generate(RandenSlow::GetKeys(), d.bytes);
  CHECK(std::memcmp(c.bytes, d.bytes, sizeof(c.bytes)) == 0);
}

TEST_CASE("one generation gives the known answers in both implementations") {
  struct KnownAnswer {
    const char* before;
    const char* after;
  };
  // The included text supplies the array's initialisers, pairs of hexadecimal states before and
  // after one permutation.
  static constexpr KnownAnswer kAnswers[] = {
#include "corelib/random/internal/randen_known_answers.inc"
  };
  for (const KnownAnswer& answer : kAnswers) {
    State portable;
    FromHex(answer.before, portable.bytes);
    // Copied before the portable run, because Generate overwrites its input.
    State hw = portable;
    RandenSlow::Generate(RandenSlow::GetKeys(), portable.bytes);
    CHECK(Hex(portable.bytes, sizeof(portable.bytes)) == answer.after);
    if (HasRandenHwAesImplementation()) {
      RandenHwAes::Generate(RandenHwAes::GetKeys(), hw.bytes);
      CHECK(Hex(hw.bytes, sizeof(hw.bytes)) == answer.after);
    }
  }
}

TEST_CASE("absorbing seed bytes leaves the capacity untouched") {
  State s;
  for (size_t i = 0; i < sizeof(s.bytes); ++i) s.bytes[i] = static_cast<uint8_t>(i);
  uint8_t seed[RandenTraits::kSeedBytes];
  // XOR with 0xFF inverts a byte, so byte 16 turns from 0x10 into 0xEF while byte 15, the last of
  // the capacity, stays 0x0F.
  std::memset(seed, 0xFF, sizeof(seed));
  Randen().Absorb(seed, s.bytes);
  for (size_t i = 0; i < sizeof(s.bytes); ++i) {
    const uint8_t expected =
        i < RandenTraits::kCapacityBytes ? static_cast<uint8_t>(i) : static_cast<uint8_t>(~i);
    REQUIRE(s.bytes[i] == expected);
  }
}

}  // namespace
}  // namespace random_internal
}  // namespace KVTx_corex
