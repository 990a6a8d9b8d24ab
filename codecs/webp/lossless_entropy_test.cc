// The lossless entropy layer and kernels: the bit window, prefix-code construction and reading,
// the distance map, the predictors, the colour transform, palette expansion and block copies.

#include "codecs/webp/lossless_bit_reader.h"
#include "codecs/webp/lossless_decoder.h"
#include "codecs/webp/lossless_kernels.h"
#include "codecs/webp/prefix_codes.h"
#include "codecs/webp/testing/lossless_decode.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <vector>

namespace kvt_webp_lossless_entropy_test {

using namespace kvt_webp;

// Writes bits least significant first, as the lossless bitstream stores them.
class BitWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  // A prefix code's bits go out most significant first.
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  void Header(int width, int height) {
    Bits(0x2F, 8);
    Bits(width - 1, 14);
    Bits(height - 1, 14);
    Bits(0, 1);  // alpha hint
    Bits(0, 3);  // version
  }
  // A simple code of the one symbol `symbol` (below 256).
  void SingleSymbolCode(int symbol) {
    Bits(1, 1);
    Bits(0, 1);
    Bits(symbol < 2 ? 0 : 1, 1);
    Bits(symbol, symbol < 2 ? 1 : 8);
  }
  std::vector<uint8_t> bytes() const { return bytes_; }

 private:
  void Bit(uint32_t bit) {
    if (bit_count_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<uint8_t>(bit << (bit_count_ % 8));
    ++bit_count_;
  }
  std::vector<uint8_t> bytes_;
  int bit_count_ = 0;
};

struct StateDeleter {
  void operator()(LosslessDecodeState* state) const { VP8LDelete(state); }
};
using StatePtr = std::unique_ptr<LosslessDecodeState, StateDeleter>;

TEST_CASE("reads past the input give zero bits; a read of 25 bits ends the reader") {
  const uint8_t data[2] = {0xA5, 0xFF};
  LosslessBitWindow reader;
  VP8LInitBitReader(&reader, data, sizeof(data));
  CHECK(VP8LReadBits(&reader, 4) == 0x5);
  CHECK(VP8LReadBits(&reader, 25) == 0);
  CHECK(reader.ended == 1);
  CHECK(VP8LReadBits(&reader, 1) == 0);

  VP8LInitBitReader(&reader, data, sizeof(data));
  CHECK(VP8LReadBits(&reader, 16) == 0xFFA5);
  // The window counts as 64 bits: zeros past the input end the reader only beyond them.
  CHECK(VP8LReadBits(&reader, 24) == 0);
  CHECK(VP8LReadBits(&reader, 24) == 0);
  CHECK(!reader.ended);
  CHECK(VP8LReadBits(&reader, 1) == 0);
  CHECK(reader.ended == 1);
}

// Reads one prefix code of 256 symbols whose code-length code has two 1-bit codes (symbols 1
// and 2), then `lengths` as that code's bits, stopping after lengths.size() codes.
DecodeStatus ReadCodeOfLengths(const std::vector<int>& lengths,
                               std::vector<PrefixTableEntry>* table) {
  BitWriter writer;
  writer.Bits(0, 1);  // not a simple code
  writer.Bits(1, 4);  // 5 code-length code lengths: for 17, 18, 0, 1, 2
  for (int length : {0, 0, 0, 1, 1}) writer.Bits(length, 3);
  writer.Bits(1, 1);  // a limit on the codes read:
  writer.Bits(0, 3);  // 2 bits of limit
  writer.Bits(static_cast<uint32_t>(lengths.size()) - 2, 2);
  for (int length : lengths) writer.Code(length == 1 ? 0 : 1, 1);
  writer.Bits(0, 32);
  const std::vector<uint8_t> bytes = writer.bytes();
  StatePtr state(VP8LNew());
  VP8LInitBitReader(&state->reader, bytes.data(), bytes.size());
  PrefixTableStore store{};
  REQUIRE(VP8LHuffmanTablesAllocate(1024, &store));
  std::vector<int> code_lengths(256);
  const int size = ReadHuffmanCode(256, state.get(), code_lengths.data(), &store);
  if (size > 0) table->assign(store.current->free, store.current->free + size);
  VP8LHuffmanTablesDeallocate(&store);
  return state->status;
}

TEST_CASE("code lengths must form a complete code") {
  std::vector<PrefixTableEntry> table;
  CHECK(ReadCodeOfLengths({1, 1}, &table) == kSuccess);
  REQUIRE(table.size() == 256);
  for (int i = 0; i < 256; ++i) {
    CHECK(table[i].bits == 1);
    CHECK(table[i].value == (i & 1));
  }
  CHECK(ReadCodeOfLengths({1, 2}, &table) == kMalformed);     // incomplete
  CHECK(ReadCodeOfLengths({1, 1, 1}, &table) == kMalformed);  // over-subscribed
}

TEST_CASE("table construction: one-symbol codes read no bits, long codes get second levels") {
  std::vector<uint16_t> sorted(16);
  std::vector<PrefixTableEntry> table(512);
  const int one[2] = {0, 1};
  REQUIRE(BuildHuffmanTable(table.data(), 8, one, 2, sorted.data()) == 256);
  for (int i = 0; i < 256; ++i) {
    CHECK(table[i].bits == 0);
    CHECK(table[i].value == 1);
  }
  // Lengths 1..8 for symbols 0..7 and two 9-bit codes complete the code.
  const int lengths[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9};
  REQUIRE(BuildHuffmanTable(table.data(), 8, lengths, 10, sorted.data()) == 256 + 2);
  CHECK(table[0xFF].bits == 8 + 1);  // the link to the 1-bit second-level table
  const PrefixTableEntry* second = &table[0xFF] + table[0xFF].value;
  CHECK(second[0].value == 8);
  CHECK(second[1].value == 9);
  const int none[3] = {0, 0, 0};
  CHECK(BuildHuffmanTable(nullptr, 8, none, 3, nullptr) == 0);
  const int too_long[2] = {16, 1};
  CHECK(BuildHuffmanTable(nullptr, 8, too_long, 2, nullptr) == 0);
}

// A w × h stream without transforms and with one group of single-symbol codes, so that every
// pixel is the same colour and no pixel bit is read.
std::vector<uint8_t> UniformStream(int width, int height, int cache_bits) {
  BitWriter writer;
  writer.Header(width, height);
  writer.Bits(0, 1);  // no transform
  if (cache_bits > 0) {
    writer.Bits(1, 1);
    writer.Bits(cache_bits, 4);
  } else {
    writer.Bits(0, 1);
  }
  writer.Bits(0, 1);              // no group image
  writer.SingleSymbolCode(0x40);  // green
  writer.SingleSymbolCode(0x30);  // red
  writer.SingleSymbolCode(0x20);  // blue
  writer.SingleSymbolCode(0xFF);  // alpha
  writer.SingleSymbolCode(0);     // distance
  return writer.bytes();
}

TEST_CASE("colour-cache bits must lie in 1..11") {
  struct Case {
    int bits;
    DecodeStatus status;
    int cache_size;
  };
  const Case cases[] = {{11, kSuccess, 2048}, {1, kSuccess, 2}, {12, kMalformed, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.bits);
    const kvt_webp_testing::LosslessResult result =
        kvt_webp_testing::DecodeLossless(UniformStream(3, 2, c.bits), kBGRA);
    CHECK(result.status == c.status);
    CHECK(result.color_cache_size == c.cache_size);
    if (c.status == kSuccess) {
      // Single-symbol codes: every pixel is literal_arb, B G R A in memory.
      const std::vector<uint8_t> pixel = {0x20, 0x40, 0x30, 0xFF};
      for (int i = 0; i < 6; ++i) {
        CHECK(std::vector<uint8_t>(result.pixels.begin() + 4 * i,
                                   result.pixels.begin() + 4 * i + 4) == pixel);
      }
    }
  }
}

TEST_CASE("a 1 × 1 image decodes and header sizes of 16383 mean 16384") {
  const kvt_webp_testing::LosslessResult result =
      kvt_webp_testing::DecodeLossless(UniformStream(1, 1, 0), kRGBA);
  CHECK(result.status == kSuccess);
  CHECK(result.pixels == std::vector<uint8_t>{0x30, 0x40, 0x20, 0xFF});
  const std::vector<uint8_t> largest = UniformStream(16384, 16384, 0);
  int width = 0, height = 0, alpha = -1;
  CHECK(VP8LGetInfo(largest.data(), largest.size(), &width, &height, &alpha) == 1);
  CHECK(width == 16384);
  CHECK(height == 16384);
  CHECK(alpha == 0);
}

TEST_CASE("a header of version 1 is refused") {
  BitWriter writer;
  writer.Bits(0x2F, 8);
  writer.Bits(9, 14);
  writer.Bits(9, 14);
  writer.Bits(0, 1);
  writer.Bits(1, 3);
  writer.Bits(0, 32);
  const std::vector<uint8_t> bytes = writer.bytes();
  CHECK(VP8LCheckSignature(bytes.data(), bytes.size()) == 0);
  CHECK(VP8LGetInfo(bytes.data(), bytes.size(), nullptr, nullptr, nullptr) == 0);
  CHECK(kvt_webp_testing::DecodeLossless(bytes, kRGBA).status == kMalformed);
}

TEST_CASE("distance codes map to neighbourhood offsets at the coded width") {
  struct Case {
    int width, code, distance;
  };
  const Case cases[] = {{100, 1, 100}, {100, 2, 1},     {100, 121, 1}, {100, 4, 99},
                        {1, 4, 1},     {100, 120, 708}, {7, 200, 80}};
  for (const Case& c : cases) {
    CAPTURE(c.width);
    CAPTURE(c.code);
    CHECK(PlaneCodeToDistance(c.width, c.code) == c.distance);
  }
}

TEST_CASE("predictors") {
  VP8LDspInit();
  const uint32_t left = 0x0A0A0A0Au;
  const uint32_t top_row[3] = {0x0D0D0D0Du, 0x0A0A0A0Au, 0x00000000u};  // TL, T, TR
  // Mode 13: avg(L, T) = 10, TL = 13: 10 + (10 − 13) / 2 = 9 in every channel.
  CHECK(VP8LPredictors[13](&left, &top_row[1]) == 0x09090909u);
  const uint32_t bright_left = 0xFAFAFAFAu, bright_top[3] = {0, 0xFAFAFAFAu, 0};
  CHECK(VP8LPredictors[13](&bright_left, &bright_top[1]) == 0xFFFFFFFFu);
  CHECK(VP8LPredictors[14](&left, &top_row[1]) == 0xFF000000u);
  CHECK(VP8LPredictors[15](&left, &top_row[1]) == 0xFF000000u);
  // Mode 11 with equal distances chooses the top pixel.
  const uint32_t l = 0x00000004u, select_top[3] = {0x00000002u, 0x00000000u, 0};
  CHECK(VP8LPredictors[11](&l, &select_top[1]) == 0x00000000u);
}

TEST_CASE("inverse colour transform and palette expansion") {
  VP8LDspInit();
  // green_to_red = -128 with green -128: red + 512, which is red again modulo 256.
  const VP8LMultipliers m = {0x80, 0, 0};
  const uint32_t in = 0xFF378012u;
  uint32_t out = 0;
  VP8LTransformColorInverse(&m, &in, 1, &out);
  CHECK(out == 0xFF378012u);

  uint32_t palette[2] = {0xFF000000u, 0xFFFFFFFFu};
  InverseTransformStep step{kColorIndexing, 3, 8, 1, palette};
  const uint32_t packed = 0b00000101u << 8;  // indices in the green byte
  uint32_t expanded[8];
  VP8LInverseTransform(&step, 0, 1, &packed, expanded);
  const uint32_t w = palette[1], b = palette[0];
  const uint32_t expected[8] = {w, b, w, b, b, b, b, b};
  for (int i = 0; i < 8; ++i) CHECK(expanded[i] == expected[i]);
}

TEST_CASE("a backward copy repeats its pattern when it overlaps") {
  std::vector<uint32_t> pixels(60, 0);
  pixels[0] = 7;
  pixels[1] = 8;
  CopyBlock32b(&pixels[1], 1, 50);
  for (int i = 1; i <= 50; ++i) CHECK(pixels[i] == 7);
  pixels[51] = 9;
  CopyBlock32b(&pixels[52], 2, 5);
  const uint32_t expected[5] = {7, 9, 7, 9, 7};
  for (int i = 0; i < 5; ++i) CHECK(pixels[52 + i] == expected[i]);
}

}  // namespace kvt_webp_lossless_entropy_test
