// Colour conversion, the smooth chroma upsampler and the streaming rescaler. The expected values
// were computed with python3's integer arithmetic from the published formulas.

#include "codecs/webp/rescaler.h"
#include "codecs/webp/rgb_to_yuv.h"
#include "codecs/webp/upsampling.h"
#include "codecs/webp/yuv.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <vector>

namespace kvt_webp_colour_test {

using namespace kvt_webp;

TEST_CASE("YUV samples convert to RGB with the studio-range matrix") {
  struct Case {
    int y, u, v;
    int r, g, b;
  };
  const Case cases[] = {{16, 128, 128, 0, 0, 0},
                        {235, 128, 128, 255, 255, 255},
                        {128, 128, 128, 130, 130, 130},
                        {81, 90, 240, 254, 0, 0},
                        {0, 255, 0, 0, 36, 238}};
  WebPInitSamplers();
  for (const Case& c : cases) {
    CAPTURE(c.y);
    CAPTURE(c.u);
    CAPTURE(c.v);
    const uint8_t y[1] = {static_cast<uint8_t>(c.y)};
    const uint8_t u[1] = {static_cast<uint8_t>(c.u)};
    const uint8_t v[1] = {static_cast<uint8_t>(c.v)};
    uint8_t rgb[3];
    WebPSamplers[kRGB](y, u, v, rgb, 1);
    CHECK(rgb[0] == c.r);
    CHECK(rgb[1] == c.g);
    CHECK(rgb[2] == c.b);
  }
}

TEST_CASE("grey 130 packs into the two-byte layouts") {
  WebPInitYUV444Converters();
  const uint8_t y[1] = {128}, u[1] = {128}, v[1] = {128};
  struct Case {
    PixelLayout layout;
    uint8_t first, second;
  };
  // Grey 130 is 0x82. RGBA4444 keeps the top four bits, 8, giving 8,8 and then 8 with opaque alpha
  // F. RGB565 keeps 16, 32 and 16, whose bits 10000 100000 10000 split into 0x84 and 0x10.
  const Case cases[] = {{kRGBA4444, 0x88, 0x8F}, {kRGB565, 0x84, 0x10}};
  for (const Case& c : cases) {
    uint8_t out[2];
    WebPYUV444Converters[c.layout](y, u, v, out, 1);
    CHECK(out[0] == c.first);
    CHECK(out[1] == c.second);
  }
  uint8_t argb[4];
  WebPYUV444Converters[kARGB](y, u, v, argb, 1);
  CHECK(argb[0] == 255);
}

TEST_CASE("a row sampler shares each chroma sample between two pixels") {
  WebPInitSamplers();
  // Three pixels need (3 + 1) / 2 = 2 chroma samples. Luma and V stay constant, so a difference in
  // blue can only come from U.
  const uint8_t y[3] = {128, 128, 128}, u[2] = {128, 255}, v[2] = {128, 128};
  uint8_t bgr[9];
  WebPSamplers[kBGR](y, u, v, bgr, 3);
  CHECK(bgr[0] == bgr[3]);  // pixels 0 and 1 use chroma 0
  CHECK(bgr[6] > bgr[0]);   // pixel 2 uses chroma 1, much bluer
}

TEST_CASE("the smooth upsampler weighs the nearer chroma row 3:1") {
  WebPInitUpsamplers();
  // Chroma rows all 0 above and all 255 below: 64 on the top row and 191 on the bottom one,
  // edges and interior alike; luma 128 keeps the conversion away from clipping.
  for (int len : {1, 2, 3, 16, 17, 33}) {
    CAPTURE(len);
    const int uv_len = (len + 1) / 2;
    std::vector<uint8_t> luma(len, 128), top_u(uv_len, 0), cur_u(uv_len, 255), v(uv_len, 128);
    std::vector<uint8_t> top_row(len * 4), bottom_row(len * 4);
    // kBGRA stores blue first: blue follows U alone, so equal blue means equal chroma.
    WebPUpsamplers[kBGRA](luma.data(), luma.data(), top_u.data(), v.data(), cur_u.data(), v.data(),
                          top_row.data(), bottom_row.data(), len);
    uint8_t expected_top[4], expected_bottom[4];
    // One quarter of 255 is 63.75, rounded to 64; three quarters are 191.25, rounded to 191.
    const uint8_t chroma_top[1] = {64}, chroma_bottom[1] = {191}, grey[1] = {128};
    WebPInitYUV444Converters();
    // The 4:4:4 converter takes one chroma sample per pixel, so the expected bytes involve no
    // upsampling and the test isolates the chroma weights.
    WebPYUV444Converters[kBGRA](grey, chroma_top, grey, expected_top, 1);
    WebPYUV444Converters[kBGRA](grey, chroma_bottom, grey, expected_bottom, 1);
    for (int x = 0; x < len; ++x) {
      CAPTURE(x);
      CHECK(top_row[4 * x] == expected_top[0]);
      CHECK(bottom_row[4 * x] == expected_bottom[0]);
    }
  }
}

TEST_CASE("a requested size is completed from the aspect ratio, rounded up") {
  struct Case {
    int in_w, in_h, w, h;
    int ok, out_w, out_h;
  };
  // A height of 0 is derived: 200 * 150 / 300 = 100 exactly, while 2 * 2 / 3 = 1.33 becomes 2. Two
  // zeros leave nothing to derive from, and a width of 2^30 is refused even though the height is
  // given.
  const Case cases[] = {{300, 200, 150, 0, 1, 150, 100},
                        {3, 2, 2, 0, 1, 2, 2},
                        {3, 2, 0, 0, 0, 0, 0},
                        {3, 2, 1073741824, 5, 0, 0, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.w);
    int w = c.w, h = c.h;
    CHECK(WebPRescalerGetScaledDimensions(c.in_w, c.in_h, &w, &h) == c.ok);
    if (c.ok) {
      CHECK(w == c.out_w);
      CHECK(h == c.out_h);
    }
  }
}

// Runs `rows` through a one-channel rescaler and returns the output rows, row after row.
std::vector<int> Rescale(const std::vector<std::vector<uint8_t>>& rows, int out_width,
                         int out_height) {
  const int in_width = static_cast<int>(rows[0].size());
  std::vector<uint32_t> work(2 * out_width);
  std::vector<uint8_t> out(out_width * out_height);
  RowScaler scaler;
  // The stride equals out_width, so the output rows lie in `out` without gaps and can be compared
  // as one list.
  WebPRescalerInit(&scaler, in_width, static_cast<int>(rows.size()), out.data(), out_width,
                   out_height, out_width, 1, work.data());
  for (const std::vector<uint8_t>& row : rows) {
    REQUIRE(WebPRescalerImport(&scaler, 1, row.data(), in_width) == 1);
    // When the height grows, one input row can finish several output rows, so the output is
    // drained before the next import.
    WebPRescalerExport(&scaler);
  }
  CHECK(scaler.rows_out == out_height);
  return std::vector<int>(out.begin(), out.end());
}

TEST_CASE("the rescaler averages when narrowing and interpolates when widening") {
  struct Case {
    std::vector<std::vector<uint8_t>> rows;
    int out_width, out_height;
    std::vector<int> expected;
  };
  // Narrowing three samples to two gives each output 1.5 inputs: (30 + 60 / 2) / 1.5 = 40 and (60
  // / 2 + 90) / 1.5 = 80. Widening keeps the end samples and puts 50 halfway between 0 and 100.
  // The vertical cases follow the same rules.
  const Case cases[] = {
      {{{10, 20, 30, 40}}, 2, 1, {15, 35}},
      {{{30, 60, 90}}, 2, 1, {40, 80}},
      {{{0, 100}}, 3, 1, {0, 50, 100}},
      {{{77}}, 4, 1, {77, 77, 77, 77}},
      {{{0, 0}, {90, 90}, {180, 180}}, 2, 2, {30, 30, 150, 150}},
      {{{100, 100}, {200, 200}}, 2, 3, {100, 100, 150, 150, 200, 200}},
      {{{100}, {200}}, 1, 3, {100, 150, 200}},
      {{{7}, {8}, {9}}, 1, 3, {7, 8, 9}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.rows.size());
    CAPTURE(c.out_width);
    CHECK(Rescale(c.rows, c.out_width, c.out_height) == c.expected);
  }
}

TEST_CASE("the rescaler asks for the rows its next output row needs") {
  std::vector<uint32_t> work(4);
  uint8_t out[2];
  RowScaler scaler;
  WebPRescalerInit(&scaler, 2, 3, out, 2, 2, 0, 1, work.data());
  // Each output row covers 3 / 2 input rows, so the first needs 2; the second argument caps the
  // answer at the rows on offer.
  CHECK(WebPRescaleNeededLines(&scaler, 5) == 2);
  CHECK(WebPRescaleNeededLines(&scaler, 1) == 1);
}

TEST_CASE("RGB to YUV: white and black, and an odd width") {
  WebPInitConvertARGBToYUV();
  const uint32_t pixels[3] = {0xFFFFFFFFu, 0xFF000000u, 0xFFFF0000u};
  uint8_t y[3];
  WebPConvertARGBToY(pixels, y, 3);
  CHECK(y[0] == 235);
  CHECK(y[1] == 16);
  uint8_t u[2], v[2];
  // With a width of 2 only the white and black pixels are read; both are neutral, so their chroma
  // is 128.
  WebPConvertARGBToUV(pixels, u, v, 2, 1);
  CHECK(u[0] == 128);
  CHECK(v[0] == 128);
  // The third pixel alone stands for a 2 × 1 block of itself.
  WebPConvertARGBToUV(pixels, u, v, 3, 1);
  // The chroma helpers take sums over four pixels, so the lone red pixel counts four times: 4 *
  // 255 = 1020.
  CHECK(u[1] == RGBToU(4 * 255, 0, 0));
  CHECK(v[1] == RGBToV(4 * 255, 0, 0));
}

}  // namespace kvt_webp_colour_test
