/*
 * Builds packed pixels for one or two luma rows by interpolating the chroma rows around them and
 * converting each pixel with VP8YUVToPacked. A single template holds the algorithm, and
 * FillUpsamplers stores its instances in the shared WebPUpsamplers table. That table is null until
 * WebPInitUpsamplers runs, so code that indexes it must call that first; WebPGetLinePairConverter
 * does so itself.
 */
#include "codecs/webp/upsampling.h"

#include "codecs/webp/cpu.h"
#include "codecs/webp/yuv.h"

namespace kvt_webp {

WebPUpsampleLinePairFunc WebPUpsamplers[kLayoutCount];

namespace {

// Interpolated chroma of both rows at every pixel, then the conversion. The left edge and, for an
// even length, the right edge weigh the own chroma row 3:1 against the other one; interior pixels
// approach 9:3:3:1 toward the nearest chroma sample.
template <PixelLayout kLayout>
void UpsampleLinePair(const uint8_t* top_y, const uint8_t* bottom_y, const uint8_t* top_u,
                      const uint8_t* top_v, const uint8_t* cur_u, const uint8_t* cur_v,
                      uint8_t* top_dst, uint8_t* bottom_dst, int len) {
  constexpr int kBpp = kModeBpp[kLayout];
  auto emit = [&](int x, int tu, int tv, int bu, int bv) {
    VP8YUVToPacked(top_y[x], tu, tv, kLayout, top_dst + x * kBpp);
    if (bottom_y != nullptr) VP8YUVToPacked(bottom_y[x], bu, bv, kLayout, bottom_dst + x * kBpp);
  };
  auto edge = [](int own, int other) { return (3 * own + other + 2) >> 2; };
  emit(0, edge(top_u[0], cur_u[0]), edge(top_v[0], cur_v[0]), edge(cur_u[0], top_u[0]),
       edge(cur_v[0], top_v[0]));
  // Each turn emits the two pixels between chroma columns x - 1 and x. With len 5, x = 1 and 2
  // cover pixels 1 to 4; with len 4 only pixels 1 and 2 are covered, and pixel 3 is left to the
  // even-length step below.
  for (int x = 1; x <= (len - 1) >> 1; ++x) {
    int top_chroma[2][2];  // [u/v][pixel 2x - 1, 2x]
    int bottom_chroma[2][2];
    const uint8_t* tops[2] = {top_u, top_v};
    const uint8_t* curs[2] = {cur_u, cur_v};
    for (int c = 0; c < 2; ++c) {
      const int a = tops[c][x - 1], b = tops[c][x], cc = curs[c][x - 1], d = curs[c][x];
      // Averaging a diagonal sum with the nearest sample yields the 9:3:3:1 weights: (d12 + a) / 2
      // is about (9a + 3b + 3cc + d) / 16. For a = 100 and the rest 20, d12 is 248 >> 3 = 31 and
      // the pixel gets 131 >> 1 = 65.
      const int d12 = (a + 3 * b + 3 * cc + d + 8) >> 3;
      const int d03 = (3 * a + b + cc + 3 * d + 8) >> 3;
      top_chroma[c][0] = (d12 + a) >> 1;
      top_chroma[c][1] = (d03 + b) >> 1;
      bottom_chroma[c][0] = (d03 + cc) >> 1;
      bottom_chroma[c][1] = (d12 + d) >> 1;
    }
    emit(2 * x - 1, top_chroma[0][0], top_chroma[1][0], bottom_chroma[0][0], bottom_chroma[1][0]);
    emit(2 * x, top_chroma[0][1], top_chroma[1][1], bottom_chroma[0][1], bottom_chroma[1][1]);
  }
  if ((len & 1) == 0) {
    const int k = len / 2 - 1;
    emit(len - 1, edge(top_u[k], cur_u[k]), edge(top_v[k], cur_v[k]), edge(cur_u[k], top_u[k]),
         edge(cur_v[k], top_v[k]));
  }
}

void FillUpsamplers() {
  WebPUpsamplers[kRGB] = UpsampleLinePair<kRGB>;
  WebPUpsamplers[kRGBA] = UpsampleLinePair<kRGBA>;
  WebPUpsamplers[kBGR] = UpsampleLinePair<kBGR>;
  WebPUpsamplers[kBGRA] = UpsampleLinePair<kBGRA>;
  WebPUpsamplers[kARGB] = UpsampleLinePair<kARGB>;
  WebPUpsamplers[kRGBA4444] = UpsampleLinePair<kRGBA4444>;
  WebPUpsamplers[kRGB565] = UpsampleLinePair<kRGB565>;
  // Converted pixels are opaque, and opaque colour is the same premultiplied or not, so the plain
  // instances serve here.
  WebPUpsamplers[kRGBAPremul] = UpsampleLinePair<kRGBA>;
  WebPUpsamplers[kBGRAPremul] = UpsampleLinePair<kBGRA>;
  WebPUpsamplers[kARGBPremul] = UpsampleLinePair<kARGB>;
  WebPUpsamplers[kRGBA4444Premul] = UpsampleLinePair<kRGBA4444>;
}

KernelTableSetup g_upsamplers_setup;

}  // namespace

void WebPInitUpsamplers() {
  g_upsamplers_setup.Run(&FillUpsamplers);
}

WebPUpsampleLinePairFunc WebPGetLinePairConverter(int alpha_is_last) {
  WebPInitUpsamplers();
  return WebPUpsamplers[alpha_is_last ? kBGRA : kARGB];
}

}  // namespace kvt_webp
