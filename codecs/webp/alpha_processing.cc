/*
 * Holds the portable alpha kernels and the process-wide pointers through which they are reached.
 * The pointers are null until WebPInitAlphaProcessing runs FillAlphaProcessing, so it must come
 * before WebPMultARGBRows, WebPMultRows or a direct call through a pointer; the copy helpers do
 * not depend on it. Two roundings coexist: the Mult kernels round to nearest through a 24-bit
 * fixed-point scale, while the ApplyAlphaMultiply kernels truncate.
 */
#include "codecs/webp/alpha_processing.h"

#include "codecs/webp/cpu.h"

#include <cstring>

namespace kvt_webp {

void (*WebPMultARGBRow)(uint32_t*, int, int);
void (*WebPMultRow)(uint8_t*, const uint8_t*, int, int);
void (*WebPApplyAlphaMultiply)(uint8_t*, int, int, int, int);
void (*WebPApplyAlphaMultiply4444)(uint8_t*, int, int, int);
int (*WebPDispatchAlpha)(const uint8_t*, int, int, int, uint8_t*, int);
void (*WebPDispatchAlphaToGreen)(const uint8_t*, int, int, int, uint32_t*, int);
int (*WebPExtractAlpha)(const uint8_t*, int, int, int, uint8_t*, int);
void (*WebPExtractGreen)(const uint32_t*, uint8_t*, int);
void (*WebPPackRGB)(const uint8_t*, const uint8_t*, const uint8_t*, int, int, uint32_t*);
int (*WebPHasAlpha8b)(const uint8_t*, int);
int (*WebPHasAlpha32b)(const uint8_t*, int);
void (*WebPAlphaReplace)(uint32_t*, int, uint32_t);

namespace {

// 2^24 / 255 rounded: c × alpha × kMultiplyScale >> 24 is c × alpha / 255 rounded half up.
constexpr uint32_t kMultiplyScale = 65793;

// Gives a factor with 24 fraction bits: alpha 128 yields 8421504 (about 0.502) to premultiply and
// 33423360 (about 1.992) to undo it. The inverse divides by alpha, so callers must deal with 0
// first.
uint32_t AlphaScale(uint32_t alpha, int inverse) {
  return inverse ? (255u << 24) / alpha : alpha * kMultiplyScale;
}

// Adding half before the shift rounds to nearest: 200 at alpha 128 becomes 100, and the inverse
// brings 100 back as 199, so a round trip can lose a level. Unpremultiplying expects c no greater
// than alpha; c * scale then stays within 255 << 24 and the sum fits 32 bits.
uint32_t ScaleChannel(uint32_t c, uint32_t scale) {
  return (c * scale + (1u << 23)) >> 24;
}

// floor(c × a / 255) for all 8-bit inputs.
uint8_t MultiplyFloor(uint32_t c, uint32_t a) {
  // 0x8081 / 2^23 is just above 1 / 255, and the largest product, 255 * 255 * 0x8081, still fits
  // 32 bits. 200 at alpha 127 gives 99 here, where ScaleChannel would round 99.6 up to 100.
  return static_cast<uint8_t>((c * a * 0x8081u) >> 23);
}

void ApplyAlphaMultiply(uint8_t* rgba, int alpha_first, int width, int height, int stride) {
  const int alpha_offset = alpha_first ? 0 : 3;
  const int color_offset = alpha_first ? 1 : 0;
  for (int y = 0; y < height; ++y, rgba += stride) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = rgba + 4 * x;
      const uint32_t a = pixel[alpha_offset];
      // Opaque pixels would come out unchanged anyway, so skipping them only saves work.
      if (a == 0xFF) continue;
      for (int c = 0; c < 3; ++c)
        pixel[color_offset + c] = MultiplyFloor(pixel[color_offset + c], a);
    }
  }
}

// Repeats the nibble in both halves of the byte, so that 0xF becomes 255 and 0x8 becomes 0x88.
uint8_t Expand4(uint8_t nibble) {
  return static_cast<uint8_t>(nibble * 17);
}

void ApplyAlphaMultiply_16b_C(uint8_t* rgba4444, int width, int height, int stride) {
  for (int y = 0; y < height; ++y, rgba4444 += stride) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = rgba4444 + 2 * x;
      const uint32_t a = pixel[1] & 0x0F;
      // Stretches the 4-bit alpha to 16 bits, 15 becoming 65535, so that the shift by 16 divides
      // by the full range. Red 0xC at alpha 8 gives 204 * 34952 >> 16 = 108 = 0x6C, whose high
      // nibble 6 is kept. At alpha 15 each nibble keeps its value.
      const uint32_t m = a * 0x1111;
      const uint32_t r = (Expand4(pixel[0] >> 4) * m) >> 16;
      const uint32_t g = (Expand4(pixel[0] & 0x0F) * m) >> 16;
      const uint32_t b = (Expand4(pixel[1] >> 4) * m) >> 16;
      pixel[0] = static_cast<uint8_t>((r & 0xF0) | ((g >> 4) & 0x0F));
      pixel[1] = static_cast<uint8_t>((b & 0xF0) | a);
    }
  }
}

int DispatchAlpha(const uint8_t* alpha, int alpha_stride, int width, int height, uint8_t* dst,
                  int dst_stride) {
  // The AND stays 0xFF only while every value is 0xFF, which finds a translucent pixel without a
  // branch in the loop. An empty area returns 0.
  uint32_t all = 0xFF;
  for (int y = 0; y < height; ++y, alpha += alpha_stride, dst += dst_stride) {
    for (int x = 0; x < width; ++x) {
      dst[4 * x] = alpha[x];
      all &= alpha[x];
    }
  }
  return all != 0xFF;
}

// Writes whole words, so the other three channels become 0. dst_stride counts words while
// alpha_stride counts bytes.
void DispatchAlphaToGreen(const uint8_t* alpha, int alpha_stride, int width, int height,
                          uint32_t* dst, int dst_stride) {
  for (int y = 0; y < height; ++y, alpha += alpha_stride, dst += dst_stride) {
    for (int x = 0; x < width; ++x) dst[x] = static_cast<uint32_t>(alpha[x]) << 8;
  }
}

// The result has the opposite sense to DispatchAlpha: 1 means fully opaque, and an empty area also
// returns 1. argb must point at the alpha byte of the first pixel, as only every fourth byte is
// read.
int ExtractAlpha(const uint8_t* argb, int argb_stride, int width, int height, uint8_t* alpha,
                 int alpha_stride) {
  uint32_t all = 0xFF;
  for (int y = 0; y < height; ++y, argb += argb_stride, alpha += alpha_stride) {
    for (int x = 0; x < width; ++x) {
      alpha[x] = argb[4 * x];
      all &= alpha[x];
    }
  }
  return all == 0xFF;
}

void ExtractGreen(const uint32_t* argb, uint8_t* alpha, int size) {
  for (int i = 0; i < size; ++i) alpha[i] = static_cast<uint8_t>(argb[i] >> 8);
}

// step is the distance in bytes between samples of one channel: 1 reads three separate planes, 3
// or 4 reads interleaved pixels. Alpha is set to opaque.
void PackRGB_C(const uint8_t* r, const uint8_t* g, const uint8_t* b, int len, int step,
               uint32_t* out) {
  for (int i = 0, offset = 0; i < len; ++i, offset += step) {
    out[i] = 0xFF000000u | static_cast<uint32_t>(r[offset]) << 16 |
             static_cast<uint32_t>(g[offset]) << 8 | b[offset];
  }
}

int HasAlpha8b_C(const uint8_t* src, int length) {
  for (int i = 0; i < length; ++i) {
    if (src[i] != 0xFF) return 1;
  }
  return 0;
}

// src must point at the first alpha byte, not at the start of the pixel when alpha is stored
// elsewhere in it. The scan stops at the first value that is not opaque.
int HasAlpha32b_C(const uint8_t* src, int length) {
  for (int i = 0; i < length; ++i) {
    if (src[4 * i] != 0xFF) return 1;
  }
  return 0;
}

// Replaces the whole word, so the pixel also takes the alpha held in color.
void AlphaReplace_C(uint32_t* src, int length, uint32_t color) {
  for (int i = 0; i < length; ++i) {
    if ((src[i] >> 24) == 0) src[i] = color;
  }
}

void FillAlphaProcessing() {
  WebPMultARGBRow = WebPMultARGBRow_C;
  WebPMultRow = WebPMultRow_C;
  WebPApplyAlphaMultiply = ApplyAlphaMultiply;
  WebPApplyAlphaMultiply4444 = ApplyAlphaMultiply_16b_C;
  WebPDispatchAlpha = DispatchAlpha;
  WebPDispatchAlphaToGreen = DispatchAlphaToGreen;
  WebPExtractAlpha = ExtractAlpha;
  WebPExtractGreen = ExtractGreen;
  WebPPackRGB = PackRGB_C;
  WebPHasAlpha8b = HasAlpha8b_C;
  WebPHasAlpha32b = HasAlpha32b_C;
  WebPAlphaReplace = AlphaReplace_C;
}

KernelTableSetup g_alpha_setup;

}  // namespace

void WebPMultARGBRow_C(uint32_t* row, int width, int inverse) {
  for (int x = 0; x < width; ++x) {
    const uint32_t argb = row[x];
    const uint32_t alpha = argb >> 24;
    if (alpha == 0xFF) continue;
    // Catching 0 here keeps AlphaScale from dividing by zero in the inverse direction and clears
    // colour that a transparent pixel may still carry.
    if (alpha == 0) {
      row[x] = 0;
      continue;
    }
    // For example, 0x80C86432 premultiplies to 0x80643219: 200, 100 and 50 become 100, 50 and 25,
    // and alpha stays as it was.
    const uint32_t scale = AlphaScale(alpha, inverse);
    const uint32_t r = ScaleChannel((argb >> 16) & 0xFF, scale);
    const uint32_t g = ScaleChannel((argb >> 8) & 0xFF, scale);
    const uint32_t b = ScaleChannel(argb & 0xFF, scale);
    row[x] = (argb & 0xFF000000u) | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
  }
}

void WebPMultRow_C(uint8_t* row, const uint8_t* alpha, int width, int inverse) {
  for (int x = 0; x < width; ++x) {
    const uint32_t a = alpha[x];
    if (a == 0xFF) continue;
    if (a == 0) {
      row[x] = 0;
      continue;
    }
    row[x] = static_cast<uint8_t>(ScaleChannel(row[x], AlphaScale(a, inverse)));
  }
}

void WebPInitAlphaProcessing() {
  g_alpha_setup.Run(&FillAlphaProcessing);
}

// The stride is in bytes, but rows are accessed as 32-bit words, so ptr and stride must keep each
// row aligned for them.
void WebPMultARGBRows(uint8_t* ptr, int stride, int width, int rows, int inverse) {
  for (int y = 0; y < rows; ++y, ptr += stride) {
    WebPMultARGBRow(reinterpret_cast<uint32_t*>(ptr), width, inverse);
  }
}

void WebPMultRows(uint8_t* ptr, int stride, const uint8_t* alpha, int alpha_stride, int width,
                  int rows, int inverse) {
  for (int y = 0; y < rows; ++y, ptr += stride, alpha += alpha_stride) {
    WebPMultRow(ptr, alpha, width, inverse);
  }
}

// Copies width bytes per row and leaves the padding up to dst_stride alone. A source row and its
// destination must not overlap, as memcpy requires.
void WebPCopyPlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                   int height) {
  for (int y = 0; y < height; ++y, src += src_stride, dst += dst_stride) {
    std::memcpy(dst, src, static_cast<size_t>(width));
  }
}

// The size comes from src alone, so dst must already own a buffer that large; its width and height
// are not updated. Strides and width are multiplied by 4 to turn pixels into bytes.
void WebPCopyPixels(const ArgbPicture* src, ArgbPicture* dst) {
  WebPCopyPlane(reinterpret_cast<const uint8_t*>(src->argb), 4 * src->argb_stride,
                reinterpret_cast<uint8_t*>(dst->argb), 4 * dst->argb_stride, 4 * src->width,
                src->height);
}

}  // namespace kvt_webp
