/*
 * Converts RGB pixels to studio-range YUV in fixed point and holds the function pointers through
 * which callers reach the kernels. The pointers start out null and WebPInitConvertARGBToYUV fills
 * them, so that call has to come before the first conversion. Chroma is computed from sums of four
 * samples; the ARGB kernel, which sees only one row at a time, scales its pixels up to that
 * weight.
 */
#include "codecs/webp/rgb_to_yuv.h"

#include "codecs/webp/cpu.h"

namespace kvt_webp {

void (*WebPConvertARGBToY)(const uint32_t*, uint8_t*, int);
void (*WebPConvertARGBToUV)(const uint32_t*, uint8_t*, uint8_t*, int, int);
void (*WebPConvertRGBToY)(const uint8_t*, uint8_t*, int, int);
void (*WebPConvertBGRToY)(const uint8_t*, uint8_t*, int, int);
void (*WebPConvertRGBA32ToUV)(const uint16_t*, uint8_t*, uint8_t*, int);

namespace {

// 2^17 rounds; 128 << 18 is the chroma offset.
constexpr int kChromaRounding = (1 << 17) + (128 << 18);

int ClipUV(int value) {
  value >>= 18;
  return value < 0 ? 0 : value > 255 ? 255 : value;
}

void ConvertARGBToY_C(const uint32_t* argb, uint8_t* y, int width) {
  for (int i = 0; i < width; ++i) {
    const uint32_t p = argb[i];
    y[i] = static_cast<uint8_t>(RGBToY((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
  }
}

void ConvertRGBToY_C(const uint8_t* rgb, uint8_t* y, int width, int step) {
  for (int i = 0; i < width; ++i, rgb += step)
    y[i] = static_cast<uint8_t>(RGBToY(rgb[0], rgb[1], rgb[2]));
}

void ConvertBGRToY_C(const uint8_t* bgr, uint8_t* y, int width, int step) {
  for (int i = 0; i < width; ++i, bgr += step)
    y[i] = static_cast<uint8_t>(RGBToY(bgr[2], bgr[1], bgr[0]));
}

// Halves round up: 100 in place and a new 103 give (100 + 103 + 1) >> 1 = 102. Averaging reads
// *dst, so a storing pass must have filled it.
void StoreOrAverage(uint8_t* dst, int value, int do_store) {
  *dst = static_cast<uint8_t>(do_store ? value : (*dst + value + 1) >> 1);
}

void FillConverters() {
  WebPConvertARGBToY = ConvertARGBToY_C;
  WebPConvertARGBToUV = WebPConvertARGBToUV_C;
  WebPConvertRGBToY = ConvertRGBToY_C;
  WebPConvertBGRToY = ConvertBGRToY_C;
  WebPConvertRGBA32ToUV = WebPConvertRGBA32ToUV_C;
}

KernelTableSetup g_rgb_to_yuv_setup;

}  // namespace

// The weights sum to 0 here and in RGBToV, so equal r, g and b cancel and every gray gives 128.
int RGBToU(int r, int g, int b) {
  return ClipUV(-9719 * r - 19081 * g + 28800 * b + kChromaRounding);
}
int RGBToV(int r, int g, int b) {
  return ClipUV(28800 * r - 24116 * g - 4684 * b + kChromaRounding);
}

void WebPConvertARGBToUV_C(const uint32_t* argb, uint8_t* u, uint8_t* v, int src_width,
                           int do_store) {
  auto channel = [](uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); };
  int i = 0;
  for (; i + 1 < src_width; i += 2) {
    const uint32_t p0 = argb[i], p1 = argb[i + 1];
    // Doubling makes two pixels weigh as much as four samples: reds of 10 and 20 give 60.
    const int r = 2 * (channel(p0, 16) + channel(p1, 16));
    const int g = 2 * (channel(p0, 8) + channel(p1, 8));
    const int b = 2 * (channel(p0, 0) + channel(p1, 0));
    StoreOrAverage(&u[i / 2], RGBToU(r, g, b), do_store);
    StoreOrAverage(&v[i / 2], RGBToV(r, g, b), do_store);
  }
  // Here i is src_width - 1: a width of 5 writes its last sample at index 2.
  if (src_width & 1) {
    // The last pixel alone stands for its pair.
    const uint32_t p = argb[i];
    const int r = 4 * channel(p, 16), g = 4 * channel(p, 8), b = 4 * channel(p, 0);
    StoreOrAverage(&u[i / 2], RGBToU(r, g, b), do_store);
    StoreOrAverage(&v[i / 2], RGBToV(r, g, b), do_store);
  }
}

void WebPConvertRGBA32ToUV_C(const uint16_t* rgba_sums, uint8_t* u, uint8_t* v, int width) {
  for (int i = 0; i < width; ++i, rgba_sums += 4) {
    u[i] = static_cast<uint8_t>(RGBToU(rgba_sums[0], rgba_sums[1], rgba_sums[2]));
    v[i] = static_cast<uint8_t>(RGBToV(rgba_sums[0], rgba_sums[1], rgba_sums[2]));
  }
}

void WebPInitConvertARGBToYUV() {
  g_rgb_to_yuv_setup.Run(&FillConverters);
}

}  // namespace kvt_webp
