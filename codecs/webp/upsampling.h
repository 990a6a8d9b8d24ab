#pragma once

// The smooth chroma upsampler: 4:2:0 chroma is interpolated to full resolution with a separable
// 3:1 filter before each pixel is converted (yuv.h). The unit of work is a line pair: two luma
// rows (the bottom one optional) between the chroma row above and the chroma row below them.

#include "codecs/webp/decode_records.h"

#include <cstdint>

namespace kvt_webp {

// bottom_y and bottom_dst are both present or both null; chroma rows hold (len + 1) / 2 samples.
using WebPUpsampleLinePairFunc = void (*)(const uint8_t* top_y, const uint8_t* bottom_y,
                                          const uint8_t* top_u, const uint8_t* top_v,
                                          const uint8_t* cur_u, const uint8_t* cur_v,
                                          uint8_t* top_dst, uint8_t* bottom_dst, int len);

// Indexed by PixelLayout; the planar entries stay null.
extern WebPUpsampleLinePairFunc WebPUpsamplers[kLayoutCount];

void WebPInitUpsamplers();

// The upsampler of kBGRA when alpha_is_last is nonzero, else that of kARGB.
WebPUpsampleLinePairFunc WebPGetLinePairConverter(int alpha_is_last);

}  // namespace kvt_webp
