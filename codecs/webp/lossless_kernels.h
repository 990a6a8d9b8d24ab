#pragma once

// The pixel kernels of the lossless decoder: the predictors and their "add" forms that undo the
// predictor transform, the colour-transform and subtract-green inverses, palette expansion, the
// driver that applies one inverse transform to a batch of rows, and the conversion of the
// decoder's 32-bit pixels (A in bits 24-31, then R, G, B; in memory B, G, R, A) into every
// packed layout. Reached through process-wide tables that VP8LDspInit fills.

#include "codecs/webp/decode_records.h"

#include <cstdint>

namespace kvt_webp {

enum InverseTransformKind : int32_t {
  kPredictorTransform = 0,
  kColorTransform = 1,
  kSubtractGreen = 2,
  kColorIndexing = 3,
};

struct InverseTransformStep {
  InverseTransformKind type;
  int32_t bits;   // tile bits (2..9), or packing bits (0..3) of colour indexing
  int32_t xsize;  // size of the image the transform produces
  int32_t ysize;
  uint32_t* data;  // predictor modes, colour multipliers, or the expanded palette
};

// pred(left, top): left points at the pixel to the left, top at the pixel above (top[-1]
// top-left, top[1] top-right).
using VP8LPredictorFunc = uint32_t (*)(const uint32_t* left, const uint32_t* top);
// out[x] = in[x] + pred(out + x - 1, upper + x) per channel, for x < count.
using VP8LPredictorAddSubFunc = void (*)(const uint32_t* in, const uint32_t* upper, int count,
                                         uint32_t* out);

struct VP8LMultipliers {
  uint8_t green_to_red;
  uint8_t green_to_blue;
  uint8_t red_to_blue;
};

extern VP8LPredictorFunc VP8LPredictors[16];
extern VP8LPredictorAddSubFunc VP8LPredictorsAdd[16];
extern VP8LPredictorAddSubFunc VP8LPredictorsAdd_C[16];
extern void (*VP8LAddGreenToBlueAndRed)(const uint32_t* in, int count, uint32_t* out);
extern void (*VP8LTransformColorInverse)(const VP8LMultipliers* multipliers, const uint32_t* in,
                                         int count, uint32_t* out);
extern void (*VP8LMapColor32b)(const uint32_t* in, const uint32_t* palette, uint32_t* out,
                               int y_start, int y_end, int width);
extern void (*VP8LMapColor8b)(const uint8_t* in, const uint32_t* palette, uint8_t* out, int y_start,
                              int y_end, int width);
extern void (*VP8LConvertBGRAToRGB)(const uint32_t* in, int count, uint8_t* out);
extern void (*VP8LConvertBGRAToRGBA)(const uint32_t* in, int count, uint8_t* out);
extern void (*VP8LConvertBGRAToBGR)(const uint32_t* in, int count, uint8_t* out);
extern void (*VP8LConvertBGRAToRGBA4444)(const uint32_t* in, int count, uint8_t* out);
extern void (*VP8LConvertBGRAToRGB565)(const uint32_t* in, int count, uint8_t* out);

void VP8LDspInit();

// Applies one step to rows [row_start, row_end). `out` may equal `in`; the predictor reads and
// refreshes the row just before `out`.
void VP8LInverseTransform(const InverseTransformStep* step, int row_start, int row_end,
                          const uint32_t* in, uint32_t* out);
// Palette expansion to alpha bytes.
void VP8LColorIndexInverseTransformAlpha(const InverseTransformStep* step, int row_start,
                                         int row_end, const uint8_t* in, uint8_t* out);
// One row into a packed layout; planar layouts produce nothing here.
void VP8LConvertFromBGRA(const uint32_t* in, int count, PixelLayout layout, uint8_t* out);

inline int VP8LSubSampleSize(int size, int bits) {
  return (size + (1 << bits) - 1) >> bits;
}

}  // namespace kvt_webp
