/*
 * Runs the Randen permutation over a 256-byte state, either with AES instructions or in plain C++
 * from a table computed at compile time, with the same output both ways. RandenHwAes and
 * RandenSlow are thin fronts: their Generate methods lead to PermuteHw and PermutePortable, while
 * they share one Absorb routine and one key table. The caller supplies the state and the keys, so
 * the only thing remembered between calls is the result of the processor check. On x86-64 that
 * check has to succeed before RandenHwAes::Generate is called; on other targets the hardware entry
 * points run the portable code.
 */
#include "corelib/random/internal/randen_hwaes.h"

#include "corelib/random/internal/randen_traits.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace KVTx_corex {
namespace random_internal {
namespace {

// The improved odd-even shuffle of the sixteen branches applied after every round:
// branch i takes the old branch kShuffle[i].
constexpr size_t kShuffle[RandenTraits::kFeistelBlocks] = {7,  2, 13, 4,  11, 8,  3, 6,
                                                           15, 0, 9,  10, 1,  14, 5, 12};

// ---------------------------------------------------------------------------------------------
// Portable AES round.

constexpr uint8_t GfMul2(uint8_t x) {
  // A bit shifted out at the top is folded back by XOR with 0x1B, the low byte of the AES field
  // polynomial: 0x80 becomes 0x1B, while 0x57 simply becomes 0xAE.
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1B : 0));
}

// Shift-and-add multiplication in which addition is XOR: for b = 3 the result is a ^ GfMul2(a).
constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t result = 0;
  while (b != 0) {
    if ((b & 1) != 0) result ^= a;
    a = GfMul2(a);
    b >>= 1;
  }
  return result;
}

// The AES S-box: the multiplicative inverse in GF(2^8) followed by the affine map.
constexpr std::array<uint8_t, 256> MakeSbox() {
  std::array<uint8_t, 256> sbox{};
  for (int x = 0; x < 256; ++x) {
    // x^254 is the inverse (and maps 0 to 0).
    uint8_t inv = 1;
    uint8_t base = static_cast<uint8_t>(x);
    // Square and multiply: 254 is 11111110 in binary, so the first pass only squares and the next
    // seven multiply x^2, x^4 up to x^128 together.
    for (int e = 254; e != 0; e >>= 1) {
      if ((e & 1) != 0) inv = GfMul(inv, base);
      base = GfMul(base, base);
    }
    if (x == 0) inv = 0;
    uint8_t s = inv;
    // The affine map XORs the inverse with its own left rotations by 1 to 4 bits, then with 0x63.
    // For x = 1 the inverse is 1, the rotations give 0x1F, and the entry is 0x7C.
    for (int shift = 1; shift <= 4; ++shift) {
      s ^= static_cast<uint8_t>((inv << shift) | (inv >> (8 - shift)));
    }
    sbox[static_cast<size_t>(x)] = static_cast<uint8_t>(s ^ 0x63);
  }
  return sbox;
}

// SubBytes and MixColumns of one byte at row 0 of a column, as a little-endian word of the
// column's four rows: (2s, s, s, 3s). The other rows are this word rotated.
constexpr std::array<uint32_t, 256> MakeT0() {
  constexpr std::array<uint8_t, 256> sbox = MakeSbox();
  std::array<uint32_t, 256> t{};
  for (size_t x = 0; x < 256; ++x) {
    const uint8_t s = sbox[x];
    const uint8_t s2 = GfMul2(s);
    const uint8_t s3 = static_cast<uint8_t>(s2 ^ s);
    // For x = 0, s is 0x63, s2 is 0xC6 and s3 is 0xA5, so the entry is 0xA56363C6.
    t[x] = uint32_t{s2} | (uint32_t{s} << 8) | (uint32_t{s} << 16) | (uint32_t{s3} << 24);
  }
  return t;
}

constexpr std::array<uint32_t, 256> kT0 = MakeT0();

// n must lie between 1 and 31, because n = 0 would shift a 32-bit value by 32, which is undefined.
inline uint32_t Rotl(uint32_t v, int n) {
  return (v << n) | (v >> (32 - n));
}

// The output may overlap either input, since the columns and the key are held in locals until the
// final copy. PermutePortable depends on this when it passes the same branch as key and output.
inline void AesRound(const uint8_t* s, const uint8_t* key, uint8_t* out) {
  uint32_t cols[4];
  for (int c = 0; c < 4; ++c) {
    // ShiftRows: row r of column c comes from column c + r.
    cols[c] = kT0[s[4 * c]] ^ Rotl(kT0[s[1 + 4 * ((c + 1) & 3)]], 8) ^
              Rotl(kT0[s[2 + 4 * ((c + 2) & 3)]], 16) ^ Rotl(kT0[s[3 + 4 * ((c + 3) & 3)]], 24);
  }
  // The table words and these key words share little-endian layout, so a whole column is XORed at
  // once.
  uint32_t k[4];
  std::memcpy(k, key, 16);
  for (int c = 0; c < 4; ++c) cols[c] ^= k[c];
  std::memcpy(out, cols, 16);
}

struct Block {
  alignas(16) uint8_t b[16];
};

void PermutePortable(const uint8_t* keys, uint8_t* state) {
  Block s[RandenTraits::kFeistelBlocks];
  std::memcpy(s, state, RandenTraits::kStateBytes);
  // Saved before the first round overwrites branch 0; it is needed again after the last one.
  const Block prev_inner = s[0];
  for (size_t round = 0; round < RandenTraits::kFeistelRounds; ++round) {
    for (size_t branch = 0; branch < RandenTraits::kFeistelBlocks; branch += 2) {
      Block f;
      AesRound(s[branch].b, keys, f.b);
      // One 16-byte key goes to each pair of branches: 8 pairs over 17 rounds use up 136 keys, or
      // 2176 bytes.
      keys += 16;
      // The odd branch stands in for the round key, so the XOR that ends an AES round also does
      // the Feistel addition. The even branch keeps its value until the shuffle.
      AesRound(f.b, s[branch + 1].b, s[branch + 1].b);
    }
    // The shuffle needs a second array, as moving blocks in place would overwrite branches that
    // later positions still have to read.
    Block shuffled[RandenTraits::kFeistelBlocks];
    for (size_t i = 0; i < RandenTraits::kFeistelBlocks; ++i) shuffled[i] = s[kShuffle[i]];
    std::memcpy(s, shuffled, sizeof(s));
  }
  // Feed the previous capacity forward: the permutation alone could be run backwards.
  for (int i = 0; i < 16; ++i) s[0].b[i] ^= prev_inner.b[i];
  std::memcpy(state, s, RandenTraits::kStateBytes);
}

void AbsorbBytes(const void* seed_void, void* state_void) {
  uint8_t* state = static_cast<uint8_t*>(state_void) + RandenTraits::kCapacityBytes;
  const uint8_t* seed = static_cast<const uint8_t*>(seed_void);
  for (size_t i = 0; i < RandenTraits::kSeedBytes; ++i) state[i] ^= seed[i];
}

// ---------------------------------------------------------------------------------------------
// AES instructions.

#if defined(__x86_64__)

__attribute__((target("aes,sse2"))) void PermuteHw(const void* keys_void, void* state_void) {
  const __m128i* keys = static_cast<const __m128i*>(keys_void);
  __m128i* state = static_cast<__m128i*>(state_void);
  __m128i s[RandenTraits::kFeistelBlocks];
  // Unaligned loads and stores are used, so this routine itself works for a state at any address.
  for (size_t i = 0; i < RandenTraits::kFeistelBlocks; ++i) s[i] = _mm_loadu_si128(state + i);
  const __m128i prev_inner = s[0];
  for (size_t round = 0; round < RandenTraits::kFeistelRounds; ++round) {
    for (size_t branch = 0; branch < RandenTraits::kFeistelBlocks; branch += 2) {
      // The instruction performs the same steps as AesRound, the key XOR last, so the two loops
      // stay in step. The key pointer must advance once per pair here too, or the outputs would
      // differ.
      const __m128i f = _mm_aesenc_si128(s[branch], _mm_loadu_si128(keys++));
      s[branch + 1] = _mm_aesenc_si128(f, s[branch + 1]);
    }
    __m128i shuffled[RandenTraits::kFeistelBlocks];
    for (size_t i = 0; i < RandenTraits::kFeistelBlocks; ++i) shuffled[i] = s[kShuffle[i]];
    for (size_t i = 0; i < RandenTraits::kFeistelBlocks; ++i) s[i] = shuffled[i];
  }
  s[0] = _mm_xor_si128(s[0], prev_inner);
  for (size_t i = 0; i < RandenTraits::kFeistelBlocks; ++i) _mm_storeu_si128(state + i, s[i]);
}

// The target attribute lets the compiler emit AES instructions in this function without enabling
// them for the whole build. Running it on a processor that lacks them raises an
// illegal-instruction fault.
__attribute__((target("aes,sse2"))) void AesRoundInstruction(const uint8_t* s, const uint8_t* key,
                                                             uint8_t* out) {
  const __m128i v = _mm_aesenc_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}

bool DetectAes() {
  return __builtin_cpu_supports("aes") != 0;
}

#else

// Without x86-64 the same names map to the portable code, so the callers below need no conditional
// compilation.
void PermuteHw(const void* keys, void* state) {
  PermutePortable(static_cast<const uint8_t*>(keys), static_cast<uint8_t*>(state));
}
void AesRoundInstruction(const uint8_t* s, const uint8_t* key, uint8_t* out) {
  AesRound(s, key, out);
}
bool DetectAes() {
  return false;
}

#endif

}  // namespace

bool HasRandenHwAesImplementation() {
  // The static local makes detection run once, even when several threads ask at the same time.
  static const bool has_aes = DetectAes();
  return has_aes;
}

void RandenHwAes::Generate(const void* keys, void* state_void) {
  PermuteHw(keys, state_void);
}
void RandenHwAes::Absorb(const void* seed_void, void* state_void) {
  AbsorbBytes(seed_void, state_void);
}
// Both classes return the same table, in the byte order that aesenc expects; the portable round
// reads it in that order as well.
const void* RandenHwAes::GetKeys() {
  return kRandenRoundKeys;
}

void RandenSlow::Generate(const void* keys, void* state_void) {
  PermutePortable(static_cast<const uint8_t*>(keys), static_cast<uint8_t*>(state_void));
}
void RandenSlow::Absorb(const void* seed_void, void* state_void) {
  AbsorbBytes(seed_void, state_void);
}
const void* RandenSlow::GetKeys() {
  return kRandenRoundKeys;
}

namespace randen_internal {

// Gives code outside the unnamed namespace access to a single round, so that the two
// implementations can be compared step by step.
void AesRoundPortable(const uint8_t state[16], const uint8_t round_key[16], uint8_t out[16]) {
  AesRound(state, round_key, out);
}

void AesRoundHw(const uint8_t state[16], const uint8_t round_key[16], uint8_t out[16]) {
  AesRoundInstruction(state, round_key, out);
}

}  // namespace randen_internal
}  // namespace random_internal
}  // namespace KVTx_corex
