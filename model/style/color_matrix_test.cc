/*
 * Tests the colour transform on words and on buffers, and the rule on coefficient counts. Expected
 * results are literals chosen to reach clamping at both ends, channel reordering and leftover
 * bytes. Each buffer case runs twice, once in place and once into a second buffer, and both runs
 * must agree with the same expected bytes.
 */
#include "model/style/color_matrix.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvtcore::model {
namespace {

constexpr float kIdentity[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

TEST_CASE("colour words: identity keeps, offsets saturate, negative sums clamp to 0") {
  float red_offset[20];
  std::copy(kIdentity, kIdentity + 20, red_offset);
  // Index 4 is the red row's offset, scaled by 255: a red of 1 becomes 1 + 255 = 256 and clamps to
  // 0xFF.
  red_offset[4] = 1.0f;
  float negative[20];
  std::copy(kIdentity, kIdentity + 20, negative);
  // For red 0x10 and green 0x34 the sum is -160 + 52 = -108, which clamps to 0.
  negative[5] = -10.0f;  // green = -10 r + g
  struct Case {
    const float* matrix;
    uint32_t in, out;
  };
  const Case cases[] = {
      {kIdentity, 0x80123456u, 0x80123456u},
      {red_offset, 0x00013456u, 0x00FF3456u},
      {negative, 0xFF103456u, 0xFF100056u},
  };
  for (const Case& c : cases) {
    CHECK(ColorMatrix(c.matrix, c.matrix + 20).Transform(c.in) == c.out);
  }
  CHECK(ColorMatrix::EmptyMatrix().Transform(0x12345678u) == 0x12345678u);
}

TEST_CASE("pixel buffers by layout; partial pixels and alpha of RGB are left out") {
  // Swaps red and blue, alpha becomes 255 - alpha + red.
  const float swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 1};
  const ColorMatrix matrix(swap, swap + 20);
  struct Case {
    ColorMatrix::ColorFormat format;
    std::vector<unsigned char> in, out;
  };
  // In the RGBA case alpha is 255 - 5 + 10 = 260, clamped to 255, and the fifth byte is a partial
  // pixel that must survive.
  const Case cases[] = {
      {ColorMatrix::kColorFormatRGB, {1, 2, 3, 4, 5, 6, 7}, {3, 2, 1, 6, 5, 4, 7}},
      {ColorMatrix::kColorFormatRGBA, {10, 20, 30, 5, 9}, {30, 20, 10, 255, 9}},
      {ColorMatrix::kColorFormatARGB, {5, 10, 20, 30}, {255, 30, 20, 10}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> in_place = c.in;
    matrix.Transform(in_place.data(), in_place.size(), c.format);
    CHECK(in_place == c.out);
    std::vector<unsigned char> copy(c.in.size(), 0);
    // The transform does not write a trailing partial pixel, so its byte is put in place
    // beforehand for the whole-buffer comparison. In the ARGB case the last byte belongs to a full
    // pixel and is overwritten.
    copy.back() = c.in.back();
    matrix.Transform(copy.data(), c.in.data(), c.in.size(), c.format);
    CHECK(copy == c.out);
  }
}

TEST_CASE("only exactly 20 coefficients make a matrix; copies are deep") {
  CHECK(ColorMatrix(std::vector<float>(19, 1.0f)).IsEmpty());
  CHECK(ColorMatrix(static_cast<const float*>(nullptr), nullptr).IsEmpty());
  CHECK_FALSE(ColorMatrix(std::vector<float>(kIdentity, kIdentity + 20)).IsEmpty());
  ColorMatrix a(kIdentity);
  ColorMatrix b = a;
  a = ColorMatrix::EmptyMatrix();
  CHECK(a.IsEmpty());
  CHECK(b.Transform(0x01020304u) == 0x01020304u);
  // The identity and the empty matrix both return a word unchanged; only the text proves that `b`
  // kept its coefficients, since an empty matrix would print a leading 0.
  CHECK(b.StringValue().rfind("R-Vector = [1.000000,\t0.000000,", 0) == 0);
}

}  // namespace
}  // namespace kvtcore::model
