#pragma once

// RGB to YUV conversion (BT.601 studio range): luma from 32-bit pixels or byte RGB, and 4:2:0
// chroma from pixel pairs or from sums over 2 × 2 blocks. The lossless decoder uses the ARGB
// kernels for planar output.

#include <cstdint>

namespace kvt_webp {

inline int RGBToY(int r, int g, int b) {
  return (16839 * r + 33059 * g + 6420 * b + 0x108000) >> 16;
}
// r, g and b are sums of four samples.
int RGBToU(int r, int g, int b);
int RGBToV(int r, int g, int b);

extern void (*WebPConvertARGBToY)(const uint32_t* argb, uint8_t* y, int width);
// With do_store the chroma of each pixel pair is stored; otherwise it is averaged with the value
// already there (the decoder stores on even rows and averages on odd ones).
extern void (*WebPConvertARGBToUV)(const uint32_t* argb, uint8_t* u, uint8_t* v, int src_width,
                                   int do_store);
extern void (*WebPConvertRGBToY)(const uint8_t* rgb, uint8_t* y, int width, int step);
extern void (*WebPConvertBGRToY)(const uint8_t* bgr, uint8_t* y, int width, int step);
// Each entry is four u16 sums over 2 × 2 pixels: R, G, B and one unused.
extern void (*WebPConvertRGBA32ToUV)(const uint16_t* rgba_sums, uint8_t* u, uint8_t* v, int width);

void WebPConvertARGBToUV_C(const uint32_t* argb, uint8_t* u, uint8_t* v, int src_width,
                           int do_store);
void WebPConvertRGBA32ToUV_C(const uint16_t* rgba_sums, uint8_t* u, uint8_t* v, int width);

void WebPInitConvertARGBToYUV();

}  // namespace kvt_webp
