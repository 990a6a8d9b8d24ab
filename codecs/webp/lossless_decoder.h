#pragma once

// The lossless (VP8L) bitstream decoder. One LosslessDecodeState per image: VP8LNew, then
// VP8LDecodeHeader with a VP8Io whose input covers the lossless payload (it reads every header
// and code but decodes no pixel), then the caller allocates the OutputBuffer for io's size, then
// VP8LDecodeImage decodes the pixels into it in batches of 16 rows, and VP8LDelete.
//
// Decisions the bitstream standard leaves open: predictor modes 14 and 15 predict black; a stream
// whose last code needs bits beyond the input is rejected even when every pixel was produced;
// rows below the crop window are never decoded; group indices are renumbered when there are more
// than 1000 of them or more than pixels.
//
// Bad input gives kMalformed, never a read past the input; every allocation goes through the
// checked allocator and none is sized from a header before the header is validated.

#include "codecs/webp/decode_records.h"
#include "codecs/webp/lossless_bit_reader.h"
#include "codecs/webp/lossless_kernels.h"
#include "codecs/webp/prefix_codes.h"

#include <cstddef>
#include <cstdint>

namespace kvt_webp {

struct RowScaler;

enum LosslessPhase : int32_t {
  kPhaseData = 0,     // set-up done, pixels being decoded
  kPhaseHeaders = 1,  // every header of the main image read
  kPhaseSize = 2,     // created; size being read
};

inline constexpr int kLosslessSignature = 0x2F;
inline constexpr int kRowCacheRows = 16;
inline constexpr int kMaxTransforms = 4;
// Above this many group indices they are renumbered densely.
inline constexpr int kGroupRemapThreshold = 1000;

struct PrefixCodeSet {
  int32_t color_cache_size;  // 0, or 2^cache bits
  ColorCacheTable color_cache;
  int32_t group_mask;  // all ones without a group image: the group is looked up at column 0 only
  int32_t group_bits;  // 0 when there is no group image
  int32_t group_image_width;
  uint32_t* group_image;  // one group index per tile
  int32_t group_count;
  PrefixCodeGroup* groups;
  PrefixTableStore tables;
};

struct LosslessDecodeState;
// Called with the first row not yet complete.
using LosslessRowHandler = void (*)(LosslessDecodeState* state, int row);

struct LosslessDecodeState {
  DecodeStatus status;  // the first error recorded
  LosslessPhase phase;
  VP8Io* io;
  OutputBuffer* target;
  // The decoded pixels of the main level (width × height), one row of output width (the row
  // above the cache, which the predictor reads), then the row cache (16 rows of output width).
  uint32_t* pixel_memory;
  uint32_t* row_cache;
  LosslessBitWindow reader;
  int32_t width;  // the coded size at the current level (after colour-indexing packing)
  int32_t height;
  int32_t last_row;    // rows already handed to the row handler
  int32_t last_pixel;  // pixels decoded at the current level
  int32_t last_out_row;
  PrefixCodeSet codes;
  int32_t transform_count;
  InverseTransformStep transforms[kMaxTransforms];  // in reading order
  uint32_t transforms_seen;                         // bit t: InverseTransformKind t was read
  uint8_t* scaler_memory;
  RowScaler* scaler;  // inside scaler_memory; present only when scaling
};

// Records `status` when none is recorded yet; returns 0 for the callers' convenience.
int VP8LSetError(LosslessDecodeState* state, DecodeStatus status);

// 1 when size >= 5, the signature byte is 0x2F and the version bits are 0.
int VP8LCheckSignature(const uint8_t* data, size_t size);
// Reads the size and alpha hint; writes each output that is present. 0 for a stream that does not
// start with a valid header.
int VP8LGetInfo(const uint8_t* data, size_t size, int* width, int* height, int* has_alpha);

LosslessDecodeState* VP8LNew();
int VP8LDecodeHeader(LosslessDecodeState* state, VP8Io* io);
// io->user points to the OutputParams whose target is allocated for io's size.
int VP8LDecodeImage(LosslessDecodeState* state);
// Frees everything the state holds, keeping its status.
void VP8LClear(LosslessDecodeState* state);
void VP8LDelete(LosslessDecodeState* state);

// The result of copying element by element forward from dst - distance.
void CopyBlock32b(uint32_t* dst, int distance, int length);

// Distance in pixels of a distance code at a coded width.
int PlaneCodeToDistance(int width, int code);

}  // namespace kvt_webp
