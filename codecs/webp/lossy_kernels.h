#pragma once

// The process-wide pixel kernels of the lossy decoder: inverse transforms, intra predictors, loop
// filters and the dither mixer, each a replaceable slot. VP8DspInit fills them once per processor
// query (this build installs portable members only; every member of a slot must give the same
// bytes).
//
// Transforms and predictors work on the reconstruction work area, rows kBps bytes apart, with
// the neighbouring samples in place around the destination: the row above, the column to the
// left, the corner and, for 4x4 prediction, four samples above-right. Loop filters work on the
// row cache with its own stride.

#include <cstdint>

namespace kvt_webp {

inline constexpr int kBps = 32;  // stride of the work area

using VP8TransformFunc = void (*)(const int16_t* in, uint8_t* dst, int do_two);
using VP8TransformBlockFunc = void (*)(const int16_t* in, uint8_t* dst);
using VP8WHTFunc = void (*)(const int16_t* in, int16_t* out);
using VP8PredFunc = void (*)(uint8_t* dst);
using VP8SimpleFilterFunc = void (*)(uint8_t* p, int stride, int thresh);
using VP8LumaFilterFunc = void (*)(uint8_t* p, int stride, int thresh, int ithresh, int hev_t);
using VP8ChromaFilterFunc = void (*)(uint8_t* u, uint8_t* v, int stride, int thresh, int ithresh,
                                     int hev_t);
using VP8DitherCombineFunc = void (*)(const uint8_t* dither, uint8_t* dst, int stride);

// One block, or two horizontally adjacent ones when do_two is set, added to the prediction.
extern VP8TransformFunc VP8Transform;
// Blocks whose only nonzero coefficients are at raster positions 0, 1 and 4.
extern VP8TransformBlockFunc VP8TransformAC3;
// DC-only: (DC + 4) >> 3 added to all 16 pixels.
extern VP8TransformBlockFunc VP8TransformDC;
// The four blocks of one chroma plane.
extern VP8TransformBlockFunc VP8TransformUV;
extern VP8TransformBlockFunc VP8TransformDCUV;
// The Y2 block into the DC slot of each of the 16 Y blocks (out[16 * i]).
extern VP8WHTFunc VP8TransformWHT;

extern VP8LumaFilterFunc VP8VFilter16, VP8HFilter16, VP8VFilter16i, VP8HFilter16i;
extern VP8ChromaFilterFunc VP8VFilter8, VP8HFilter8, VP8VFilter8i, VP8HFilter8i;
extern VP8SimpleFilterFunc VP8SimpleVFilter16, VP8SimpleHFilter16, VP8SimpleVFilter16i,
    VP8SimpleHFilter16i;

inline constexpr int kNumBModes4x4 = 10;
inline constexpr int kNumPredModes = 7;
// Indexed by 4x4 mode: DC, TM, VE, HE, RD, VR, LD, VL, HD, HU.
extern VP8PredFunc VP8PredLuma4[kNumBModes4x4];
// DC, TM, V, H, DC without top, DC without left, DC without either.
extern VP8PredFunc VP8PredLuma16[kNumPredModes];
extern VP8PredFunc VP8PredChroma8[kNumPredModes];

// pixel += (d - 120) >> 4 over an 8x8 block, clamped.
extern VP8DitherCombineFunc VP8DitherCombine8x8;

void VP8DspInit();
// No table is computed at run time.
void VP8InitClipTables();

}  // namespace kvt_webp
