#pragma once

// YUV to RGB conversion of the lossy output: the per-pixel formula (BT.601 studio range in
// fixed point, 6 fractional bits), its packing into each packed layout, and the row kernels built
// on it: 4:2:0 row samplers, the plane sampler and 4:4:4 row converters.

#include "codecs/webp/decode_records.h"

#include <cstdint>

namespace kvt_webp {

inline int YUVMultHi(int sample, int coefficient) {
  return (sample * coefficient) >> 8;
}

inline int YUVClip8(int value) {
  return (value & ~16383) == 0 ? (value >> 6) : (value < 0) ? 0 : 255;
}

inline int VP8YUVToR(int y, int v) {
  return YUVClip8(YUVMultHi(y, 19077) + YUVMultHi(v, 26149) - 14234);
}
inline int VP8YUVToG(int y, int u, int v) {
  return YUVClip8(YUVMultHi(y, 19077) - YUVMultHi(u, 6419) - YUVMultHi(v, 13320) + 8708);
}
inline int VP8YUVToB(int y, int u) {
  return YUVClip8(YUVMultHi(y, 19077) + YUVMultHi(u, 33050) - 17685);
}

// One pixel packed as `layout` (a packed layout; premultiplied layouts as their plain twins, with
// alpha opaque) at `out`.
void VP8YUVToPacked(int y, int u, int v, PixelLayout layout, uint8_t* out);

// Row sampler: pixel i takes y[i], u[i / 2], v[i / 2].
using WebPSamplerRowFunc = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                    uint8_t* dst, int len);
// 4:4:4 converter: pixel i takes y[i], u[i], v[i].
using WebPYUV444Converter = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                     uint8_t* dst, int len);

// Indexed by PixelLayout; the planar entries stay null.
extern WebPSamplerRowFunc WebPSamplers[kLayoutCount];
extern WebPYUV444Converter WebPYUV444Converters[kLayoutCount];

// Converts height rows of width pixels; rows 2k and 2k + 1 share chroma row k, so the band must
// start on an even picture row.
void WebPSamplerProcessPlane(const uint8_t* y, int y_stride, const uint8_t* u, const uint8_t* v,
                             int uv_stride, uint8_t* dst, int dst_stride, int width, int height,
                             WebPSamplerRowFunc sampler);

void WebPInitSamplers();
void WebPInitYUV444Converters();

}  // namespace kvt_webp
