/*
 * Converts YUV samples to packed RGB, with VP8YUVToPacked computing and laying out each pixel. Two
 * row templates feed it, one sharing a chroma sample between two neighbouring pixels and one
 * taking chroma at full resolution, and named wrappers around them fill the WebPSamplers and
 * WebPYUV444Converters tables. Both tables start out null, so the matching init function must run
 * before an entry is used. WebPSamplerProcessPlane applies a row sampler to a band of rows.
 */
#include "codecs/webp/yuv.h"

#include "codecs/webp/cpu.h"

namespace kvt_webp {

WebPSamplerRowFunc WebPSamplers[kLayoutCount];
WebPYUV444Converter WebPYUV444Converters[kLayoutCount];

void VP8YUVToPacked(int y, int u, int v, PixelLayout layout, uint8_t* out) {
  // All three values come back clipped to 0..255, which the masks and shifts below rely on. With u
  // = v = 128, y = 235 gives 255 in each channel and y = 16 gives 0.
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
    // Each channel keeps its upper four bits, and the low nibble of the second byte is opaque
    // alpha: r = 0xAB, g = 0xCD, b = 0x37 become 0xAC, 0x3F.
    out[0] = (r & 0xF0) | (g >> 4);
    out[1] = (b & 0xF0) | 0x0F;
    break;
  case kRGB565:
    // Green keeps six bits split across the bytes, the upper three here and the lower three at the
    // top of the next: r = 0xFF, g = 0x84, b = 0x10 become 0xFC, 0x22.
    out[0] = (r & 0xF8) | (g >> 5);
    out[1] = ((g << 3) & 0xE0) | (b >> 3);
    break;
  // A layout with no case above leaves `out` untouched.
  default:
    break;
  }
}

namespace {

template <PixelLayout kLayout>
void SampleRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int len) {
  constexpr int kBpp = kModeBpp[kLayout];
  // An odd len still needs chroma for its last pixel: len 5 reads u[0] to u[2], so the chroma rows
  // must hold (len + 1) / 2 samples.
  for (int i = 0; i < len; ++i) VP8YUVToPacked(y[i], u[i / 2], v[i / 2], kLayout, dst + i * kBpp);
}

template <PixelLayout kLayout>
void Convert444Row(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int len) {
  constexpr int kBpp = kModeBpp[kLayout];
  for (int i = 0; i < len; ++i) VP8YUVToPacked(y[i], u[i], v[i], kLayout, dst + i * kBpp);
}

// The row samplers and 4:4:4 converters of the tables, one per packed layout.
void YuvToRgbRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int len) {
  SampleRow<kRGB>(y, u, v, dst, len);
}
void WebPYuv444ToRgb_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                       int len) {
  Convert444Row<kRGB>(y, u, v, dst, len);
}
void YuvToRgbaRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int len) {
  SampleRow<kRGBA>(y, u, v, dst, len);
}
void WebPYuv444ToRgba_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                        int len) {
  Convert444Row<kRGBA>(y, u, v, dst, len);
}
void YuvToBgrRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int len) {
  SampleRow<kBGR>(y, u, v, dst, len);
}
void WebPYuv444ToBgr_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                       int len) {
  Convert444Row<kBGR>(y, u, v, dst, len);
}
void YuvToBgraRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int len) {
  SampleRow<kBGRA>(y, u, v, dst, len);
}
void WebPYuv444ToBgra_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                        int len) {
  Convert444Row<kBGRA>(y, u, v, dst, len);
}
void YuvToArgbRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int len) {
  SampleRow<kARGB>(y, u, v, dst, len);
}
void WebPYuv444ToArgb_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                        int len) {
  Convert444Row<kARGB>(y, u, v, dst, len);
}
void YuvToRgba4444Row(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int len) {
  SampleRow<kRGBA4444>(y, u, v, dst, len);
}
void WebPYuv444ToRgba4444_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                            int len) {
  Convert444Row<kRGBA4444>(y, u, v, dst, len);
}
void YuvToRgb565Row(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int len) {
  SampleRow<kRGB565>(y, u, v, dst, len);
}
void WebPYuv444ToRgb565_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                          int len) {
  Convert444Row<kRGB565>(y, u, v, dst, len);
}

void FillSamplers() {
  WebPSamplers[kRGB] = YuvToRgbRow;
  WebPSamplers[kRGBA] = YuvToRgbaRow;
  WebPSamplers[kBGR] = YuvToBgrRow;
  WebPSamplers[kBGRA] = YuvToBgraRow;
  WebPSamplers[kARGB] = YuvToArgbRow;
  WebPSamplers[kRGBA4444] = YuvToRgba4444Row;
  WebPSamplers[kRGB565] = YuvToRgb565Row;
  // The premultiplied layouts share the plain rows: alpha is written opaque, and multiplying by
  // full alpha changes no colour.
  WebPSamplers[kRGBAPremul] = YuvToRgbaRow;
  WebPSamplers[kBGRAPremul] = YuvToBgraRow;
  WebPSamplers[kARGBPremul] = YuvToArgbRow;
  WebPSamplers[kRGBA4444Premul] = YuvToRgba4444Row;
}

void FillYUV444Converters() {
  WebPYUV444Converters[kRGB] = WebPYuv444ToRgb_C;
  WebPYUV444Converters[kRGBA] = WebPYuv444ToRgba_C;
  WebPYUV444Converters[kBGR] = WebPYuv444ToBgr_C;
  WebPYUV444Converters[kBGRA] = WebPYuv444ToBgra_C;
  WebPYUV444Converters[kARGB] = WebPYuv444ToArgb_C;
  WebPYUV444Converters[kRGBA4444] = WebPYuv444ToRgba4444_C;
  WebPYUV444Converters[kRGB565] = WebPYuv444ToRgb565_C;
  WebPYUV444Converters[kRGBAPremul] = WebPYuv444ToRgba_C;
  WebPYUV444Converters[kBGRAPremul] = WebPYuv444ToBgra_C;
  WebPYUV444Converters[kARGBPremul] = WebPYuv444ToArgb_C;
  WebPYUV444Converters[kRGBA4444Premul] = WebPYuv444ToRgba4444_C;
}

// Each table has its own setup object, so filling one does not count as having filled the other.
KernelTableSetup g_samplers_setup;
KernelTableSetup g_yuv444_setup;

}  // namespace

void WebPSamplerProcessPlane(const uint8_t* y, int y_stride, const uint8_t* u, const uint8_t* v,
                             int uv_stride, uint8_t* dst, int dst_stride, int width, int height,
                             WebPSamplerRowFunc sampler) {
  // The sampler is called as given, without running any init here; a caller that takes it from
  // WebPSamplers must have called WebPInitSamplers first.
  for (int j = 0; j < height; ++j) {
    sampler(y, u, v, dst, width);
    y += y_stride;
    dst += dst_stride;
    // Chroma moves on only after an odd row, so height 5 uses chroma rows 0, 0, 1, 1, 2. The
    // parity is that of j within the band, not of the picture row, hence the even start the header
    // asks for.
    if (j & 1) {
      u += uv_stride;
      v += uv_stride;
    }
  }
}

void WebPInitSamplers() {
  // May be called before every use: the fill is repeated only when VP8GetCPUInfo has changed since
  // the last one.
  g_samplers_setup.Run(&FillSamplers);
}
void WebPInitYUV444Converters() {
  g_yuv444_setup.Run(&FillYUV444Converters);
}

}  // namespace kvt_webp
