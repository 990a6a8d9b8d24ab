/*
 * Turns rows of planar YUV samples into packed pixels. One per-pixel routine does all the byte
 * packing, and two row templates walk the planes over it: one for chroma at half horizontal
 * resolution, one for chroma at full resolution. Each init call fills its own table, indexed by
 * layout, and has to run before that table is read. The plane walker takes its row function as an
 * argument and reads neither table.
 */
#include "image/webp/yuv.h"

#include "image/webp/cpu.h"

namespace kvt_webp {

WebPSamplerRowFunc WebPSamplers[kLayoutCount];
WebPYUV444Converter WebPYUV444Converters[kLayoutCount];

void VP8YUVToPacked(int y, int u, int v, PixelLayout layout, uint8_t* out) {
  const int r = VP8YUVToR(y, v);
  const int g = VP8YUVToG(y, u, v);
  const int b = VP8YUVToB(y, u);
  switch (layout) {
  case kRGB:
    out[0] = r, out[1] = g, out[2] = b;
    break;
  case kBGR:
    out[0] = b, out[1] = g, out[2] = r;
    break;
  case kRGBA:
  // The source has no alpha, so pixels are written opaque. Premultiplying by full alpha changes
  // nothing, which is why both variants share a case.
  case kRGBAPremul:
    out[0] = r, out[1] = g, out[2] = b, out[3] = 0xFF;
    break;
  case kBGRA:
  case kBGRAPremul:
    out[0] = b, out[1] = g, out[2] = r, out[3] = 0xFF;
    break;
  case kARGB:
  case kARGBPremul:
    out[0] = 0xFF, out[1] = r, out[2] = g, out[3] = b;
    break;
  case kRGBA4444:
  case kRGBA4444Premul:
    // Keeps the top four bits of each channel, with alpha 0xF in the last nibble: r=0xAB, g=0xCD,
    // b=0xEF gives 0xAC, 0xEF.
    out[0] = (r & 0xF0) | (g >> 4);
    out[1] = (b & 0xF0) | 0x0F;
    break;
  case kRGB565:
    // Green's six bits straddle the two bytes, three in each: r=0xAB, g=0xCD, b=0xEF gives 0xAE,
    // 0x7D.
    out[0] = (r & 0xF8) | (g >> 5);
    out[1] = ((g << 3) & 0xE0) | (b >> 3);
    break;
  default:
    break;
  }
}

namespace {

template <PixelLayout kLayout>
void SampleRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int len) {
  constexpr int kBpp = kModeBpp[kLayout];
  // Pixels 0 and 1 share chroma sample 0, so an odd len rounds up: 5 pixels read 3 samples of u
  // and v.
  for (int i = 0; i < len; ++i) VP8YUVToPacked(y[i], u[i / 2], v[i / 2], kLayout, dst + i * kBpp);
}

template <PixelLayout kLayout>
void Convert444Row(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int len) {
  constexpr int kBpp = kModeBpp[kLayout];
  for (int i = 0; i < len; ++i) VP8YUVToPacked(y[i], u[i], v[i], kLayout, dst + i * kBpp);
}

void FillSamplers() {
  WebPSamplers[kRGB] = SampleRow<kRGB>;
  WebPSamplers[kRGBA] = SampleRow<kRGBA>;
  WebPSamplers[kBGR] = SampleRow<kBGR>;
  WebPSamplers[kBGRA] = SampleRow<kBGRA>;
  WebPSamplers[kARGB] = SampleRow<kARGB>;
  WebPSamplers[kRGBA4444] = SampleRow<kRGBA4444>;
  WebPSamplers[kRGB565] = SampleRow<kRGB565>;
  WebPSamplers[kRGBAPremul] = SampleRow<kRGBA>;
  WebPSamplers[kBGRAPremul] = SampleRow<kBGRA>;
  WebPSamplers[kARGBPremul] = SampleRow<kARGB>;
  WebPSamplers[kRGBA4444Premul] = SampleRow<kRGBA4444>;
}

void FillYUV444Converters() {
  WebPYUV444Converters[kRGB] = Convert444Row<kRGB>;
  WebPYUV444Converters[kRGBA] = Convert444Row<kRGBA>;
  WebPYUV444Converters[kBGR] = Convert444Row<kBGR>;
  WebPYUV444Converters[kBGRA] = Convert444Row<kBGRA>;
  WebPYUV444Converters[kARGB] = Convert444Row<kARGB>;
  WebPYUV444Converters[kRGBA4444] = Convert444Row<kRGBA4444>;
  WebPYUV444Converters[kRGB565] = Convert444Row<kRGB565>;
  WebPYUV444Converters[kRGBAPremul] = Convert444Row<kRGBA>;
  WebPYUV444Converters[kBGRAPremul] = Convert444Row<kBGRA>;
  WebPYUV444Converters[kARGBPremul] = Convert444Row<kARGB>;
  WebPYUV444Converters[kRGBA4444Premul] = Convert444Row<kRGBA4444>;
}

KernelTableSetup g_samplers_setup;
KernelTableSetup g_yuv444_setup;

}  // namespace

void WebPSamplerProcessPlane(const uint8_t* y, int y_stride, const uint8_t* u, const uint8_t* v,
                             int uv_stride, uint8_t* dst, int dst_stride, int width, int height,
                             WebPSamplerRowFunc sampler) {
  for (int j = 0; j < height; ++j) {
    sampler(y, u, v, dst, width);
    y += y_stride;
    dst += dst_stride;
    // Chroma moves on only after odd rows, so rows 0 and 1 share a chroma row; a height of 5 reads
    // 3 of them.
    if (j & 1) {
      u += uv_stride;
      v += uv_stride;
    }
  }
}

void WebPInitSamplers() {
  g_samplers_setup.Run(&FillSamplers);
}
void WebPInitYUV444Converters() {
  g_yuv444_setup.Run(&FillYUV444Converters);
}

}  // namespace kvt_webp
