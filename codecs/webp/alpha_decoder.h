#pragma once

// The alpha plane of a lossy picture (its ALPH chunk): the one-byte header, raw or lossless rows,
// the spatial unfilters, and the smoothing of reduced levels. Rows are decoded on demand, in step
// with the colour rows, and must be asked for in increasing order without gaps; once the plane is
// complete any row can be asked for again. Runs on whichever thread delivers the lossy rows.
//
// The header byte is checked strictly: a method above 1, a pre-processing value above 1 or a
// reserved bit fails the plane. Every failure releases the plane and the decoder.

#include "codecs/webp/decode_records.h"

#include <cstddef>
#include <cstdint>

namespace kvt_webp {

struct LosslessDecodeState;
struct LossyFrameDecoder;

enum AlphaCompression : int32_t {
  kAlphaUncompressed = 0,
  kAlphaLossless = 1,
};

enum AlphaRowFilter : int32_t {
  kAlphaFilterNone = 0,
  kAlphaFilterHorizontal = 1,
  kAlphaFilterVertical = 2,
  kAlphaFilterGradient = 3,
  kAlphaFilterCount = 4,
};

enum AlphaPreprocessing : int32_t {
  kAlphaNoPreprocessing = 0,
  kAlphaLevelsReduced = 1,
};

struct AlphaPlaneDecoder {
  int32_t width;
  int32_t height;
  AlphaCompression method;
  AlphaRowFilter filter;
  AlphaPreprocessing preprocessing;
  VP8Io io;  // the lossless decode's own row record; user is this decoder
  LosslessDecodeState* lossless;
  int32_t eight_bit;        // the lossless stream is decoded one byte per pixel
  uint8_t* output;          // the plane
  const uint8_t* prev_row;  // last unfiltered row; null before the first
};

// Row unfilter: prev is the unfiltered row above, or null for the first row; `in` may equal `out`.
using WebPUnfilterFunc = void (*)(const uint8_t* prev, const uint8_t* in, uint8_t* out, int width);
// Plane filter: residuals of a plane, same stride in and out.
using WebPFilterFunc = void (*)(const uint8_t* in, int width, int height, int stride, uint8_t* out);
extern WebPUnfilterFunc WebPUnfilters[kAlphaFilterCount];
extern WebPFilterFunc WebPFilters[kAlphaFilterCount];  // entry 0 is none
void VP8FiltersInit();

// Row `row` of the plane after decoding rows [row, row + count), or null: outside the plane (no
// status), or a failure (the status is left to the caller, except start failures, which record
// their own).
uint8_t* VP8DecompressAlphaRows(LossyFrameDecoder* dec, const VP8Io* io, int row, int count);
// Frees the plane and the alpha decoder.
void WebPDeallocateAlphaMemory(LossyFrameDecoder* dec);

// Smooths the plane of reduced levels; strength 0 to 100 (radius strength / 25). 0 for bad
// arguments or no memory, else 1.
int WebPDequantizeLevels(uint8_t* data, int width, int height, int stride, int strength);

// The lossless alpha stream (no lossless header; it starts with the transform bits).
// kSuccess, or the lossless decoder's status (kMalformed or kNoMemory).
DecodeStatus VP8LDecodeAlphaHeader(AlphaPlaneDecoder* alpha, const uint8_t* data, size_t data_size);
int VP8LDecodeAlphaImageStream(AlphaPlaneDecoder* alpha, int last_row);

}  // namespace kvt_webp
