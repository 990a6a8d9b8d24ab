#pragma once

// Row kernels for alpha and premultiplication: premultiplying and unpremultiplying 32-bit pixels
// and planes around rescaling, premultiplying packed RGBA and RGBA4444 output, moving alpha bytes
// between planes and interleaved pixels, and the small utilities that live with them. Reached
// through process-wide pointers that WebPInitAlphaProcessing installs.

#include <cstdint>

namespace kvt_webp {

// A picture of 32-bit pixels; the stride counts pixels.
struct ArgbPicture {
  int32_t width;
  int32_t height;
  uint32_t* argb;
  int32_t argb_stride;
};

// Premultiplies (inverse 0) or unpremultiplies (inverse 1) pixel words in place.
extern void (*WebPMultARGBRow)(uint32_t* row, int width, int inverse);
// The same for a byte plane with a separate alpha row.
extern void (*WebPMultRow)(uint8_t* row, const uint8_t* alpha, int width, int inverse);
// Premultiplies interleaved 4-byte pixels, alpha at offset 0 (alpha_first) or 3; stride in bytes.
extern void (*WebPApplyAlphaMultiply)(uint8_t* rgba, int alpha_first, int width, int height,
                                      int stride);
extern void (*WebPApplyAlphaMultiply4444)(uint8_t* rgba4444, int width, int height, int stride);
// dst[4x] = alpha[x] per row; 1 when some alpha value differs from 0xFF.
extern int (*WebPDispatchAlpha)(const uint8_t* alpha, int alpha_stride, int width, int height,
                                uint8_t* dst, int dst_stride);
extern void (*WebPDispatchAlphaToGreen)(const uint8_t* alpha, int alpha_stride, int width,
                                        int height, uint32_t* dst, int dst_stride);
// alpha[x] = argb[4x] per row; 1 when every value is 0xFF.
extern int (*WebPExtractAlpha)(const uint8_t* argb, int argb_stride, int width, int height,
                               uint8_t* alpha, int alpha_stride);
extern void (*WebPExtractGreen)(const uint32_t* argb, uint8_t* alpha, int size);
extern void (*WebPPackRGB)(const uint8_t* r, const uint8_t* g, const uint8_t* b, int len, int step,
                           uint32_t* out);
extern int (*WebPHasAlpha8b)(const uint8_t* src, int length);
extern int (*WebPHasAlpha32b)(const uint8_t* src, int length);
extern void (*WebPAlphaReplace)(uint32_t* src, int length, uint32_t color);

void WebPInitAlphaProcessing();

// The portable kernels, public because they define the results.
void WebPMultARGBRow_C(uint32_t* row, int width, int inverse);
void WebPMultRow_C(uint8_t* row, const uint8_t* alpha, int width, int inverse);

void WebPMultARGBRows(uint8_t* ptr, int stride, int width, int rows, int inverse);
void WebPMultRows(uint8_t* ptr, int stride, const uint8_t* alpha, int alpha_stride, int width,
                  int rows, int inverse);
void WebPCopyPlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                   int height);
void WebPCopyPixels(const ArgbPicture* src, ArgbPicture* dst);

}  // namespace kvt_webp
