/*
 * Computes CityHash in 32 and 64 bits, with the seed placed in the starting state so that seed 0
 * gives the plain hash. Hash32 and Hash64 choose a routine by length: short inputs are covered by
 * a few reads that may overlap, while long ones take in their tail first and then loop over chunks
 * from the start. The length enters the calculation as well, so overlapping reads do not make
 * inputs of different lengths look alike. The public functions at the end only choose the seed or
 * fold seeds into a finished hash.
 */
#include "corelib/hash/internal/city.h"

#include <cstring>
#include <utility>

namespace KVTx_corex {
namespace hash_internal {
namespace {

// These multipliers are part of the hash's definition, so changing one changes its values. k2 also
// serves as the hash of the empty string and as the default first seed.
constexpr uint64_t k0 = 0xc3a5c85c97cb3127ULL;
constexpr uint64_t k1 = 0xb492b66fbe98f273ULL;
constexpr uint64_t k2 = 0x9ae16a3b2f90404fULL;
constexpr uint64_t kMul = 0x9ddfea08eb382d69ULL;

constexpr uint32_t c1 = 0xcc9e2d51;
constexpr uint32_t c2 = 0x1b873593;

// memcpy allows any alignment. The bytes are taken in the machine's own order, so hash values
// depend on it. The caller must guarantee 8 readable bytes.
uint64_t Fetch64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

uint32_t Fetch32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// 32-bit finaliser: every input bit affects every output bit.
uint32_t fmix(uint32_t h) {
  // Each of these steps can be undone, the multipliers being odd, so different inputs keep
  // different outputs.
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}

uint32_t Rotate32(uint32_t val, int shift) {
  // A shift of 0 needs its own case, since shifting a 32-bit value by 32 is undefined.
  return shift == 0 ? val : ((val >> shift) | (val << (32 - shift)));
}

uint64_t Rotate(uint64_t val, int shift) {
  return shift == 0 ? val : ((val >> shift) | (val << (64 - shift)));
}

uint64_t ShiftMix(uint64_t val) {
  // Brings the top 17 bits down into the low ones, which multiplication alone cannot do because
  // its carries only move upward.
  return val ^ (val >> 47);
}

// The 32-bit combining step of the 32-bit hash.
uint32_t Mur(uint32_t a, uint32_t h) {
  // The new word is scrambled on its own before it touches h; nesting the calls makes the order of
  // the words matter.
  a *= c1;
  a = Rotate32(a, 17);
  a *= c2;
  h ^= a;
  h = Rotate32(h, 19);
  return h * 5 + 0xe6546b64;
}

uint32_t Hash32Len13to24(const char* s, size_t len, uint32_t seed) {
  // Six 4-byte reads cover the input, overlapping when it is shorter than 24. For length 13 they
  // start at 2, 4, 5, 6, 0 and 9. The first offset, half the length less 4, needs a length of at
  // least 8 to stay inside.
  const uint32_t a = Fetch32(s - 4 + (len >> 1));
  const uint32_t b = Fetch32(s + 4);
  const uint32_t c = Fetch32(s + len - 8);
  const uint32_t d = Fetch32(s + (len >> 1));
  const uint32_t e = Fetch32(s);
  const uint32_t f = Fetch32(s + len - 4);
  const uint32_t h = static_cast<uint32_t>(len) + seed;
  return fmix(Mur(f, Mur(e, Mur(d, Mur(c, Mur(b, Mur(a, h)))))));
}

uint32_t Hash32Len0to4(const char* s, size_t len, uint32_t seed) {
  uint32_t b = 0;
  uint32_t c = 9 ^ seed;
  for (size_t i = 0; i < len; i++) {
    // The bytes enter sign-extended.
    const signed char v = static_cast<signed char>(s[i]);
    // Sign extension makes the byte 0xFF add 0xFFFFFFFF, so reading bytes as unsigned would change
    // the hash of non-ASCII input.
    b = b * c1 + static_cast<uint32_t>(v);
    c ^= b;
  }
  return fmix(Mur(b, Mur(static_cast<uint32_t>(len), c)));
}

uint32_t Hash32Len5to12(const char* s, size_t len, uint32_t seed) {
  uint32_t a = static_cast<uint32_t>(len) + seed;
  uint32_t b = a * 5;
  uint32_t c = 9 ^ seed;
  const uint32_t d = b;
  a += Fetch32(s);
  b += Fetch32(s + len - 4);
  // The offset is 0 for lengths 5 to 7 and 4 for 8 to 12. At length 12 the three reads start at 0,
  // 8 and 4 and meet exactly.
  c += Fetch32(s + ((len >> 1) & 4));
  return fmix(Mur(c, Mur(b, Mur(a, d))));
}

// Folds two words into one with two multiply-and-shift rounds. v enters both rounds and u only the
// first, so the two arguments are not interchangeable.
uint64_t HashLen16(uint64_t u, uint64_t v, uint64_t mul) {
  uint64_t a = (u ^ v) * mul;
  a ^= (a >> 47);
  uint64_t b = (v ^ a) * mul;
  b ^= (b >> 47);
  b *= mul;
  return b;
}

uint64_t HashLen16(uint64_t u, uint64_t v) {
  return HashLen16(u, v, kMul);
}

uint64_t HashLen0to16(const char* s, size_t len, uint64_t seed) {
  if (len >= 8) {
    // k2 is odd and twice the length is even, so the multiplier stays odd and the multiplication
    // reversible, while each length gets its own multiplier.
    const uint64_t mul = k2 + len * 2;
    const uint64_t a = Fetch64(s) + k2 + seed;
    // The last 8 bytes overlap the first 8 unless the length is 16; for length 10 the reads cover
    // 0 to 7 and 2 to 9.
    const uint64_t b = Fetch64(s + len - 8);
    const uint64_t c = Rotate(b, 37) * mul + a;
    const uint64_t d = (Rotate(a, 25) + b) * mul;
    return HashLen16(c, d, mul);
  }
  if (len >= 4) {
    const uint64_t mul = k2 + len * 2;
    // Held in 64 bits, so the shift by 3 below loses no input bits.
    const uint64_t a = Fetch32(s);
    return HashLen16(len + (a << 3) + seed, Fetch32(s + len - 4), mul);
  }
  if (len > 0) {
    const uint8_t a = static_cast<uint8_t>(s[0]);
    // For length 1 all three reads give the same byte, for length 2 the middle and last coincide,
    // and for length 3 they are the three bytes in order.
    const uint8_t b = static_cast<uint8_t>(s[len >> 1]);
    const uint8_t c = static_cast<uint8_t>(s[len - 1]);
    const uint32_t y = static_cast<uint32_t>(a) + (static_cast<uint32_t>(b) << 8);
    const uint32_t z = static_cast<uint32_t>(len) + (static_cast<uint32_t>(c) << 2);
    // The full fold: a product alone leaves the low output bits with the low input bits.
    return HashLen16((y * k2 ^ z * k0) + seed, k0);
  }
  // The unseeded empty string keeps its fixed value; a seed is folded in whole.
  return seed == 0 ? k2 : HashLen16(k2, seed);
}

uint64_t HashLen17to32(const char* s, size_t len, uint64_t seed) {
  const uint64_t mul = k2 + len * 2;
  const uint64_t a = Fetch64(s) * k1 + seed;
  const uint64_t b = Fetch64(s + 8);
  // The last 16 bytes overlap the first 16 for lengths under 32; at 17 they start at offset 1.
  const uint64_t c = Fetch64(s + len - 8) * mul;
  const uint64_t d = Fetch64(s + len - 16) * k2;
  return HashLen16(Rotate(a + b, 43) + Rotate(c, 30) + d, a + Rotate(b + k2, 18) + c, mul);
}

// Takes 32 bytes and two running values to a new pair using additions and rotations only, which
// keeps the main loop cheap; the caller does the multiplying.
std::pair<uint64_t, uint64_t> WeakHashLen32WithSeeds(uint64_t w, uint64_t x, uint64_t y, uint64_t z,
                                                     uint64_t a, uint64_t b) {
  a += w;
  b = Rotate(b + a + z, 21);
  // Keeps the sum before x and y are added, so the second result depends on the words differently
  // from the first.
  const uint64_t c = a;
  a += x;
  a += y;
  b += Rotate(a, 44);
  return {a + z, b + c};
}

std::pair<uint64_t, uint64_t> WeakHashLen32WithSeeds(const char* s, uint64_t a, uint64_t b) {
  return WeakHashLen32WithSeeds(Fetch64(s), Fetch64(s + 8), Fetch64(s + 16), Fetch64(s + 24), a, b);
}

uint64_t HashLen33to64(const char* s, size_t len, uint64_t seed) {
  const uint64_t mul = k2 + len * 2;
  uint64_t a = Fetch64(s) * k2 + seed;
  uint64_t b = Fetch64(s + 8);
  // The reads cover the first 32 and the last 32 bytes; for length 40 the second group starts at
  // 8.
  const uint64_t c = Fetch64(s + len - 24);
  const uint64_t d = Fetch64(s + len - 32);
  const uint64_t e = Fetch64(s + 16) * k2;
  const uint64_t f = Fetch64(s + 24) * 9;
  const uint64_t g = Fetch64(s + len - 8);
  const uint64_t h = Fetch64(s + len - 16) * mul;
  const uint64_t u = Rotate(a + g, 43) + (Rotate(b, 30) + c) * 9;
  const uint64_t v = ((a + g) ^ d) + f + 1;
  // Swapping the bytes moves the well-mixed high end of the product to the low end, where the next
  // multiplication can spread it again.
  const uint64_t w = __builtin_bswap64((u + v) * mul) + h;
  const uint64_t x = Rotate(e + f, 42) + c;
  const uint64_t y = (__builtin_bswap64((v + w) * mul) + g) * mul;
  const uint64_t z = e + f + c;
  a = __builtin_bswap64((x + z) * mul + y) + b;
  b = ShiftMix((z + a) * mul + d + h) * mul;
  return b + x;
}

// The 32-bit hash with its seed in the starting state: seed 0 is the unseeded hash.
uint32_t Hash32(const char* s, size_t len, uint32_t seed) {
  if (len <= 24) {
    if (len <= 12) return len <= 4 ? Hash32Len0to4(s, len, seed) : Hash32Len5to12(s, len, seed);
    return Hash32Len13to24(s, len, seed);
  }

  uint32_t h = static_cast<uint32_t>(len) + seed;
  uint32_t g = c1 * h;
  uint32_t f = g;
  // The last 20 bytes go into the three lanes before the loop, so the loop never has to deal with
  // a partial chunk.
  const uint32_t a0 = Rotate32(Fetch32(s + len - 4) * c1, 17) * c2;
  const uint32_t a1 = Rotate32(Fetch32(s + len - 8) * c1, 17) * c2;
  const uint32_t a2 = Rotate32(Fetch32(s + len - 16) * c1, 17) * c2;
  const uint32_t a3 = Rotate32(Fetch32(s + len - 12) * c1, 17) * c2;
  const uint32_t a4 = Rotate32(Fetch32(s + len - 20) * c1, 17) * c2;
  h ^= a0;
  h = Rotate32(h, 19);
  h = h * 5 + 0xe6546b64;
  h ^= a2;
  h = Rotate32(h, 19);
  h = h * 5 + 0xe6546b64;
  g ^= a1;
  g = Rotate32(g, 19);
  g = g * 5 + 0xe6546b64;
  g ^= a3;
  g = Rotate32(g, 19);
  g = g * 5 + 0xe6546b64;
  f += a4;
  f = Rotate32(f, 19);
  f = f * 5 + 0xe6546b64;
  // Leaves 1 to 20 bytes to the tail read above: length 40 gives one round, 41 gives two. With
  // more than 24 bytes the count is at least 1, as the do loop requires.
  size_t iters = (len - 1) / 20;
  do {
    const uint32_t b0 = Rotate32(Fetch32(s) * c1, 17) * c2;
    const uint32_t b1 = Fetch32(s + 4);
    const uint32_t b2 = Rotate32(Fetch32(s + 8) * c1, 17) * c2;
    const uint32_t b3 = Rotate32(Fetch32(s + 12) * c1, 17) * c2;
    const uint32_t b4 = Fetch32(s + 16);
    h ^= b0;
    h = Rotate32(h, 18);
    h = h * 5 + 0xe6546b64;
    f += b1;
    f = Rotate32(f, 19);
    f = f * c1;
    g += b2;
    g = Rotate32(g, 18);
    g = g * 5 + 0xe6546b64;
    h ^= b3 + b1;
    h = Rotate32(h, 19);
    h = h * 5 + 0xe6546b64;
    g ^= b4;
    g = __builtin_bswap32(g) * 5;
    h += b4 * 5;
    h = __builtin_bswap32(h);
    f += b0;
    // Rotate the roles of the three lanes: (f, h, g) <- (g, f, h).
    std::swap(f, h);
    std::swap(f, g);
    s += 20;
  } while (--iters != 0);
  // The other two lanes are scrambled and then folded into h one after the other.
  g = Rotate32(g, 11) * c1;
  g = Rotate32(g, 17) * c1;
  f = Rotate32(f, 11) * c1;
  f = Rotate32(f, 17) * c1;
  h = Rotate32(h + g, 19);
  h = h * 5 + 0xe6546b64;
  h = Rotate32(h, 17) * c1;
  h = Rotate32(h + f, 19);
  h = h * 5 + 0xe6546b64;
  h = Rotate32(h, 17) * c1;
  return h;
}

// The 64-bit hash with its seed in the starting state: seed 0 is the unseeded hash.
uint64_t Hash64(const char* s, size_t len, uint64_t seed) {
  if (len <= 32) {
    if (len <= 16) return HashLen0to16(s, len, seed);
    return HashLen17to32(s, len, seed);
  }
  if (len <= 64) return HashLen33to64(s, len, seed);

  // Longer inputs: hash the last 64 bytes first, then walk 64-byte chunks from the start,
  // keeping 56 bytes of state in v, w, x, y and z.
  uint64_t x = Fetch64(s + len - 40) + seed;
  uint64_t y = Fetch64(s + len - 16) + Fetch64(s + len - 56);
  uint64_t z = HashLen16(Fetch64(s + len - 48) + len, Fetch64(s + len - 24));
  std::pair<uint64_t, uint64_t> v = WeakHashLen32WithSeeds(s + len - 64, len, z);
  std::pair<uint64_t, uint64_t> w = WeakHashLen32WithSeeds(s + len - 32, y + k1, x);
  x = x * k1 + Fetch64(s);

  // Rounds down to whole chunks but leaves at least one byte to the tail already hashed: 65 and
  // 128 both give 64, and 129 gives 128. The result is never 0 here, so the countdown below ends.
  len = (len - 1) & ~static_cast<size_t>(63);
  do {
    x = Rotate(x + y + v.first + Fetch64(s + 8), 37) * k1;
    y = Rotate(y + v.second + Fetch64(s + 48), 42) * k1;
    x ^= w.second;
    y += v.first + Fetch64(s + 40);
    z = Rotate(z + w.first, 33) * k1;
    // v is replaced before w is computed, and w uses the z and y of this round, so these lines
    // cannot be reordered.
    v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
    w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
    // The two words trade roles, so that each goes through both update rules on successive chunks.
    std::swap(z, x);
    s += 64;
    len -= 64;
  } while (len != 0);
  // Pairs the first halves and the second halves of v and w, then joins both with x, y and z, so
  // the whole state reaches the result.
  return HashLen16(HashLen16(v.first, w.first) + ShiftMix(y) * k1 + z,
                   HashLen16(v.second, w.second) + x);
}

}  // namespace

uint32_t CityHash32(const char* s, size_t len) { return Hash32(s, len, 0); }

uint32_t CityHash32SeedInside(const char* s, size_t len, uint32_t seed) {
  return Hash32(s, len, seed);
}

uint64_t CityHash64(const char* s, size_t len) { return Hash64(s, len, 0); }

uint64_t CityHash64SeedInside(const char* s, size_t len, uint64_t seed) {
  return Hash64(s, len, seed);
}

uint64_t KVTx_CityHash64WithSeed(const char* s, size_t len, uint64_t seed) {
  return CityHash64WithSeeds(s, len, k2, seed);
}

// The seeds are applied to the finished hash, unlike in the SeedInside functions. Inputs with
// equal CityHash64 values therefore stay equal whatever the seeds are.
uint64_t CityHash64WithSeeds(const char* s, size_t len, uint64_t seed0, uint64_t seed1) {
  return HashLen16(CityHash64(s, len) - seed0, seed1);
}

}  // namespace hash_internal
}  // namespace KVTx_corex
