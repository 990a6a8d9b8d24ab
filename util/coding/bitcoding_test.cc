/*
 * Checks the bit coder against hand-written bit patterns, then by writing pseudo-random fields and
 * reading them back in the same order. Other cases cover input that ends early, over-long gamma
 * codes, skips and the lookup tables. Each case builds its own coders; the static tables are the
 * only state they share, and they must be built before the cases run.
 */
#include "util/coding/bitcoding.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The stream bits of the flushed output, first bit first.
std::string StreamBits(BitEncoder& e) {
  // Flushing pads to whole bytes, so the result is a multiple of eight characters: the code 100
  // comes back as 10000000, and callers compare a prefix.
  e.Flush();
  std::string bits;
  const KVTx_Encoder& enc = e.encoder();
  for (size_t i = 0; i < enc.length(); ++i) {
    for (int b = 0; b < 8; ++b) bits.push_back(((enc.base()[i] >> b) & 1) != 0 ? '1' : '0');
  }
  return bits;
}

TEST_CASE("gamma codes have the documented bit patterns and table entries") {
  const struct {
    uint32_t v;
    const char* bits;
  } kCases[] = {{1, "0"},     {2, "100"},   {3, "101"},
                {4, "11000"}, {5, "11010"}, {255, "111111101111111"}};
  for (const auto& c : kCases) {
    CAPTURE(c.v);
    BitEncoder e;
    e.PutGamma(c.v);
    const std::string bits = StreamBits(e);
    const size_t n = std::strlen(c.bits);
    CHECK(bits.substr(0, n) == c.bits);
    CHECK(bits.find('1', n) == std::string::npos);  // padding is zero
    CHECK((BitEncoder::gamma_[c.v] >> 24) == n);
  }
  // The zero entry sends a gamma put of 0 to the slow path, where it is fatal.
  CHECK(BitEncoder::gamma_[0] == 0);
}

TEST_CASE("bits and gamma codes round-trip across word boundaries") {
  BitEncoder e;
  std::vector<std::pair<uint64_t, int>> fields;
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 300; ++i) {
    // Unsigned arithmetic wraps, so the sequence is the same on every run, and the reading loop
    // can recompute it instead of storing each gamma value and word.
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    const int n = static_cast<int>(x >> 58);  // 0..63
    const uint64_t v = x & BitEncoder::mask_[n];
    fields.emplace_back(v, n);
    e.PutBits64(v, n);
    // Setting the low bit keeps the value at least 1, as the gamma code requires.
    e.PutGamma(static_cast<uint32_t>(x >> 20) | 1);
    e.PutBits(static_cast<uint32_t>(x), 32);
  }
  // The longest code: 31 ones, a zero and 31 low bits, 63 in all.
  e.PutGamma(0xFFFFFFFFu);
  // Taken before the flush, because afterwards the count includes the padding.
  const uint64_t total_bits = e.bits_encoded();
  e.Flush();
  CHECK(e.encoder().length() == (total_bits + 7) / 8);

  BitDecoder d(e.encoder().base(), e.encoder().length());
  x = 0x9E3779B97F4A7C15ull;
  for (const auto& [v, n] : fields) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // Starts at 1 so that a field of zero bits must really store 0 to pass.
    uint64_t got = 1;
    REQUIRE(d.GetBits64(n, &got));
    CHECK(got == v);
    uint32_t gamma = 0;
    REQUIRE(d.GetGamma(&gamma));
    CHECK(gamma == (static_cast<uint32_t>(x >> 20) | 1));
    uint32_t word = 0;
    REQUIRE(d.GetBits(32, &word));
    CHECK(word == static_cast<uint32_t>(x));
  }
  uint32_t largest = 0;
  REQUIRE(d.GetGamma(&largest));
  CHECK(largest == 0xFFFFFFFFu);
}

TEST_CASE("gamma reading fails on a missing zero bit and on more than 31 leading ones") {
  // The run of 40 ones uses up the whole input, and the next refill finds nothing.
  const unsigned char all_ones[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  BitDecoder ended(all_ones, sizeof(all_ones));
  uint32_t v = 0;
  CHECK_FALSE(ended.GetGamma(&v));

  // 32 ones, then a zero and 32 more bits: a value beyond 32 bits.
  BitEncoder e;
  // The stream is long enough to hold all 32 low bits, so it is the limit on leading ones that
  // makes the read fail.
  e.PutBits(0xFFFFFFFFu, 32);
  e.PutBits(0, 1);
  e.PutBits(0, 32);
  e.Flush();
  BitDecoder too_long(e.encoder().base(), e.encoder().length());
  CHECK_FALSE(too_long.GetGamma(&v));

  BitEncoder f;
  f.PutGamma(6);
  f.Flush();
  // The code of 6 is 5 bits; cut the input so the low bits are missing.
  BitDecoder cut(f.encoder().base(), 0);
  CHECK_FALSE(cut.GetGamma(&v));
}

TEST_CASE("bit reads of zero bits succeed and reads past the end fail") {
  const unsigned char data[3] = {0xA5, 0x0F, 0x80};
  BitDecoder d(data, sizeof(data));
  uint32_t v = 7;
  CHECK(d.GetBits(0, &v));
  CHECK(v == 0);
  CHECK(d.GetBits(4, &v));
  CHECK(v == 0x5);
  // The bytes load as 0x800FA5; after four bits are dropped, the low twelve of 0x800FA are 0x0FA.
  // Eight bits then remain, one short of the last request.
  CHECK(d.GetBits(12, &v));
  CHECK(v == 0x0FA);
  CHECK_FALSE(d.GetBits(9, &v));
}

TEST_CASE("skips move by bits and stop at the end") {
  unsigned char data[20];
  for (int i = 0; i < 20; ++i) data[i] = static_cast<unsigned char>(i);
  BitDecoder d(data, sizeof(data));
  uint32_t v = 0;
  d.SkipBits(3);
  // The first skip leaves 61 bits buffered. Of these 77, the other 16 are two whole bytes, so the
  // read position moves from byte 8 to byte 10 without a refill.
  d.SkipBits(8 * 9 + 5);  // beyond the buffered word: now at byte 10
  REQUIRE(d.GetBits(8, &v));
  CHECK(v == 10);
  d.SkipBits(0);
  // Zero and negative skips leave the position alone.
  d.SkipBits(-5);
  REQUIRE(d.GetBits(8, &v));
  CHECK(v == 11);
  d.SkipBits(1000);
  CHECK_FALSE(d.GetBits(1, &v));
}

TEST_CASE("bit diagnostics reverse and print bits least significant first") {
  CHECK(BitEncoder::ReverseBits(3, 1) == 4);
  CHECK(BitEncoder::ReverseBits(0, 0xFFFF) == 0);
  CHECK(BitEncoder::ReverseBits(32, 1) == 0x80000000u);
  CHECK(BitEncoder::ReverseBits(4, 0b0011) == 0b1100);
  // Room for 32 digits and the closing NUL.
  char text[33];
  BitEncoder::UnparseLSBFirst(text, 6, 4);
  CHECK(std::string(text) == "0110");
  BitEncoder::UnparseLSBFirst(text, 0x80000001u, 32);
  CHECK(std::string(text) == "10000000000000000000000000000001");
}

TEST_CASE("the fixed tables hold their documented values") {
  CHECK(BitEncoder::mask_[0] == 0);
  CHECK(BitEncoder::mask_[5] == 31);
  CHECK(BitEncoder::mask_[64] == ~uint64_t{0});
  CHECK(BitEncoder::log2_table_[1] == 0);
  CHECK(BitEncoder::log2_table_[255] == 7);
  // 128 and 255 are the two ends of the range whose logarithm rounds down to 7.
  CHECK(BitEncoder::log2_table_[128] == 7);
  CHECK(BitDecoder::unary_decode_table[0x00] == 1);
  CHECK(BitDecoder::unary_decode_table[0x07] == 4);
  CHECK(BitDecoder::unary_decode_table[0xFF] == 9);
}

}  // namespace
